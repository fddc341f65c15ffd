#pragma once
// A whole user's world for one test: the emulated machine's state folder (registry), the XDG
// folders (known folders, the Start-menu programs folder), the system's temporary folder and
// drive C:, all in one temporary folder. The environment is put back when it goes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/drive.h"
#include "testkit/testkit.h"

namespace zumrek::testkit {

class UserWorld {
 public:
  UserWorld();
  ~UserWorld();
  UserWorld(const UserWorld&) = delete;
  UserWorld& operator=(const UserWorld&) = delete;

  const MappedDrive& drive() const { return drive_; }
  // Host folders: the Start-menu programs folder (made), the temporary folder (made), the state folder.
  std::filesystem::path programs() const { return root_.path() / "data" / "applications"; }
  std::filesystem::path temp() const { return root_.path() / "tmp"; }
  std::filesystem::path state() const { return root_.path() / "state"; }
  // The folder that holds all of these (not drive C:).
  const std::filesystem::path& root() const { return root_.path(); }

  // An installation of the launcher in C:\<folder> (names joined by `\`): the marker and a
  // launcher file. Returns the Windows path of the launcher.
  std::string install_launcher(std::string_view folder, std::string_view launcher_name = "Zumrek.exe") const;

 private:
  void set(const char* name, const std::string& value);

  TempDir root_;
  MappedDrive drive_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace zumrek::testkit
