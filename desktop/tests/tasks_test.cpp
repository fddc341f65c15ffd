// The task pools and the one-answer rule of a request.
#include "zumrek/shell/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zumrek/shell/command.h"

namespace zumrek::shell {
namespace {

using namespace std::chrono_literals;

// Counts deliveries, so that a second answer to one request shows up as a count of 2. The count is
// atomic because an answer may come from a pool's worker; `last` is a plain field and is read only
// where the answers were given on the test's own thread.
class Counter final : public ReplySink {
 public:
  void deliver(Answer answer) override {
    ++count;
    last = std::move(answer);
  }
  std::atomic<int> count{0};
  Answer last;
};

TEST(BlockingPool, AnswersTheValueFromAnotherThread) {
  BlockingPool pool;
  const auto caller = std::this_thread::get_id();
  // The job compares thread ids itself, so the single value 42 proves both that it ran elsewhere
  // and that its result came back.
  auto result = pool.run("probe", [&] { return std::this_thread::get_id() != caller ? 42 : -1; });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 42);
  EXPECT_TRUE(pool.run("void", [] {}).has_value());
}

TEST(BlockingPool, ATaskThatFailsIsTheJoinFailureNamingIt) {
  BlockingPool pool;
  // The return type is spelled out because a body that only throws would be deduced as void.
  auto result = pool.run("release fetch", []() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "task release fetch failed: boom");
  EXPECT_EQ(result.error(), join_failure_text("release fetch", false, "boom"));
  EXPECT_EQ(join_failure_text("folder check", true), "task folder check was cancelled");
}

TEST(TaskPool, RunsJobsSideBySide) {
  TaskPool pool(2);
  std::promise<void> first_running, release;
  auto released = release.get_future().share();
  std::promise<void> second_done;
  ASSERT_TRUE(pool.spawn([&] {
    first_running.set_value();
    released.wait();
  }));
  first_running.get_future().wait();
  ASSERT_TRUE(pool.spawn([&] { second_done.set_value(); }));
  // The second job finishes while the first still waits: two workers.
  EXPECT_EQ(second_done.get_future().wait_for(5s), std::future_status::ready);
  release.set_value();
}

TEST(TaskPool, AJobThatThrowsDoesNotStopTheWorker) {
  // One worker is essential: with two, the other could run the second job and hide that the first
  // worker had died.
  TaskPool pool(1);
  std::promise<void> after;
  ASSERT_TRUE(pool.spawn([] { throw std::runtime_error("x"); }));
  ASSERT_TRUE(pool.spawn([&] { after.set_value(); }));
  EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Responder, AnswersOnceAndADroppedRequestIsAnsweredAsCancelled) {
  auto sink = std::make_shared<Counter>();
  {
    Responder responder(sink);
    Responder copy = responder;
    // The copy shares its answered state with the original, so the value 1 wins and the later
    // reject and resolve change nothing, nor does the end of the block.
    copy.resolve(1);
    responder.reject("late");
    responder.resolve(2);
    EXPECT_TRUE(responder.answered());
  }
  EXPECT_EQ(sink->count.load(), 1);
  EXPECT_TRUE(sink->last.ok);
  EXPECT_EQ(sink->last.value, 1);

  auto dropped = std::make_shared<Counter>();
  { Responder responder(dropped); }
  EXPECT_EQ(dropped->count.load(), 1);
  EXPECT_FALSE(dropped->last.ok);
  EXPECT_EQ(dropped->last.value, std::string(kDroppedRequestText));
}

TEST(Responder, QueuedJobsDroppedWhenThePoolStopsAreAnswered) {
  auto sink = std::make_shared<Counter>();
  std::promise<void> started;
  std::promise<void> go;
  auto going = go.get_future().share();
  {
    TaskPool pool(1);
    ASSERT_TRUE(pool.spawn([&, going] {
      started.set_value();
      going.wait();
    }));
    // Once the first job has started, it occupies the only worker, so the next job has to wait in
    // the queue.
    started.get_future().wait();
    Responder responder(sink);
    // The job holds its own copy of the responder. If the pool drops the job unrun, the last copy
    // goes with it, and that delivers the answer.
    ASSERT_TRUE(pool.spawn([responder] { responder.resolve("ran"); }));
    go.set_value();
    // The pool stops with the second job possibly still queued; either way it is answered once.
  }
  EXPECT_EQ(sink->count.load(), 1);
}

}  // namespace
}  // namespace zumrek::shell
