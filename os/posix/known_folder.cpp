#include "zumrek/os/known_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "zumrek/os/path.h"

namespace zumrek::os {
namespace {

// An environment value that is an absolute host path; relative values are ignored, as the
// XDG rules say.
std::optional<std::string> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return std::nullopt;
  return std::string(v);
}

SysResult<std::string> home_based(const char* xdg_name, std::string_view fallback) {
  if (auto v = absolute_env(xdg_name)) return *v;
  auto home = absolute_env("HOME");
  if (!home) return std::unexpected(sys_error(ERROR_PATH_NOT_FOUND, "known folder: HOME is not set"));
  return *home + "/" + std::string(fallback);
}

// The canonical form of `host`: the longest existing leading part resolved with realpath,
// the rest (folders not created yet) appended as written.
SysResult<std::string> canonical(const std::string& host) {
  std::string head = host;
  std::string tail;
  while (true) {
    char buf[PATH_MAX];
    if (::realpath(head.c_str(), buf)) {
      std::string out(buf);
      if (!tail.empty()) out += (out == "/" ? "" : "/") + tail;
      return out;
    }
    int err = errno;
    if (err != ENOENT && err != ENOTDIR) return std::unexpected(sys_error_from_errno(err, "realpath " + head));
    std::size_t slash = head.find_last_of('/');
    if (slash == std::string::npos || head == "/")
      return std::unexpected(sys_error_from_errno(err, "realpath " + host));
    std::string last = head.substr(slash + 1);
    if (!last.empty()) tail = tail.empty() ? last : last + "/" + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

// Makes the folder `host` and every missing folder above it, each with the user's default mode
// (0777 less the umask), as the system keeps a user's Programs folder in being. An existing
// folder is left as it is.
SysResult<void> make_folders(const std::string& host) {
  for (std::size_t at = host.find('/', 1);; at = host.find('/', at + 1)) {
    const std::string level = host.substr(0, at);
    if (!level.empty() && level.back() != '/' && ::mkdir(level.c_str(), 0777) != 0) {
      int err = errno;
      struct stat st;
      if (err != EEXIST) return std::unexpected(sys_error_from_errno(err, "mkdir " + level));
      if (::stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(sys_error_from_errno(ENOTDIR, "mkdir " + level));
    }
    if (at == std::string::npos) return {};
  }
}

}  // namespace

SysResult<std::string> known_folder_path(KnownFolder which) {
  const std::string host = ZUMREK_TRY([&]() -> SysResult<std::string> {
    switch (which) {
      case KnownFolder::LocalAppData: return home_based("XDG_DATA_HOME", ".local/share");
      case KnownFolder::RoamingAppData: return home_based("XDG_CONFIG_HOME", ".config");
      case KnownFolder::Programs: {
        auto local = home_based("XDG_DATA_HOME", ".local/share");
        if (!local) return local;
        const std::string programs = *local + "/applications";
        ZUMREK_TRY(make_folders(programs));
        return programs;
      }
      case KnownFolder::Temp: return absolute_env("TMPDIR").value_or("/tmp");
    }
    return std::unexpected(sys_error(ERROR_INVALID_PARAMETER, "known folder: unknown kind"));
  }());
  return from_host(ZUMREK_TRY(canonical(host)));
}

}  // namespace zumrek::os
