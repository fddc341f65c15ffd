#pragma once
// Shared helpers of the fixtures; each fixture has its own header beside this one.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/host_files.h"

namespace zumrek::testkit {

// A fresh empty folder under the system's temporary folder, removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  // In `parent` instead.
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A host file descriptor of the test's own, closed when the object goes.
class HostFd {
 public:
  explicit HostFd(int fd) : fd_(fd) {}
  // Opens `path` with `flags` (close-on-exec added); get() is negative when that failed.
  explicit HostFd(const std::filesystem::path& path, int flags);
  ~HostFd();
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A started process whose standard output (and standard error, when asked) is read as it comes.
// In a process group of its own when asked, as a terminal's foreground job, so that what it
// starts goes with it. One still running when the object goes is killed with SIGKILL (its whole
// group, when it has one).
class WatchedChild {
 public:
  WatchedChild(std::vector<std::string> argv, char* const envp[], bool with_stderr, bool own_group);
  ~WatchedChild();
  WatchedChild(const WatchedChild&) = delete;
  WatchedChild& operator=(const WatchedChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  // Reads what has arrived, without waiting.
  const std::string& read_arrived();
  // Reads until `done` holds for the output, the output ends, or `limit` has passed; whether
  // `done` holds.
  bool read_until(const std::function<bool(const std::string& output)>& done, std::chrono::milliseconds limit);
  // Its wait status once it has ended, or none when `limit` has passed first.
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int out_ = -1;  // the read end of its output, non-blocking
  bool own_group_ = false;
  bool output_ended_ = false;
  std::optional<int> status_;
  std::string output_;
};

// Another process that takes something (a lock, an open handle) and keeps it while this object
// lives. `take` runs in the child: it takes what it holds, then calls its argument with whether
// that worked. When the object goes the child ends inside that call, as a killed holder would:
// none of its own clean-up runs (a lock file it held stays behind, unheld).
class HoldingChild {
 public:
  using Ready = std::function<void(bool taken)>;
  explicit HoldingChild(const std::function<void(const Ready& ready)>& take);
  ~HoldingChild();
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;
  // Whether the child took it.
  bool holds() const { return holds_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holds_ = false;
};

// How a child run ended.
enum class ChildEnd { Killed, Finished, Failed };

// Runs `op` in a forked child. With `kill_before` > 0 the child stops itself just before that
// call of the os layer (counted over every kind from the start of `op`, on every thread) and is
// killed there with SIGKILL, as a crash would end it: nothing of it runs on, no handle is closed
// by it and no file it meant to delete goes. A child that reaches the end of `op` exits with 0.
ChildEnd run_killed_child(const std::function<void()>& op, int kill_before);

}  // namespace zumrek::testkit
