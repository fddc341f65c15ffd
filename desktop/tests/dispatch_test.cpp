// The six commands driven through the dispatcher as the page sends them, without a window.
#include "dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "commands.h"
#include "config.h"
#include "state.h"
#include "testkit/env.h"
#include "testkit/user_world.h"
#include "zumrek/shell/app.h"

namespace zumrek::shell {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// Answer. A failed comparison then shows an answer as text, such as ok [0,0].
void PrintTo(const Answer& a, std::ostream* os) { *os << (a.ok ? "ok " : "error ") << a.value.dump(); }
}  // namespace zumrek::shell

namespace zumrek::desktop {
namespace {

using namespace std::chrono_literals;

// Keeps the one answer of a request.
class Recorder final : public shell::ReplySink {
 public:
  void deliver(shell::Answer answer) override {
    std::lock_guard lock(mutex_);
    // Counted on each delivery, because a second answer would overwrite answer_ and otherwise
    // leave no trace.
    ++count_;
    answer_ = std::move(answer);
    done_.notify_all();
  }
  // Does not wait: empty means that no answer has come yet. A test that reads it right after
  // send() requires the answer to be delivered before handle_command returns.
  std::optional<shell::Answer> now() {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  // The result of wait_for is ignored on purpose of the return type: after 10 s without an answer
  // the optional is still empty, so the test fails and does not hang.
  std::optional<shell::Answer> wait() {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, 10s, [this] { return answer_.has_value(); });
    return answer_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<shell::Answer> answer_;
  int count_ = 0;
};

// The fixture and the application share one Installation, so a test can set the counters or the
// cached state directly and then see what a command makes of them. app is declared last and
// therefore goes first, while the world, the variable and the installation still exist.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() : app(build_app_context()) {
    app.set_command_handler(dispatch_command);
    app.state().manage(installation);
    app.state().manage(std::make_shared<const AppPaths>(
        make_app_paths(R"(C:\Users\u\AppData\Local)", R"(C:\Users\u\AppData\Roaming)")));
  }

  // Sends one request as the bridge does; the recorder gets its answer.
  std::shared_ptr<Recorder> send(std::string name, nlohmann::json args = nlohmann::json::object()) {
    // Made before the request is handled, since the answer may arrive while handle_command is
    // still running.
    auto recorder = std::make_shared<Recorder>();
    app.handle_command(shell::CommandRequest{std::move(name), std::move(args), "main", shell::Responder(recorder)});
    return recorder;
  }

  static shell::Answer rejected(std::string text) { return shell::Answer{false, std::move(text)}; }

