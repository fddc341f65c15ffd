// The uninstall command through the dispatcher: the launcher removed under launcher.lock, then
// the session, the client folders, the shortcut and the protocol, each failure a warning line.
#include <functional>
#include <memory>

#include "command_world.h"
#include "commands.h"
#include "integration/protocol.h"
#include "launcher_lock.h"
#include "testkit/client_folder.h"
#include "testkit/session_file.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/install/uninstall.h"
#include "zumrek/core/integration/shortcuts.h"
#include "zumrek/core/settings/session.h"

namespace zumrek::desktop::test {
namespace {

// Sets up the things an uninstall removes, each of which a test can leave out or spoil. The
// helpers ending in _host give paths for std::filesystem to look at, while exe() gives the path as
// the program itself sees it.
class Uninstall : public CommandWorld {
 protected:
  std::string exe() const { return os::path_join(default_install_dir(), kLauncherName); }
  // The session file lies beside the settings file, so a test can check that one goes and the
  // other stays.
  std::filesystem::path account_host() const { return settings_host().parent_path() / "account"; }
  std::filesystem::path shortcut_host() const { return world.programs() / "Zumrek.lnk"; }
  // This program's installation with its shortcut and protocol, as an install leaves them.
  void installed() const {
    write_file(install_host() / ".zumrek-desktop", kMarkerInstalled);
    write_file(install_host() / "Zumrek.exe", "#!/bin/sh\n");
    // A failed ASSERT leaves only this helper: the calling test goes on with the failure recorded.
    ASSERT_TRUE(create_shortcut_and_protocol(exe()));
    ASSERT_TRUE(std::filesystem::exists(shortcut_host()));
  }
  // Each test runs this before its uninstall. Its place relative to installed() matters, since it
  // sees the installation as it is at that moment.
  void contexted() { ASSERT_TRUE(call("context").ok); }
  // A client folder of `channel` with one version the launcher downloaded.
  static void client(const std::filesystem::path& folder, std::string_view channel) {
    auto version = testkit::client_version("v-0123456789abcdef", std::string(channel), {{"bin/a.dll", "A"}});
    testkit::write_current_client(folder, version);
  }
  // A client folder of `channel` whose one version's manifest was changed after it was signed.
  static void damaged_client(const std::filesystem::path& folder, std::string_view channel) {
    auto version = testkit::client_version("v-0123456789abcdef", std::string(channel), {{"bin/a.dll", "A"}});
    // The marker is a proper one, so the folder still passes as the launcher's and the refusal
    // comes from the manifest.
    testkit::write_client_marker(folder, channel);
    std::string manifest = testkit::write_client_version(folder, version);
    // Changes the first "1400" in the manifest to "2400": one digit for another, so the length and
    // the JSON form stay as they were and only the signature no longer fits. The manifest has to
    // contain "1400", because find() is not checked.
    manifest[manifest.find("1400")] = '2';
    write_file(folder / version.name / ".zumrek-manifest.json", manifest);
  }
};

TEST_F(Uninstall, RemovesTheLauncherSessionClientsShortcutAndProtocol) {
  installed();
  client(rc_host(), "rc");
  client(beta_host(), "dev");
  testkit::write_session_file(account_host(), testkit::saved_json(testkit::random_refresh_token(), "rc"));
  write_file(settings_host(), "{}");
  contexted();
  // An empty text means that no step left a warning.
  EXPECT_EQ(shown(call("uninstall")), resolved(""));
  EXPECT_FALSE(std::filesystem::exists(install_host()));
  EXPECT_FALSE(std::filesystem::exists(account_host()));
  EXPECT_FALSE(std::filesystem::exists(shortcut_host()));
  for (const auto& folder : {rc_host(), beta_host()}) {
    // A client folder may be gone or left behind empty; both count as removed.
    EXPECT_TRUE(!std::filesystem::exists(folder) || testkit::tree_of(folder).empty()) << folder;
  }
  auto protocol = registered_protocol_folder();
  // The outer result tells whether the registration could be read, the inner optional whether
  // there is one.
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
  // The bad session file makes the later steps visible: its line appears in the answer, while the
  // missing launcher folder adds none of its own.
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
  // A session file that cannot be understood is reported and left in place, not deleted.
  EXPECT_TRUE(std::filesystem::exists(account_host()));
  EXPECT_FALSE(std::filesystem::exists(install_host()));
  EXPECT_FALSE(std::filesystem::exists(shortcut_host()));
}

TEST_F(Uninstall, AFifoAtTheSessionFileGivesItsLineAtOnce) {
  installed();
  contexted();
  // While the writer stays open and sends nothing, a blocking read gets neither data nor an end of
  // file, so it would wait for as long as the writer lives.
  FifoWithWriter fifo(account_host());
  // start() hands back the pending reply, which allows a wait with a bound. The writer is closed
  // only after that wait, so closing it cannot be what brought the answer.
  auto reply = start("uninstall");
  // A generous bound: only a read that waits on the FIFO misses it.
  shell::Answer answer = reply->wait(std::chrono::seconds(15));
  fifo.close_writer();  // lets a waiting read end, so the test itself never hangs
  EXPECT_EQ(shown(answer), resolved("Не удалось удалить сеанс ZUMREK. " + std::string(kSessionFailed)));
  EXPECT_FALSE(std::filesystem::exists(install_host()));
  EXPECT_FALSE(std::filesystem::exists(shortcut_host()));
  // symlink_status looks at the entry without opening it, so this check cannot block on the FIFO.
  EXPECT_EQ(std::filesystem::symlink_status(account_host()).type(), std::filesystem::file_type::fifo);
  // The task has ended: launcher.lock is free for the next one.
  auto lock = acquire_launcher_lock(paths.settings_file);
  EXPECT_TRUE(lock) << (lock ? "" : lock.error());
}

TEST_F(Uninstall, TwoWarningsAreJoinedByOneLineBreak) {
  // The marker and program are written by hand instead of through installed(), which would put the
  // launcher's own shortcut where this test needs a foreign one.
  write_file(install_host() / ".zumrek-desktop", kMarkerInstalled);
  write_file(install_host() / "Zumrek.exe", "#!/bin/sh\n");
  write_file(account_host(), "not a session file");
  write_file(shortcut_host(), "another program's shortcut");
  contexted();
  shell::Answer answer = call("uninstall");
  ASSERT_TRUE(answer.ok) << shown(answer);
  const std::string text = answer.value.get<std::string>();
  const std::string first = "Не удалось удалить сеанс ZUMREK. " + std::string(kSessionFailed) + "\n";
  // This must stop the test on a mismatch: substr() below throws when the text is shorter than
  // first.size().
  ASSERT_TRUE(text.starts_with(first)) << text;
  const std::string second = text.substr(first.size());
  EXPECT_TRUE(second.starts_with("Не удалось удалить ярлык. ")) << text;
  EXPECT_EQ(second.find('\n'), std::string::npos) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  // A shortcut that is not the launcher's keeps its content.
  EXPECT_EQ(read_file(shortcut_host()), "another program's shortcut");
}

TEST_F(Uninstall, TheFourWarningStepsInTheirOrder) {
  write_file(install_host() / ".zumrek-desktop", kMarkerInstalled);
  write_file(install_host() / "Zumrek.exe", "#!/bin/sh\n");
  write_file(account_host(), "not a session file");
  // Client folders whose markers say something else: neither can be proven the launcher's.
  write_file(rc_host() / ".zumrek-client-preview", "something else");
  write_file(beta_host() / ".zumrek-client-preview", "something else");
  write_file(shortcut_host(), "another program's shortcut");
  contexted();
  shell::Answer answer = call("uninstall");
  ASSERT_TRUE(answer.ok) << shown(answer);
  std::vector<std::string> lines;
  std::string text = answer.value.get<std::string>();
  // Splits the text at its line breaks. For "a\nb" the first round takes "a" and moves to 2; the
  // second finds no break, and since the count npos - 2 runs past the end, substr() takes the
  // rest, "b". A line break at the very end would add an empty fifth line and fail the count
  // below.
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // The Beta line comes before the client line although the setup above writes the rc folder
  // first, so the order is the command's own.
  const char* prefixes[] = {"Не удалось удалить сеанс ZUMREK. ", "Не удалось удалить файлы Beta. ",
                            "Не удалось удалить файлы клиента ZUMREK. ", "Не удалось удалить ярлык. "};
  ASSERT_EQ(lines.size(), 4u) << text;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(lines[i].starts_with(prefixes[i])) << lines[i];
    // Each line has to give a reason after its prefix; the reason's wording is left open here.
    EXPECT_GT(lines[i].size(), std::string_view(prefixes[i]).size()) << lines[i];
  }
  EXPECT_FALSE(std::filesystem::exists(install_host()));
  EXPECT_EQ(read_file(rc_host() / ".zumrek-client-preview"), "something else");
}

TEST_F(Uninstall, AFailedRemovalOfTheLauncherEndsTheCommandWithItsMessageAlone) {
  struct Row {
    const char* name;
    // Puts the obstacle in place once the world is complete. It returns the child that keeps the
    // obstacle up, or null when a change on disk is enough.
    std::function<std::unique_ptr<testkit::HoldingChild>()> make;
    std::string_view message;
  };
  const Row rows[] = {
      {"no longer this program's folder",
       [this]() -> std::unique_ptr<testkit::HoldingChild> {
         std::filesystem::remove(install_host() / ".zumrek-desktop");
         return nullptr;
       },
       "Эта папка не принадлежит ZUMREK."},
      // Its error carries the system's refusal of the lock as its cause, which is never shown.
      {"the folder locked by another installer",
       [this] {
         const std::string folder = default_install_dir();
         // The result of take_install_lock is a temporary that lives until ready() returns, so the
         // lock is held while ready() runs. Taken in a statement of its own and not kept, it would
         // be gone before that. The folder is captured by value because the child uses it after
         // this function has returned.
         return std::make_unique<testkit::HoldingChild>(
             [folder](const testkit::HoldingChild::Ready& ready) { ready(take_install_lock(folder).has_value()); });
       },
       "Папка занята. Закройте другие окна установщика и повторите."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh installation, since the row before leaves its obstacle's traces
    // in this folder.
    std::filesystem::remove_all(install_host());
    installed();
    client(rc_host(), "rc");
    testkit::write_session_file(account_host(), testkit::saved_json(testkit::random_refresh_token(), "rc"));
    contexted();
    // Has to stay alive until the checks are done, because its end also ends the hold on the lock.
    const auto other = row.make();
    const auto clients = testkit::tree_of(rc_host());
    if (other) {
      ASSERT_TRUE(other->holds());
      // Calls the removal directly to show that this error does have a cause, so describe() and
      // message() differ. Without that difference, the check of the command's text could not tell
      // whether the cause was left out.
      auto direct = uninstall_launcher(default_install_dir());
      ASSERT_FALSE(direct);
      ASSERT_NE(direct.error().describe(), direct.error().message());
    }
    EXPECT_EQ(shown(call("uninstall")), rejected(row.message));
    // None of the later steps ran.
    EXPECT_TRUE(std::filesystem::exists(install_host() / "Zumrek.exe"));
    EXPECT_TRUE(std::filesystem::exists(account_host()));
    EXPECT_EQ(testkit::tree_of(rc_host()), clients);
    EXPECT_TRUE(std::filesystem::exists(shortcut_host()));
    auto protocol = registered_protocol_folder();
    // Both layers are tested before the double dereference below.
    ASSERT_TRUE(protocol && *protocol);
    EXPECT_EQ(**protocol, default_install_dir());
  }
}

TEST_F(Uninstall, AWarningLineShowsTheErrorsOwnMessageWithoutItsCause) {
  write_file(install_host() / ".zumrek-desktop", kMarkerInstalled);
  write_file(install_host() / "Zumrek.exe", "#!/bin/sh\n");
  damaged_client(beta_host(), "dev");
  damaged_client(rc_host(), "rc");
  std::filesystem::create_directories(shortcut_host());  // a folder cannot be opened as the shortcut
  contexted();
  shell::Answer answer = call("uninstall");
  ASSERT_TRUE(answer.ok) << shown(answer);
  // Each of these errors has a cause below its message; the line shows the message alone.
  const std::string signature = "Не удалось проверить подпись манифеста клиента";
  // The shortcut's message comes from the system, so it is not spelled out here. The folder still
  // blocks the shortcut's path after the command, and the same removal run again gives the same
  // error to compare with.
  auto shortcut = remove_shortcut_and_protocol(exe());
  ASSERT_FALSE(shortcut);
  ASSERT_NE(shortcut.error().describe(), shortcut.error().message());
  EXPECT_EQ(answer.value.get<std::string>(), "Не удалось удалить файлы Beta. " + signature +
                                                 "\nНе удалось удалить файлы клиента ZUMREK. " + signature +
                                                 "\nНе удалось удалить ярлык. " + shortcut.error().message());
}

TEST_F(Uninstall, RefusedWhileTheLauncherRuns) {
  installed();
  contexted();
  {
    // The lock is held only inside this block. The same uninstall succeeds after it, which shows
    // that the refused attempt left the installation usable.
    LockHolder launcher(settings_host().parent_path() / "launcher.lock");
    EXPECT_EQ(shown(call("uninstall")), rejected(kLauncherRunningText));
    EXPECT_TRUE(std::filesystem::exists(install_host() / "Zumrek.exe"));
    EXPECT_TRUE(std::filesystem::exists(shortcut_host()));
  }
  EXPECT_EQ(shown(call("uninstall")), resolved(""));
}

}  // namespace
}  // namespace zumrek::desktop::test
