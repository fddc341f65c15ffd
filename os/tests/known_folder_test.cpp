#include "zumrek/os/known_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testkit/env.h"
#include "testkit/testkit.h"
#include "zumrek/os/path.h"

namespace zumrek::os {
namespace {

using testkit::EnvVar;

namespace fs = std::filesystem;

TEST(KnownFolder, FollowsXdgAndHomeAndIsCanonical) {
  testkit::TempDir tmp;
  const fs::path real_home = tmp.path() / "var" / "home" / "u";
  fs::create_directories(real_home / ".local" / "share");
  fs::create_directories(real_home / ".config");
  fs::create_symlink(tmp.path() / "var" / "home", tmp.path() / "home");
  const std::string linked_home = (tmp.path() / "home" / "u").string();
  const std::string win_home = from_host(real_home.string()).value();

  EnvVar home("HOME", linked_home.c_str());
  EnvVar data("XDG_DATA_HOME", nullptr);
  EnvVar config("XDG_CONFIG_HOME", "relative/ignored");
  EnvVar tmpdir("TMPDIR", nullptr);

  EXPECT_EQ(known_folder_path(KnownFolder::LocalAppData).value(), win_home + R"(\.local\share)");
  EXPECT_EQ(known_folder_path(KnownFolder::RoamingAppData).value(), win_home + R"(\.config)");
  // applications does not exist yet: the existing part is canonical, the rest kept.
  EXPECT_EQ(known_folder_path(KnownFolder::Programs).value(), win_home + R"(\.local\share\applications)");
  EXPECT_EQ(known_folder_path(KnownFolder::Temp).value(), from_host(fs::canonical("/tmp").string()).value());

  const std::string xdg = (tmp.path() / "home" / "u" / "data").string();
  EnvVar data2("XDG_DATA_HOME", xdg.c_str());
  EnvVar tmpdir2("TMPDIR", linked_home.c_str());
  EXPECT_EQ(known_folder_path(KnownFolder::LocalAppData).value(), win_home + R"(\data)");
  EXPECT_EQ(known_folder_path(KnownFolder::Programs).value(), win_home + R"(\data\applications)");
  EXPECT_EQ(known_folder_path(KnownFolder::Temp).value(), win_home);
}

TEST(KnownFolder, MissingHomeIsAnUnknownPath) {
  EnvVar home("HOME", nullptr);
  EnvVar data("XDG_DATA_HOME", nullptr);
  EnvVar config("XDG_CONFIG_HOME", nullptr);
  for (KnownFolder k : {KnownFolder::LocalAppData, KnownFolder::RoamingAppData, KnownFolder::Programs}) {
    auto r = known_folder_path(k);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ERROR_PATH_NOT_FOUND);
  }
  EXPECT_TRUE(known_folder_path(KnownFolder::Temp));
}

TEST(KnownFolder, MappedDriveIsPreferred) {
  testkit::TempDir tmp;
  fs::create_directories(tmp.path() / "Users" / "u" / "AppData" / "Local");
  ASSERT_TRUE(map_drive('C', tmp.path().string()));
  const std::string local = (tmp.path() / "Users" / "u" / "AppData" / "Local").string();
  EnvVar data("XDG_DATA_HOME", local.c_str());
  EXPECT_EQ(known_folder_path(KnownFolder::LocalAppData).value(), R"(C:\Users\u\AppData\Local)");
  unmap_drive('C');
}

}  // namespace
}  // namespace zumrek::os
