/*
 * Builds a private set of folders for one test and points the process environment at them. The
 * constructor makes the folders and then redirects each variable through set(), which records the
 * old value in saved_; the destructor replays that record.
 */
#include "testkit/user_world.h"

#include <cstdlib>
#include <stdexcept>

#include "zumrek/core/folder/install_dir.h"

namespace zumrek::testkit {

UserWorld::UserWorld() {
  // This also makes the parent `data`, which XDG_DATA_HOME names below; the state folder is not
  // made here.
  std::filesystem::create_directories(programs());
  std::filesystem::create_directories(temp());
  std::filesystem::create_directories(root_.path() / "config");
  set("ZUMREK_OS_STATE", state().string());
  set("XDG_DATA_HOME", (root_.path() / "data").string());
  set("XDG_CONFIG_HOME", (root_.path() / "config").string());
  set("TMPDIR", temp().string());
}

UserWorld::~UserWorld() {
  // Newest first, so a name set twice ends with its oldest value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first, it->second->c_str(), 1);
    else
      ::unsetenv(it->first);
  }
}

void UserWorld::set(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  ::setenv(name, value.c_str(), 1);
}

std::string UserWorld::install_launcher(std::string_view folder, std::string_view launcher_name) const {
  std::string relative(folder);
  // `Games\Zumrek` becomes `Games/Zumrek` for the host, while the returned path keeps the
  // backslashes.
  for (char& c : relative)
    if (c == '\\') c = '/';
  const std::filesystem::path host = drive_.host(relative);
  std::filesystem::create_directories(host);
  write_host_file(host / kMarkerName, std::string(kMarkerInstalled));
  write_host_file(host / launcher_name, "#!/bin/sh\n");
  return drive_.win(std::string(folder) + "\\" + std::string(launcher_name));
}

}  // namespace zumrek::testkit
