#pragma once
// The world of the installation tests: a user's world (drive C:, the emulated machine's state,
// the XDG folders) with APPDATA on C:, and small helpers on its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/drive.h"
#include "testkit/env.h"
#include "testkit/old_launcher.h"
#include "testkit/pe_builder.h"
#include "testkit/user_world.h"
#include "zumrek/core/install/install.h"
#include "zumrek/core/install/uninstall.h"
#include "zumrek/os/fault.h"

namespace zumrek::world {

namespace fs = std::filesystem;
namespace fault = os::fault;
using os::VersionQuad;

// The installation folder of these tests, on the mapped drive.
inline constexpr const char* kDir = "Games\\ZUMREK";
// The install's refusal of a folder that holds something else; written out, not taken from the code.
inline constexpr const char* kFolderTaken = "Папка занята другой установкой или содержит посторонние файлы.";
using Bytes = std::vector<std::uint8_t>;

// A launcher image with file version `v`, or without a version resource.
inline Bytes launcher_image(std::optional<os::VersionQuad> v) {
  testkit::PeOptions o;
  if (v) o.version = testkit::PeVersion{*v, *v};
  return testkit::build_pe(o).bytes;
}

class InstallWorld : public ::testing::Test {
 public:
  // The local application-data folder, the roaming one, and the default installation folder.
  static constexpr const char* kLocal = "Users\\u\\AppData\\Local";
  static constexpr const char* kRoaming = "Users\\u\\AppData\\Roaming";
  static constexpr const char* kDefault = "Users\\u\\AppData\\Local\\Programs\\ZUMREK";

  testkit::UserWorld user_;
  const testkit::MappedDrive& c = user_.drive();
  testkit::EnvVar appdata_{"APPDATA", c.win(kRoaming).c_str()};

  static std::string slashed(std::string_view rel) {
    std::string s(rel);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
  }
  fs::path host(std::string_view rel) const { return c.host(slashed(rel)); }
  std::string win(std::string_view rel) const { return c.win(rel); }

  void write(std::string_view rel, std::string_view bytes) const {
    fs::create_directories(host(rel).parent_path());
    std::ofstream out(host(rel), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << rel;
  }
  void write(std::string_view rel, const Bytes& bytes) const {
    write(rel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // The file's bytes, or nothing when there is no plain file.
  std::optional<std::string> read(std::string_view rel) const {
    if (!fs::is_regular_file(fs::symlink_status(host(rel)))) return std::nullopt;
    std::ifstream in(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
  // The names in a folder, sorted.
  std::vector<std::string> names(std::string_view rel) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(host(rel))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every file below a folder with its content, for "unchanged" checks.
  std::vector<std::pair<std::string, std::string>> snapshot(std::string_view rel) const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!fs::exists(host(rel))) return out;
    for (const auto& e : fs::recursive_directory_iterator(host(rel))) {
      std::string name = fs::relative(e.path(), host(rel)).string();
      if (e.is_symlink())
        out.emplace_back(name, "-> " + fs::read_symlink(e.path()).string());
      else if (e.is_directory())
        out.emplace_back(name + "/", "");
      else {
        // Read by the host path: a host name may hold a character that a Windows path would split.
        std::ifstream in(e.path(), std::ios::binary);
        out.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // A folder as the older installer left it: the launcher 1.0.75, its receipt and another file.
  void make_old_install(std::string_view rel) const {
    write(std::string(rel) + "\\Zumrek.exe", testkit::old_launcher_image());
    write(std::string(rel) + "\\.launcher-install.json", testkit::old_receipt_json());
    write(std::string(rel) + "\\resources\\app.asar", "app");
  }
  // A folder of this program: the marker and a launcher.
  void make_install(std::string_view rel, std::string_view marker, const std::optional<Bytes>& exe) const {
    write(std::string(rel) + "\\.zumrek-desktop", marker);
    if (exe) write(std::string(rel) + "\\Zumrek.exe", *exe);
  }

  // After an interrupted run in `rel`: an install of `image` succeeds, and a removal after it
  // succeeds and leaves nothing of this program's there (no marker, lock, temporary file or
  // backup, and no launcher but the older one a takeover put back); the folder itself goes
  // unless something else is left in it.
  void expect_install_and_removal_recover(std::string_view rel, const Bytes& image) const {
    auto installed = install_launcher(win(rel), image);
    ASSERT_TRUE(installed) << "the next install: " << installed.error().describe();
    auto removed = uninstall_launcher(win(rel));
    ASSERT_TRUE(removed) << "the removal after it: " << removed.error().describe();
    if (!fs::exists(fs::symlink_status(host(rel)))) return;
    const std::vector<std::string> left = names(rel);
    EXPECT_FALSE(left.empty()) << "an empty folder stayed";
    for (const std::string& n : left) {
      EXPECT_NE(n.rfind(".tmp", 0), 0u) << n;
      EXPECT_NE(n, ".zumrek-install.lock");
      EXPECT_NE(n, ".zumrek-desktop");
      EXPECT_NE(n, ".zumrek-electron-1.0.75.exe");
    }
    if (auto exe = read(std::string(rel) + "\\Zumrek.exe")) {
      EXPECT_EQ(*exe, text(testkit::old_launcher_image()));
    }
  }
};

}  // namespace zumrek::world
