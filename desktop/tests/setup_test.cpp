// The set-up hook without a display: the shared state it registers from the known folders, and
// its failures.
#include "setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config.h"
#include "dispatch.h"
#include "state.h"
#include "testkit/env.h"
#include "testkit/testkit.h"
#include "zumrek/os/path.h"

namespace zumrek::desktop {
namespace {

namespace fs = std::filesystem;

// The folders named here need not exist: the paths are made from the two texts alone. The settings
// file and client-rc sit under the identifier in the local folder, while config.json sits under
// zumrek-launcher in the roaming one.
TEST(AppPaths, ComeFromTheLocalAndRoamingFoldersAndTheIdentifier) {
  const AppPaths paths = make_app_paths(R"(C:\Users\u\AppData\Local)", R"(C:\Users\u\AppData\Roaming)");
  EXPECT_EQ(paths.settings_file, R"(C:\Users\u\AppData\Local\net.zumrekmp.launcher\settings.json)");
  EXPECT_EQ(paths.launcher_config, R"(C:\Users\u\AppData\Roaming\zumrek-launcher\config.json)");
  EXPECT_EQ(paths.client_rc_dir, R"(C:\Users\u\AppData\Local\net.zumrekmp.launcher\client-rc)");
  EXPECT_EQ(app_local_data_dir(R"(Z:\home\u\.local\share)"), R"(Z:\home\u\.local\share\net.zumrekmp.launcher)");
}

TEST(SetupApp, RegistersBothStatesBeforeTheWindowAndCreatesNoFolder) {
  testkit::TempDir world;
  fs::create_directories(world.path() / "data");
  fs::create_directories(world.path() / "config");
  testkit::EnvVar data("XDG_DATA_HOME", (world.path() / "data").c_str());
  testkit::EnvVar config("XDG_CONFIG_HOME", (world.path() / "config").c_str());
  // The states hold paths in the Windows form, so the host's temporary folders are converted
  // before they are compared.
  const std::string local = os::from_host((world.path() / "data").string()).value();
  const std::string roaming = os::from_host((world.path() / "config").string()).value();

  shell::AppHandle app(build_app_context());
  auto done = setup_app(app);
  // No display here: the window cannot be made, and that fails the hook.
  ASSERT_FALSE(done.has_value());
  EXPECT_FALSE(done.error().empty());

  // Both states are looked up after the hook has failed, which is what shows that they were
  // registered before the window was tried.
  auto installation = app.state().get<Installation>();
  ASSERT_NE(installation, nullptr);
  EXPECT_EQ(installation->local_data_dir, local);
  EXPECT_FALSE(cached_install_state(*installation).has_value());
  EXPECT_EQ(installation->download_progress.done_bytes.load(), 0u);
  EXPECT_EQ(installation->download_progress.total_bytes.load(), 0u);
  // The outer value() is the result of taking the lock; the inner has_value() asks whether an
  // image is expected yet.
  EXPECT_FALSE(installation->expected_image.lock().value()->has_value());

  // This state is asked for as const AppPaths, the type it is registered under, while Installation
  // is asked for as mutable.
  auto paths = app.state().get<const AppPaths>();
  ASSERT_NE(paths, nullptr);
  EXPECT_EQ(*paths, make_app_paths(local, roaming));
  EXPECT_FALSE(fs::exists(world.path() / "data" / "net.zumrekmp.launcher"));
}

TEST(SetupApp, WithoutTheLocalFolderFailsBeforeRegisteringAnything) {
  // HOME goes as well, because the XDG default for the data folder is $HOME/.local/share and could
  // still supply a local folder.
  testkit::EnvVar home("HOME", nullptr);
  testkit::EnvVar data("XDG_DATA_HOME", nullptr);
  testkit::EnvVar config("XDG_CONFIG_HOME", nullptr);
  shell::AppHandle app(build_app_context());
  auto done = setup_app(app);
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().starts_with("unknown path:")) << done.error();
  EXPECT_EQ(app.state().get<Installation>(), nullptr);
  EXPECT_EQ(app.state().get<const AppPaths>(), nullptr);
}

TEST(SetupApp, WithoutTheRoamingFolderFailsWithoutPaths) {
  testkit::TempDir world;
  testkit::EnvVar home("HOME", nullptr);
  // Only the local folder can be found here, so the failure comes from the roaming one. The test
  // leaves open whether Installation is registered by then and checks only that no paths are.
  testkit::EnvVar data("XDG_DATA_HOME", world.path().c_str());
  testkit::EnvVar config("XDG_CONFIG_HOME", nullptr);
  shell::AppHandle app(build_app_context());
  auto done = setup_app(app);
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().starts_with("unknown path:")) << done.error();
  EXPECT_EQ(app.state().get<const AppPaths>(), nullptr);
}

}  // namespace
}  // namespace zumrek::desktop
