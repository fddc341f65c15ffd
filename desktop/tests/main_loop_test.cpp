// Work handed to the main loop runs on the loop's thread only, also while no loop holds the
// context (at start-up and after the window closed, when command answers still arrive).
#include "zumrek/shell/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zumrek::shell {
namespace {

struct Work {
  std::atomic<int> runs{0};
  std::atomic<bool> released{false};
  std::thread::id ran_on;
};

int run_once(void* data) {
  auto* work = static_cast<Work*>(data);
  work->ran_on = std::this_thread::get_id();
  ++work->runs;
  return 0;
}

void release(void* data) { static_cast<Work*>(data)->released = true; }

void drain_default_context() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(InvokeOnMainLoop, FromAnotherThreadWithNoLoopRunningItWaitsForTheLoopsThread) {
  ASSERT_FALSE(g_main_context_is_owner(g_main_context_default()));
  Work work;
  std::thread([&] { invoke_on_main_loop(&run_once, &work, &release); }).join();
  EXPECT_EQ(work.runs, 0) << "ran on the thread that handed it over";
  EXPECT_FALSE(work.released);

  drain_default_context();
  EXPECT_EQ(work.runs, 1);
  EXPECT_EQ(work.ran_on, std::this_thread::get_id());
  EXPECT_TRUE(work.released);
}

TEST(InvokeOnMainLoop, OnTheLoopsOwnThreadItRunsBeforeReturning) {
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  Work work;
  invoke_on_main_loop(&run_once, &work, &release);
  EXPECT_EQ(work.runs, 1);
  EXPECT_EQ(work.ran_on, std::this_thread::get_id());
  EXPECT_TRUE(work.released);
  g_main_context_release(context);
  drain_default_context();
  EXPECT_EQ(work.runs, 1);
}

}  // namespace
}  // namespace zumrek::shell
