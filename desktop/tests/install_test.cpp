// The install command through the dispatcher against a release on a local HTTPS content server:
// the order of its steps, the lock, the progress counters, the settings and the warning lines,
// and launch after an install.
#include <thread>
#include <utility>

#include "command_world.h"
#include "commands.h"
#include "integration/protocol.h"
#include "launcher_lock.h"
#include "testkit/https_server.h"
#include "testkit/release_tree.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/settings/settings.h"
#include "zumrek/core/settings/settings_store.h"
#include "zumrek/os/fault.h"

namespace zumrek::desktop::test {
namespace {

using namespace std::chrono_literals;

// Adds a signed release on a local server to the command world. These members are destroyed before
// the base class's app ends its tasks, so a test that starts an install in the background also
// waits for its answer before it returns.
class Install : public CommandWorld {
 protected:
  // The base class is complete by now, which image() needs: the launcher script contains a path in
  // the world's temporary folder.
  Install() {
    release = testkit::make_release(image(), "1.2.3", testkit::dev_private_key_pem());
    testkit::write_release_tree(tree.path(), release);
    server.serve_tree(tree.path());
  }
  // The archive is addressed by its own hash. A reply set for this path replaces the archive
  // alone, and the rest of the release is still served from the tree.
  std::string archive_path() const { return "/channels/rc/launcher/_objects/sha256/" + release.archive_sha256; }
  std::filesystem::path started_host() const { return world.temp() / "started"; }
  std::filesystem::path shortcut_host() const { return world.programs() / "Zumrek.lnk"; }
  // A launcher that records where it started and with how many arguments.
  std::string image() const {
    const std::string to = started_host().string();
    // The record is written under another name and then renamed, so a reader that waits for the
    // file to exist never sees half of it. Its content is the working folder, a bar and the number
    // of arguments, such as /some/folder|0 and a line break.
    return "#!/bin/sh\necho \"$(pwd)|$#\" > '" + to + ".part'\nmv '" + to + ".part' '" + to + "'\n";
  }
  // The default of 200 tries at 25 ms waits about 5 s for a start. A test that expects no start
  // passes 20, about half a second, and wants the empty result.
  std::optional<std::string> wait_started(int tries = 200) const {
    for (int i = 0; i < tries; ++i) {
      if (std::filesystem::exists(started_host())) return read_file(started_host());
      std::this_thread::sleep_for(25ms);
    }
    return std::nullopt;
  }
  // Fills the cached folder and release that install reads; without it install only asks for a
  // restart. A failed ASSERT here leaves this helper, not the test that called it.
  void online_context() {
    shell::Answer c = call("context");
    ASSERT_TRUE(c.ok) << shown(c);
    ASSERT_EQ(c.value["version"], "1.2.3");
    ASSERT_EQ(c.value["offline"], false);
  }
  std::string progress() { return shown(call("install_progress")); }
  void save_settings(const Settings& s) const { write_file(settings_host(), format_settings_json(s)); }
  Settings stored() const {
    auto s = read_settings(paths.settings_file);
    EXPECT_TRUE(s);
    // After a failed read the test is already marked as failed; default settings let it go on
    // without reading an absent value.
    return s ? *s : Settings{};
  }

