// The uninstall command through the dispatcher: the launcher removed under launcher.lock, then
// the session, the client folders, the shortcut and the protocol, each failure a warning line.
#include "command_world.h"
#include "commands.h"
#include "install_dir.h"
#include "launcher_lock.h"
#include "protocol.h"
#include "session.h"
#include "shortcuts.h"
#include "steps.h"
#include "testkit/session_file.h"

namespace zumrek::desktop::test {
namespace {

class Uninstall : public CommandWorld {
 protected:
  void SetUp() override {
    if (!client_folders_built()) GTEST_SKIP() << "the client-folder removals are not part of this build yet";
  }
  std::filesystem::path install_host() const { return host(default_install_dir()); }
  std::string exe() const { return os::path_join(default_install_dir(), kLauncherName); }
  std::filesystem::path account_host() const { return settings_host().parent_path() / "account"; }
  std::filesystem::path shortcut_host() const { return world.programs() / "Zumrek.lnk"; }
  // This program's installation with its shortcut and protocol, as an install leaves them.
  void installed() const {
    write_file(install_host() / ".zumrek-desktop", kMarkerInstalled);
    write_file(install_host() / "Zumrek.exe", "#!/bin/sh\n");
    ASSERT_TRUE(create_shortcut_and_protocol(exe()));
    ASSERT_TRUE(std::filesystem::exists(shortcut_host()));
  }
  void contexted() { ASSERT_TRUE(call("context").ok); }
};

TEST_F(Uninstall, RemovesTheLauncherSessionShortcutAndProtocol) {
  installed();
  testkit::write_session_file(account_host(), testkit::saved_json(testkit::random_refresh_token(), "rc"));
  write_file(settings_host(), "{}");
  contexted();
  EXPECT_EQ(shown(call("uninstall")), resolved(""));
  EXPECT_FALSE(std::filesystem::exists(install_host()));
  EXPECT_FALSE(std::filesystem::exists(account_host()));
  EXPECT_FALSE(std::filesystem::exists(shortcut_host()));
  auto protocol = registered_protocol_folder();
  ASSERT_TRUE(protocol);
  EXPECT_EQ(*protocol, std::nullopt);
  // The settings and the lock file stay; the cache too, so launch now asks for a repair.
  EXPECT_TRUE(std::filesystem::exists(settings_host()));
  EXPECT_TRUE(std::filesystem::exists(settings_host().parent_path() / "launcher.lock"));
  EXPECT_EQ(shown(call("launch")), rejected(kRepairBeforeLaunchText));
}

TEST_F(Uninstall, AMissingFolderStillRunsTheWarningSteps) {
  contexted();
  installed();  // after the context: the shortcut and protocol of a folder that is now gone
  std::filesystem::remove_all(install_host());
  write_file(account_host(), "not a session file");
  shell::Answer answer = call("uninstall");
  EXPECT_EQ(shown(answer), resolved("Не удалось удалить сеанс ZUMREK. " + std::string(kSessionFailed)));
  EXPECT_FALSE(std::filesystem::exists(shortcut_host()));
}

TEST_F(Uninstall, ABadSessionFileGivesItsLineAndTheRestStillRuns) {
  installed();
  write_file(account_host(), "not a session file");
  contexted();
  EXPECT_EQ(shown(call("uninstall")), resolved("Не удалось удалить сеанс ZUMREK. " + std::string(kSessionFailed)));
  EXPECT_TRUE(std::filesystem::exists(account_host()));
  EXPECT_FALSE(std::filesystem::exists(install_host()));
  EXPECT_FALSE(std::filesystem::exists(shortcut_host()));
}

TEST_F(Uninstall, TwoWarningsAreJoinedByOneLineBreak) {
  write_file(install_host() / ".zumrek-desktop", kMarkerInstalled);
  write_file(install_host() / "Zumrek.exe", "#!/bin/sh\n");
  write_file(account_host(), "not a session file");
  write_file(shortcut_host(), "another program's shortcut");
  contexted();
  shell::Answer answer = call("uninstall");
  ASSERT_TRUE(answer.ok) << shown(answer);
  const std::string text = answer.value.get<std::string>();
  const std::string first = "Не удалось удалить сеанс ZUMREK. " + std::string(kSessionFailed) + "\n";
  ASSERT_TRUE(text.starts_with(first)) << text;
  const std::string second = text.substr(first.size());
  EXPECT_TRUE(second.starts_with("Не удалось удалить ярлык. ")) << text;
  EXPECT_EQ(second.find('\n'), std::string::npos) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(read_file(shortcut_host()), "another program's shortcut");
}

TEST_F(Uninstall, RefusedWhileTheLauncherRuns) {
  installed();
  contexted();
  {
    LockHolder launcher(settings_host().parent_path() / "launcher.lock");
    EXPECT_EQ(shown(call("uninstall")), rejected(kLauncherRunningText));
    EXPECT_TRUE(std::filesystem::exists(install_host() / "Zumrek.exe"));
    EXPECT_TRUE(std::filesystem::exists(shortcut_host()));
  }
  EXPECT_EQ(shown(call("uninstall")), resolved(""));
}

}  // namespace
}  // namespace zumrek::desktop::test
