#include "zumrek/os/state.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace zumrek::os {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// mkdir -p, each new level private to the user.
SysResult<void> make_folders(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string level = path.substr(0, i);
    if (::mkdir(level.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return std::unexpected(sys_error_from_errno(errno, "mkdir " + level));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(sys_error_from_errno(errno, "stat " + path));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(sys_error(ERROR_DIRECTORY, "state folder is not a folder: " + path));
  return {};
}

}  // namespace

SysResult<std::string> state_folder() {
  std::string folder = env("ZUMREK_OS_STATE");
  if (folder.empty()) {
    std::string data = env("XDG_DATA_HOME");
    if (data.empty()) {
      const std::string home = env("HOME");
      if (home.empty()) return std::unexpected(sys_error(ERROR_PATH_NOT_FOUND, "no home folder for the machine state"));
      data = home + "/.local/share";
    }
    folder = data + "/zumrek-os";
  }
  if (folder.front() != '/')
    return std::unexpected(sys_error(ERROR_PATH_NOT_FOUND, "state folder is not absolute: " + folder));
  ZUMREK_TRY(make_folders(folder));
  return folder;
}

}  // namespace zumrek::os
