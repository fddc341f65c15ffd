#include "zumrek/os/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault_seam.h"
#include "fd.h"
#include "zumrek/os/path.h"

extern char** environ;

namespace zumrek::os {
namespace {

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The first bytes of the program, for telling a PE image, a script and a native binary apart.
SysResult<std::string> head_of(const std::string& host) {
  // Non-blocking, so that a FIFO in the program's place fails below instead of waiting.
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(sys_error_from_errno(errno, "start " + host));
  UniqueFd owned(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(sys_error_from_errno(errno, "start " + host));
  if (!S_ISREG(st.st_mode)) return std::unexpected(sys_error(ERROR_ACCESS_DENIED, "start " + host + ": not a file"));
  // Linux reads at most this much of a "#!" line as well.
  char buf[256];
  ssize_t n;
  do n = ::read(fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(sys_error_from_errno(errno, "start " + host));
  return std::string(buf, static_cast<std::size_t>(n));
}

// The interpreter and its one optional argument from a "#!" line, as the kernel splits it.
std::optional<std::vector<std::string>> interpreter_of(const std::string& head) {
  std::size_t end = head.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = head.substr(2, end - 2);
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  std::size_t j = i;
  while (j < line.size() && !blank(line[j])) ++j;
  if (i == j) return std::nullopt;
  std::vector<std::string> out{line.substr(i, j - i)};
  while (j < line.size() && blank(line[j])) ++j;
  std::size_t k = line.size();
  while (k > j && (blank(line[k - 1]) || line[k - 1] == '\r')) --k;
  if (k > j) out.push_back(line.substr(j, k - j));
  return out;
}

}  // namespace

SysResult<StartedProcess> start_process(std::string_view program, std::string_view working_folder) {
  ZUMREK_FAULT(Start);
  const std::string exe = ZUMREK_TRY(to_host(program));
  const std::string cwd = ZUMREK_TRY(to_host(working_folder));
  const std::string head = ZUMREK_TRY(head_of(exe));

  std::vector<std::string> argv;
  if (head.starts_with("MZ")) {
    auto wine = find_on_path("wine");
    if (!wine)
      return std::unexpected(
          sys_error(ERROR_BAD_EXE_FORMAT, "start " + exe + ": a Windows program, and wine is not on PATH"));
    argv = {*wine, exe};
  } else if (head.starts_with("#!")) {
    auto interp = interpreter_of(head);
    if (!interp) return std::unexpected(sys_error(ERROR_BAD_EXE_FORMAT, "start " + exe + ": a bad \"#!\" line"));
    argv = std::move(*interp);
    argv.push_back(exe);
  } else {
    argv = {exe};
  }

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
    return std::unexpected(sys_error_from_errno(rc, "start"));
  int rc = posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (rc == 0) rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(sys_error_from_errno(rc, "start " + exe + " in " + cwd));
  return StartedProcess{pid};
}

void release_process(StartedProcess process) {
  if (process.pid <= 0) return;
  std::thread([pid = process.pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

SysResult<int> wait_for_exit(StartedProcess process) {
  int status = 0;
  while (::waitpid(process.pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(sys_error_from_errno(errno, "wait"));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace zumrek::os
