/*
 * Checks how known_folder_path turns HOME, the XDG variables and TMPDIR into Windows-form paths,
 * with links in the part that exists resolved. Each test sets the variables it depends on through
 * EnvVar objects, where nullptr means unset, and compares the result with from_host of the real
 * place. Environment, umask and drive map belong to the whole process, so they affect every call
 * made while they are changed.
 */
#include "zumrek/os/known_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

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
  // The same home reached through the link. Results must start with win_home, which is built from
  // the real folder.
  const std::string linked_home = (tmp.path() / "home" / "u").string();
  const std::string win_home = from_host(real_home.string()).value();

  EnvVar home("HOME", linked_home.c_str());
  EnvVar data("XDG_DATA_HOME", nullptr);
  // A relative value does not count as set, so the roaming folder falls back to .config below
  // HOME.
  EnvVar config("XDG_CONFIG_HOME", "relative/ignored");
  EnvVar tmpdir("TMPDIR", nullptr);

  EXPECT_EQ(known_folder_path(KnownFolder::LocalAppData).value(), win_home + R"(\.local\share)");
  EXPECT_EQ(known_folder_path(KnownFolder::RoamingAppData).value(), win_home + R"(\.config)");
  // applications did not exist: it is made (see ProgramsIsMadeWhenMissing), under the canonical
  // part that did.
  EXPECT_EQ(known_folder_path(KnownFolder::Programs).value(), win_home + R"(\.local\share\applications)");
  EXPECT_EQ(known_folder_path(KnownFolder::Temp).value(), from_host(fs::canonical("/tmp").string()).value());

  const std::string xdg = (tmp.path() / "home" / "u" / "data").string();
  EnvVar data2("XDG_DATA_HOME", xdg.c_str());
  EnvVar tmpdir2("TMPDIR", linked_home.c_str());
  // The folder "data" does not exist yet: the link in front of it is resolved and the missing last
  // part is added as it stands.
  EXPECT_EQ(known_folder_path(KnownFolder::LocalAppData).value(), win_home + R"(\data)");
  EXPECT_EQ(known_folder_path(KnownFolder::Programs).value(), win_home + R"(\data\applications)");
  EXPECT_EQ(known_folder_path(KnownFolder::Temp).value(), win_home);
}

// On Windows the user's Start-menu programs folder always exists; a new user here has no
// $XDG_DATA_HOME/applications yet. It is made, each missing level with the user's default mode.
TEST(KnownFolder, ProgramsIsMadeWhenMissing) {
  // Each mask shows in the mode of the new folders: 0777 without 022 is 0755, and without 077 it
  // is 0700.
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    testkit::TempDir tmp;
    const fs::path data = tmp.path() / "fresh" / "data";
    EnvVar home("HOME", tmp.path().c_str());
    EnvVar xdg("XDG_DATA_HOME", data.c_str());
    // Changed around the one call and put back before the assertion, since a failed ASSERT leaves
    // the test at once and would carry the mask into later tests.
    const mode_t old_mask = ::umask(mask);
    auto programs = known_folder_path(KnownFolder::Programs);
    ::umask(old_mask);
    ASSERT_TRUE(programs) << programs.error().text;
    EXPECT_EQ(*programs, from_host((fs::canonical(tmp.path()) / "fresh" / "data" / "applications").string()).value());
    for (const fs::path& made : {tmp.path() / "fresh", data, data / "applications"}) {
      struct stat st;
      ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
      EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask) << made;
    }
    // An existing folder is left as it is; asking again changes nothing.
    fs::permissions(data / "applications", fs::perms::owner_all);
    EXPECT_EQ(known_folder_path(KnownFolder::Programs).value(), *programs);
    // With mask 022 the folder was made 0755 and then narrowed to 0700 by hand. The second call
    // must not widen it again.
    EXPECT_EQ(fs::status(data / "applications").permissions(), fs::perms::owner_all);
  }
  // A file where the folder belongs is no folder: the system's error, nothing replaced.
  testkit::TempDir tmp;
  EnvVar xdg("XDG_DATA_HOME", tmp.path().c_str());
  testkit::write_host_file(tmp.path() / "applications", "a file");
  auto refused = known_folder_path(KnownFolder::Programs);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(testkit::read_host_file(tmp.path() / "applications"), "a file");
  // The other folders are only named, never made.
  const fs::path missing = tmp.path() / "missing";
  EnvVar config("XDG_CONFIG_HOME", missing.c_str());
  EXPECT_TRUE(known_folder_path(KnownFolder::RoamingAppData));
  EXPECT_FALSE(fs::exists(missing));
}

TEST(KnownFolder, MissingHomeIsAnUnknownPath) {
  EnvVar home("HOME", nullptr);
  EnvVar data("XDG_DATA_HOME", nullptr);
  EnvVar config("XDG_CONFIG_HOME", nullptr);
  // Programs fails as well because it lies below the data folder, which cannot be found without
  // HOME.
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
  // The folder can also be written as a Z: path, but a mapped drive that contains it wins.
  EXPECT_EQ(known_folder_path(KnownFolder::LocalAppData).value(), R"(C:\Users\u\AppData\Local)");
  // The drive map outlives the test, so a C: left behind would change what from_host returns in
  // later ones.
  unmap_drive('C');
}

}  // namespace
}  // namespace zumrek::os