  testkit::TempDir tree;
  testkit::PublishedRelease release;
  testkit::HttpsServer server;
  // Declared after server, which it refers to, and built after the base class's release_host, so
  // its setting replaces the address where nothing listens.
  testkit::DevReleaseServer dev{server};
};

TEST_F(Install, InstallsTheReleaseWithSettingsShortcutAndProtocol) {
  online_context();
  EXPECT_EQ(shown(call("install")), resolved(""));
  EXPECT_EQ(read_file(install_host() / "Zumrek.exe"), release.launcher);
  EXPECT_EQ(read_file(install_host() / ".zumrek-desktop"), kMarkerInstalled);
  EXPECT_TRUE(std::filesystem::exists(settings_host()));
  EXPECT_TRUE(std::filesystem::exists(shortcut_host()));
  auto protocol = registered_protocol_folder();
  // Two levels: the outer test is that the registration could be read, the inner one that a folder
  // is registered at all.
  ASSERT_TRUE(protocol && *protocol);
  EXPECT_EQ(**protocol, default_install_dir());
  const std::string size = std::to_string(release.archive.size());
  // The counters are not cleared at the end of an install: both stay at the archive's size.
  EXPECT_EQ(progress(), resolved(nlohmann::json::parse("[" + size + "," + size + "]")));
  // The next context sees what was installed.
  shell::Answer after = call("context");
  EXPECT_EQ(after.value["managed"], true);
  EXPECT_EQ(after.value["installed"], true);
}

TEST_F(Install, AfterAnOfflineContextRefusedAtOnceWithTheProgressAsItWas) {
  {
    // Only the context runs without a server. After this block the release host answers again, so
    // the refusal below comes from the cached null release and not from a failed fetch.
    testkit::EnvVar nowhere("ZUMREK_DEV_RELEASE_HOST", kNoServer);
    ASSERT_EQ(call("context").value["offline"], true);
  }
  // Arbitrary values that differ from zero and from each other: a refused install must neither
  // reset nor swap them.
  installation->download_progress.done_bytes.store(7);
  installation->download_progress.total_bytes.store(9);
  const std::size_t requests = server.requests();
  EXPECT_EQ(shown(call("install")), rejected(kNoReleaseText));
  EXPECT_EQ(progress(), resolved(nlohmann::json::array({7, 9})));
  EXPECT_EQ(server.requests(), requests);
  EXPECT_FALSE(std::filesystem::exists(settings_host().parent_path()));  // not even the lock file
}

TEST_F(Install, RefusedBeforeAnyDownloadWhileTheLauncherRuns) {
  online_context();
  // Taken after the context, which makes requests of its own; from here on a refused install must
  // add none.
  const std::size_t requests = server.requests();
  {
    LockHolder launcher(settings_host().parent_path() / "launcher.lock");
    EXPECT_EQ(shown(call("install")), rejected(kLauncherRunningText));
  }
  EXPECT_EQ(server.requests(), requests);
  EXPECT_FALSE(std::filesystem::exists(install_host()));
  // The holder is gone and its lock with it. This also shows that the refused attempt kept nothing
  // that blocks the next one.
  EXPECT_EQ(shown(call("install")), resolved(""));
}

TEST_F(Install, TwoInstallsAtOnceInOneProcess) {
  online_context();
  // The archive comes slowly, so that the first install still holds the lock when the second starts.
  testkit::Reply slow;
  slow.body = release.archive;
  slow.stall_before_headers = 1500ms;
  server.set_reply(archive_path(), slow);
  auto first = start("install");
  // Gives the first install time to take the lock. With the 1500 ms stall, about 1200 ms remain in
  // which the second must meet it.
  std::this_thread::sleep_for(300ms);
  // The lock has to exclude a second install inside the same process as well, which a classic
  // POSIX record lock, owned by the whole process, would not do.
  auto second = start("install");
  const std::vector<std::string> answers = {shown(first->wait()), shown(second->wait())};
  // Counted rather than compared by position, so the test holds whichever install gets the lock
  // first.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), resolved("")), 1) << answers[0] << " | " << answers[1];
  EXPECT_EQ(std::count(answers.begin(), answers.end(), rejected(kLauncherRunningText)), 1)
      << answers[0] << " | " << answers[1];
  EXPECT_EQ(read_file(install_host() / "Zumrek.exe"), release.launcher);
}

TEST_F(Install, ADownloadCutHalfwayKeepsThePartialCounters) {
  online_context();
  testkit::Reply cut;
  cut.body = release.archive;
  // The server breaks off after half the archive. The total is still the full size, while the
  // bytes done are checked only by range, as the amount read before the break can vary.
  cut.cut_after = release.archive.size() / 2;
  server.set_reply(archive_path(), cut);
  EXPECT_EQ(shown(call("install")), rejected(kNoReleaseText));
  const std::uint64_t done = installation->download_progress.done_bytes.load();
  const std::uint64_t total = installation->download_progress.total_bytes.load();
  EXPECT_EQ(total, release.archive.size());
  EXPECT_GT(done, 0u);
  EXPECT_LE(done, release.archive.size() / 2);
  EXPECT_EQ(progress(), resolved(nlohmann::json::array({done, total})));
  EXPECT_FALSE(std::filesystem::exists(install_host() / "Zumrek.exe"));
}

TEST_F(Install, GtaPathNullKeepsTheSavedFolderAndTheEmptyTextClearsIt) {
  const std::string game = game_folder();
  Settings saved = default_settings();
  saved.gtaPath = game;
  save_settings(saved);
  online_context();

  // The order of the three installs matters: null and a missing key must both find the saved
  // folder still there, and the empty text, which erases it, comes last.
  EXPECT_EQ(shown(call("install", {{"gtaPath", nullptr}})), resolved(""));
  EXPECT_EQ(stored().gtaPath, game);
  EXPECT_EQ(shown(call("install", nlohmann::json::object())), resolved(""));
  EXPECT_EQ(stored().gtaPath, game);
  EXPECT_EQ(shown(call("install", {{"gtaPath", ""}})), resolved(""));
  EXPECT_EQ(stored().gtaPath, "");
}

TEST_F(Install, AChosenGameFolderIsCheckedThenStored) {
  online_context();
  // The folder exists but holds no game, so it is the check of its content that refuses it, not a
  // missing path.
  std::filesystem::create_directories(world.drive().host("NotAGame"));
  const std::size_t requests = server.requests();
  shell::Answer refused = call("install", {{"gtaPath", world.drive().win("NotAGame")}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(server.requests(), requests);  // refused before the download
  EXPECT_FALSE(std::filesystem::exists(install_host()));

  const std::string game = game_folder();
  EXPECT_EQ(shown(call("install", {{"gtaPath", game}})), resolved(""));
  EXPECT_EQ(stored().gtaPath, game);
}

TEST_F(Install, AFailingShortcutIsOneWarningLine) {
  // The shortcut's place is taken by a file the installer did not make. It must be left alone, and
  // the install succeeds with a warning as its value, where a clean run gives the empty text.
  write_file(shortcut_host(), "another program's shortcut");
  online_context();
  shell::Answer answer = call("install");
  ASSERT_TRUE(answer.ok) << shown(answer);
  const std::string text = answer.value.get<std::string>();
  EXPECT_TRUE(text.starts_with("Не удалось создать ярлык. ")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(read_file(install_host() / "Zumrek.exe"), release.launcher);
  EXPECT_EQ(read_file(shortcut_host()), "another program's shortcut");
}

TEST_F(Install, TwoWarningsAreTwoLinesJoinedByOneLineBreak) {
  // A folder where the settings file belongs, so the chosen game folder cannot be saved, and
  // another program's shortcut.
  const std::string game = game_folder();
  // A directory cannot be replaced by the settings file, so saving fails although the game folder
  // itself is valid and passes its check.
  std::filesystem::create_directories(settings_host());
  write_file(shortcut_host(), "another program's shortcut");
  online_context();
  shell::Answer answer = call("install", {{"gtaPath", game}});
  ASSERT_TRUE(answer.ok) << shown(answer);
  const std::string text = answer.value.get<std::string>();
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  const std::string first = text.substr(0, text.find('\n'));
  const std::string second = text.substr(text.find('\n') + 1);
  EXPECT_TRUE(first.starts_with("Не удалось сохранить настройки. ")) << text;
  // Something must follow the fixed opening: the cause of the failure.
  EXPECT_GT(first.size(), std::string_view("Не удалось сохранить настройки. ").size()) << text;
  EXPECT_TRUE(second.starts_with("Не удалось создать ярлык. ")) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(read_file(install_host() / "Zumrek.exe"), release.launcher);
}

TEST_F(Install, ASecondInstallStartsItsProgressFromZero) {
  online_context();
  ASSERT_EQ(shown(call("install")), resolved(""));
  const std::string size = std::to_string(release.archive.size());
  ASSERT_EQ(progress(), resolved(nlohmann::json::parse("[" + size + "," + size + "]")));
  // The archive's answer waits, so the counters before its first byte can be seen.
  testkit::Reply slow;
  slow.body = release.archive;
  slow.stall_before_headers = 1500ms;
  server.set_reply(archive_path(), slow);
  auto second = start("install");
  bool from_zero = false;
  // Polls every 5 ms for up to 5 s. The zeros can be seen from the moment the second install
  // resets the counters until the archive's first bytes come, and the stalled reply keeps that
  // span open.
  for (const auto until = std::chrono::steady_clock::now() + 5s;
       !from_zero && std::chrono::steady_clock::now() < until;) {
    from_zero = progress() == resolved(nlohmann::json::array({0, 0}));
    if (!from_zero) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(from_zero) << "the counters of the first install were still shown";
  EXPECT_EQ(shown(second->wait()), resolved(""));
  EXPECT_EQ(progress(), resolved(nlohmann::json::parse("[" + size + "," + size + "]")));
}

#ifdef ZUMREK_FAULT_SEAM
TEST_F(Install, AFirstSettingsFileNotWrittenIsItsMessageAlone) {
  online_context();
  os::fault::Plan plan;
  bool armed = false;
  // The settings file's rename, the first save of this install, fails.
  plan.at("settings_store.before_rename", [&] {
    // std::exchange returns the earlier value, so only the first pass through this point arms the
    // failure. The flag also proves, further down, that the point was reached at all.
    if (!std::exchange(armed, true)) plan.fail(os::fault::Call::Move, 1, os::ERROR_ACCESS_DENIED);
  });
  shell::Answer answer = call("install");
  ASSERT_TRUE(answer.ok) << shown(answer);
  EXPECT_TRUE(armed);
  // Unlike a chosen game folder that cannot be saved, which gets an opening sentence before the
  // cause, this failure is passed on bare.
  EXPECT_EQ(answer.value, "injected fault");  // the system error's own text, and nothing before it
  EXPECT_EQ(read_file(install_host() / "Zumrek.exe"), release.launcher);
  // The settings are missing, yet the launcher and the shortcut are in place: this failure does
  // not stop the other steps.
  EXPECT_FALSE(std::filesystem::exists(settings_host()));
  EXPECT_TRUE(std::filesystem::exists(shortcut_host()));
}
#endif

TEST_F(Install, LaunchStartsWhatThisProcessInstalledAndRefusesItOnceChanged) {
  online_context();
  // A context alone is not enough: before this process has installed anything, launch asks for a
  // repair.
  EXPECT_EQ(shown(call("launch")), rejected(kRepairBeforeLaunchText));
  ASSERT_EQ(shown(call("install")), resolved(""));
  EXPECT_EQ(shown(call("launch")), resolved(nullptr));
  auto started = wait_started();
  ASSERT_TRUE(started.has_value());
  // The launcher must start in the installation folder and without arguments. The path is made
  // canonical so that a symbolic link in it does not spoil the comparison.
  EXPECT_EQ(*started, std::filesystem::canonical(install_host()).string() + "|0\n");

  // Removes the first record, so that a later one can only come from a new start.
  std::filesystem::remove(started_host());
  std::string changed = release.launcher;
  // Flips one bit of the script's closing quote, the byte before the final line break. The size
  // stays the same, so a comparison of sizes alone would not notice the change.
  changed[changed.size() - 2] ^= 0x01;
  write_file(install_host() / "Zumrek.exe", changed);
  EXPECT_EQ(shown(call("launch")), rejected(kRepairBeforeLaunchText));
  EXPECT_FALSE(wait_started(20).has_value());

  // A repair puts the image back, and launch works again.
  ASSERT_EQ(shown(call("install")), resolved(""));
  EXPECT_EQ(shown(call("launch")), resolved(nullptr));
  EXPECT_TRUE(wait_started().has_value());
}

}  // namespace
}  // namespace zumrek::desktop::test