  // The commands that run work in a world of their own, and never reach a release host outside.
  testkit::UserWorld world;
  testkit::EnvVar release_host{"ZUMREK_DEV_RELEASE_HOST", "127.0.0.1:9"};
  std::shared_ptr<Installation> installation = std::make_shared<Installation>(R"(C:\Users\u\AppData\Local)");
  shell::AppHandle app;
};

TEST_F(Dispatch, NamesDifferingByCaseOrASpaceAreUnknown) {
  // Names are matched exactly, with no case folding and no trimming. The list also has a trailing
  // line break, a hyphen for the underscore, a missing last letter and the empty name.
  for (std::string name : {"Context", "CONTEXT", "context ", " context", "Install", "install_Progress",
                           "install_progress ", "launch\n", "choose-gta", "uninstal", "", "window"}) {
    // Asked directly, the dispatcher only returns false for a name it does not know. Sent through
    // the application, the same name must already be refused with the unknown command's text when
    // send() returns.
    shell::CommandRequest request{name, nlohmann::json::object(), "main", {}};
    EXPECT_FALSE(dispatch_command(app, request)) << name;
    auto recorder = send(name);
    EXPECT_EQ(recorder->now(), rejected(shell::unknown_command_text(name))) << name;
  }
}

TEST_F(Dispatch, InstallProgressBeforeAnyInstallIsZeroZeroAnsweredAtOnce) {
  auto recorder = send("install_progress");
  ASSERT_TRUE(recorder->now().has_value());
  EXPECT_TRUE(recorder->now()->ok);
  EXPECT_EQ(recorder->now()->value.dump(), "[0,0]");
}

TEST_F(Dispatch, InstallProgressAnswersDoneThenTotalAsUnsignedIntegers) {
  // The largest 64-bit value shows a wrong number type at once: as a signed integer it would print
  // as -1, as a double in exponent form. The two values differ, so swapped places would show as
  // well.
  installation->download_progress.total_bytes.store(std::numeric_limits<std::uint64_t>::max());
  installation->download_progress.done_bytes.store(131072);
  auto recorder = send("install_progress");
  ASSERT_TRUE(recorder->now().has_value());
  EXPECT_EQ(recorder->now()->value.dump(), "[131072,18446744073709551615]");
}

// No context has run, so the cached install state is empty, and each of the three commands stops
// there with the same text.
TEST_F(Dispatch, InstallUninstallAndLaunchBeforeAnyContextAskForARestart) {
  for (std::string name : {"install", "uninstall", "launch"}) {
    EXPECT_EQ(send(name)->wait(), rejected("Перезапусти установщик.")) << name;
  }
}

TEST_F(Dispatch, GtaPathAbsentAndNullAreTheSameAndOtherTypesAreRefusedBeforeAnyWork) {
  // All three forms pass the argument check and then meet the empty cache. The restart text
  // therefore proves that the argument was accepted.
  EXPECT_EQ(send("install", nlohmann::json::object())->wait(), rejected("Перезапусти установщик."));
  EXPECT_EQ(send("install", {{"gtaPath", nullptr}})->wait(), rejected("Перезапусти установщик."));
  EXPECT_EQ(send("install", {{"gtaPath", R"(C:\Games\GTA V)"}})->wait(), rejected("Перезапусти установщик."));

  // The cache is empty here too, so a check made after reading it would give the restart text
  // instead of this one.
  const std::string invalid = shell::invalid_argument_text("install", "gtaPath", "a string or null");
  for (const nlohmann::json& value : {nlohmann::json(1), nlohmann::json(true), nlohmann::json::array({"C:\\"}),
                                      nlohmann::json::object({{"path", "C:\\"}}), nlohmann::json(0.5)}) {
    auto recorder = send("install", {{"gtaPath", value}});
    // Refused by the dispatcher itself, before anything is queued.
    EXPECT_EQ(recorder->now(), rejected(invalid)) << value.dump();
  }
}

TEST_F(Dispatch, AfterAnOfflineContextInstallIsRefusedAndLaunchAsksForARepair) {
  *installation->install_state.lock().value() = InstallState{R"(C:\Users\u\AppData\Local\Programs\ZUMREK)", nullptr};
  // The cache now has the form an offline context leaves: a folder, but a null release. Install
  // and launch no longer ask for a restart; each gives its own reason.
  EXPECT_EQ(send("install")->wait(), rejected(std::string(kNoReleaseText)));
  EXPECT_EQ(send("launch")->wait(), rejected(std::string(kRepairBeforeLaunchText)));
}

TEST_F(Dispatch, EveryRequestIsAnsweredExactlyOnce) {
  // All seven requests are sent before the first wait, so they may overlap. What they answer
  // depends on that order, and only the number of answers is checked.
  std::shared_ptr<Recorder> recorders[] = {send("context"),    send("install"), send("uninstall"),
                                           send("choose_gta"), send("launch"),  send("install_progress"),
                                           send("nope")};
  for (auto& recorder : recorders) ASSERT_TRUE(recorder->wait().has_value());
  // Leaves a second answer some time to arrive before the counts are read.
  std::this_thread::sleep_for(50ms);
  for (auto& recorder : recorders) EXPECT_EQ(recorder->count(), 1);
}

TEST_F(Dispatch, CommandsWithoutTheirManagedStateAreAnsweredNotDropped) {
  // Has the same handler but no managed Installation or AppPaths, so a command that looks for them
  // finds nothing.
  shell::AppHandle bare(build_app_context());
  bare.set_command_handler(dispatch_command);
  for (std::string name : {"context", "install", "uninstall", "launch", "install_progress"}) {
    auto recorder = std::make_shared<Recorder>();
    bare.handle_command(shell::CommandRequest{name, nlohmann::json::object(), "main", shell::Responder(recorder)});
    auto answer = recorder->wait();
    // A dropped request would show here as an empty optional after the recorder's 10 s.
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_FALSE(answer->ok) << name;
    EXPECT_NE(answer->value.get<std::string>().find("state not managed"), std::string::npos) << name;
  }
}

TEST(CachedInstallState, ClonesTheFolderAndSharesTheRelease) {
  Installation installation(R"(C:\L)");
  Release fetched;
  fetched.version = "1.2.3";
  auto release = std::make_shared<const Release>(fetched);
  *installation.install_state.lock().value() = InstallState{R"(C:\L\Programs\ZUMREK)", release};

  auto clone = cached_install_state(installation);
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(clone->install_dir, R"(C:\L\Programs\ZUMREK)");
  // The same pointer, not an equal release: the copy of the state shares the fetched object.
  EXPECT_EQ(clone->release.get(), release.get());
  // The folder text belongs to the copy, so changing it must not reach the cache.
  clone->install_dir = "changed";
  EXPECT_EQ((*installation.install_state.lock().value())->install_dir, R"(C:\L\Programs\ZUMREK)");
}

TEST(CachedInstallState, APoisonedLockIsReportedAndTheValueLeftAsItWas) {
  Installation installation(R"(C:\L)");
  *installation.install_state.lock().value() = InstallState{R"(C:\L\Programs\ZUMREK)", nullptr};
  try {
    auto lock = installation.install_state.lock().value();
    (*lock)->install_dir = "half-";
    // The guard is destroyed while this exception unwinds the block, and that is what poisons the
    // lock. The catch below only keeps the test running.
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(cached_install_state(installation).error(), "poisoned lock: another task failed inside");
  // Asked a second time because reporting the poison must not clear it.
  EXPECT_EQ(cached_install_state(installation).error(), "poisoned lock: another task failed inside");
  // A lock that was merely released, without a failure, poisons nothing.
  Installation healthy(R"(C:\L)");
  { auto lock = healthy.install_state.lock().value(); }
  // The guard was released normally, so this is the plain answer for an empty cache and not the
  // poison text.
  EXPECT_EQ(cached_install_state(healthy).error(), "Перезапусти установщик.");
}

}  // namespace
}  // namespace zumrek::desktop
