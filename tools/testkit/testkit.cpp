/*
 * Runs child processes under test control and provides temporary folders. WatchedChild spawns a
 * program and collects its output through a pipe, HoldingChild forks a process that keeps
 * something held until the parent lets go, and run_killed_child forks an operation and can kill it
 * partway. The destructors reap children that are still unreaped and remove the folder, so each
 * object's lifetime bounds what it started.
 */
#include "testkit/testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "zumrek/os/fault.h"

namespace zumrek::testkit {

// Close-on-exec keeps the descriptor out of spawned programs. No mode is passed, so `flags` must
// not ask for file creation.
HostFd::HostFd(const std::filesystem::path& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}

HostFd::~HostFd() {
  if (fd_ >= 0) ::close(fd_);
}

WatchedChild::WatchedChild(std::vector<std::string> argv, char* const envp[], bool with_stderr, bool own_group)
    : own_group_(own_group) {
  int fds[2];
  if (pipe(fds) != 0) return;
  // These pointers lead into `argv`, which is taken by value and therefore lives until the spawn
  // has returned.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (with_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (own_group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's pid, which lets the destructor signal the
    // whole group through the negated pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  if (posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or reading would never report the end of the output.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  out_ = fds[0];
  // Non-blocking, so that read_arrived can drain what is there and return at once.
  fcntl(out_, F_SETFL, O_NONBLOCK);
}

WatchedChild::~WatchedChild() {
  // A child that wait has already reaped is skipped, since its pid may belong to another process
  // by now.
  if (pid_ > 0 && !status_) {
    ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

const std::string& WatchedChild::read_arrived() {
  if (out_ < 0) return output_;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<std::size_t>(n));
  // Only 0 means that every write end is closed; -1 is usually just an empty pipe, and a later
  // call reads on.
  if (n == 0) output_ended_ = true;
  return output_;
}

bool WatchedChild::read_until(const std::function<bool(const std::string& output)>& done,
                              std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The test sees all output so far and runs before the deadline check, so text that has already
    // arrived counts even with a limit of 0.
    if (done(read_arrived())) return true;
    if (output_ended_ || out_ < 0 || std::chrono::steady_clock::now() > end) return false;
    pollfd p{out_, POLLIN, 0};
    ::poll(&p, 1, 100);
  }
}

// The result is the raw wait status, to be taken apart with WIFEXITED and its kin. It is kept, so
// later calls return it again; a limit of 0 still checks at least once.
std::optional<int> WatchedChild::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0 && !status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
    } else {
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return status_;
}

HoldingChild::HoldingChild(const std::function<void(const Ready& ready)>& take) {
  int ready[2], release[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error("pipe");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // `take` reports through this callback while it still holds its resource; the callback never
    // returns, so nothing in `take` is unwound.
    take([&](bool taken) {
      char c = taken ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);  // until the parent's end closes
      ::_exit(0);                        // at once, as a killed holder ends: nothing that `take` holds is closed by it
    });
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char c = 'n';
  // A child that ends without reporting closes the pipe, so the read gives 0 and counts as not
  // held.
  holds_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
  ::close(ready[0]);
}

HoldingChild::~HoldingChild() {
  // Closing comes before waiting: the child sleeps in a read that only this close ends.
  if (release_ >= 0) ::close(release_);
  int status = 0;
  if (pid_ > 0) ::waitpid(pid_, &status, 0);
}

ChildEnd run_killed_child(const std::function<void()>& op, int kill_before) {
  // Empties the stdio buffers, so the child has no copy of pending output to write a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return ChildEnd::Failed;
  if (pid == 0) {
#ifdef ZUMREK_FAULT_SEAM
    os::fault::Plan plan;
    // The child stops itself at the chosen call, and the parent then kills it there. With 0 no
    // stop is planned and `op` runs to its end.
    if (kill_before > 0) plan.at_call(kill_before, [] { ::raise(SIGSTOP); });
#endif
    op();
    ::_exit(0);
  }
  int status = 0;
  // WUNTRACED makes this return for a stopped child as well; the second wait below reaps it after
  // the kill.
  if (::waitpid(pid, &status, WUNTRACED) != pid) return ChildEnd::Failed;
  if (WIFSTOPPED(status)) {
    ::kill(pid, SIGKILL);
    if (::waitpid(pid, &status, 0) != pid) return ChildEnd::Failed;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::Killed;
  // An exit code other than 0, or death by another signal such as SIGSEGV, counts as Failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Finished : ChildEnd::Failed;
}

TempDir::TempDir()
    : TempDir([] {
        const char* base = std::getenv("TMPDIR");
        return std::filesystem::path(base && *base ? base : "/tmp");
      }()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  // mkdtemp replaces the six X in place, so afterwards `templ` holds the real folder name.
  std::string templ = (parent / "zumrek-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  // Canonical, so that root-first walks do not meet a linked /tmp.
  path_ = std::filesystem::canonical(templ);
}

TempDir::~TempDir() {
  // With an error code remove_all does not throw for file system errors, which a destructor must
  // not let out.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zumrek::testkit
