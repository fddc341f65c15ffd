// The installer's roads as a user takes them: the real program in its window, its page driven
// through WebDriver, a real HTTPS content server, and afterwards what is on disk and in the
// registry. Each test's last screen is kept as a screenshot in the build tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "integration/protocol.h"
#include "testkit/client_folder.h"
#include "testkit/old_launcher.h"
#include "testkit/pe_builder.h"
#include "testkit/session_file.h"
#include "world.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/install/migration.h"
#include "zumrek/core/release/release_manifest.h"
#include "zumrek/os/file.h"
#include "zumrek/os/known_folder.h"
#include "zumrek/os/path.h"

namespace zumrek::e2e {
namespace {

class Road : public ::testing::Test {
 protected:
  std::string install_dir() const {
    auto local = os::known_folder_path(os::KnownFolder::LocalAppData);
    return os::path_join(os::path_join(*local, "Programs"), "ZUMREK");
  }
  std::filesystem::path install_host() const { return world.host(install_dir()); }
  std::filesystem::path shortcut() const { return world.user().programs() / "Zumrek.lnk"; }
  std::filesystem::path settings() const { return world.app_data() / "settings.json"; }

  std::string launcher() const { return world.read(install_host() / "Zumrek.exe"); }
  // A launcher image with a version resource: the installed version the start screen compares.
  static std::string pe_launcher(std::uint16_t build) {
    testkit::PeOptions options;
    options.version = testkit::PeVersion{{1, 0, build, 0}, {1, 0, build, 0}};
    auto image = testkit::build_pe(options).bytes;
    return std::string(image.begin(), image.end());
  }
  testkit::PublishedRelease publish_pe(std::uint16_t build) {
    return world.publish("1.0." + std::to_string(build), pe_launcher(build));
  }

  // A release of version 1.0.<build> published and installed through the page, as a start.
  testkit::PublishedRelease installed_first(std::uint16_t build) {
    auto release = publish_pe(build);
    Installer app;
    install_through_page(app, "Установить", "Лаунчер установлен");
    return release;
  }
  // Installs through the page and checks the done screen.
  void install_through_page(Installer& app, const std::string& action, const std::string& done) {
    app.click(action);
    ASSERT_TRUE(app.wait_text(done, 30s)) << app.text().value_or("(closed)");
    // An earlier message fades out as the new screen comes.
    EXPECT_EQ(app.wait_no_alert(), "");
    EXPECT_EQ(scroll_state(app), "range 0, bar hidden");
  }
  // The scroll area's range and whether its bar shows, read a few frames after the screen
  // settled so that a pending measurement has run: a screen that fits has neither.
  static std::string scroll_state(Installer& app) {
    app.settle();
    std::this_thread::sleep_for(100ms);
    const json state = app.run(R"(const port = document.querySelector('.scroll-port');
      const bar = document.querySelector('.scroll-track');
      return [Math.max(0, port.scrollHeight - port.clientHeight), bar.classList.contains('visible')];)");
    return "range " + state[0].dump() + ", bar " + (state[1].get<bool>() ? "shown" : "hidden");
  }

  // A command sent the way the page sends it; its answer envelope {ok, value|error}.
  static json invoke(Installer& app, const std::string& command) {
    return app.run("return window.webkit.messageHandlers.zumrek.postMessage({command: arguments[0], args: {}});",
                   {command});
  }
  static void write(const std::filesystem::path& path, std::string_view bytes) {
    testkit::write_host_file(path, std::string(bytes));
  }
  // A client folder of `channel` holding one downloaded version.
  static void client(const std::filesystem::path& folder, std::string_view channel) {
    auto version = testkit::client_version("v-0123456789abcdef", std::string(channel), {{"bin/a.dll", "A"}});
    testkit::write_current_client(folder, version);
  }

  World world;
};

// A fault on the way to the release: the start screen says the server cannot be reached, nothing
// is installed, and once the server answers properly again "Повторить" leads on to the install.
class ReleaseFault : public Road {
 protected:
  const std::string kManifest = World::kManifestPath;
  const std::string kSignature = kManifest + ".sig";
  void expect_offline_then_recovers(const std::string& shot) {
    Installer app;
    ASSERT_TRUE(app.wait_text("Нет связи с сервером ZUMREK")) << app.text().value_or("(closed)");
    EXPECT_EQ(app.footer_buttons(), std::vector<std::string>{"Повторить"});
    app.screenshot(shot);
    EXPECT_FALSE(std::filesystem::exists(install_host()));
    world.server_up();
    app.click("Повторить");
    ASSERT_TRUE(app.wait_text("Установим ZUMREK 1.0.40")) << app.text().value_or("(closed)");
    install_through_page(app, "Установить", "Лаунчер установлен");
    EXPECT_EQ(launcher(), release.launcher);
  }
  void SetUp() override { release = world.publish("1.0.40"); }
  testkit::Reply body(std::string text) {
    testkit::Reply r;
    r.body = std::move(text);
    return r;
  }
  testkit::PublishedRelease release;
};

// A fault during the download: the page shows why, the folder holds no launcher, and the window
// stays usable for the next try.
class DownloadFault : public Road {
 protected:
  static constexpr const char* kNoLauncherText =
      "Не удалось получить лаунчер с сервера ZUMREK. Проверь подключение к интернету и повтори попытку.";
  void SetUp() override { release = world.publish("1.0.40"); }
  std::string archive_path() const { return "/channels/rc/launcher/_objects/sha256/" + release.archive_sha256; }
  // Clicks "Установить" and returns the message the page shows for the failure.
  std::string failed_install(Installer& app) {
    app.click("Установить");
    const std::string message = app.wait_alert();
    EXPECT_TRUE(app.wait_text("Установить")) << app.text().value_or("(closed)");
    return message;
  }
  void serve_archive_whole() {
    testkit::Reply whole;
    whole.body = release.archive;
    world.server().set_reply(archive_path(), whole);
  }
  testkit::PublishedRelease release;
};

TEST_F(Road, FreshInstallWithTheSuggestedGameFolderThenLaunch) {
  const std::string game = world.add_game();
  auto release = world.publish("1.0.40");
  Installer app;
  ASSERT_TRUE(app.wait_text("Установим ZUMREK 1.0.40")) << app.text().value_or("");
  // The game's folder is found and offered; the installation folder is the default one.
  auto shown = app.text().value_or("");
  EXPECT_NE(shown.find(game), std::string::npos) << shown;
  EXPECT_NE(shown.find(install_dir()), std::string::npos) << shown;
  EXPECT_EQ(app.footer_buttons(), std::vector<std::string>{"Установить"});

  install_through_page(app, "Установить", "Лаунчер установлен");
  app.screenshot("fresh-install");
  EXPECT_EQ(launcher(), release.launcher);
  EXPECT_EQ(world.read(install_host() / ".zumrek-desktop"), kMarkerInstalled);
  EXPECT_TRUE(std::filesystem::exists(shortcut()));
  const json saved = json::parse(world.read(settings()), nullptr, false);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved.value("gtaPath", ""), game);
  auto protocol = registered_protocol_folder();
  ASSERT_TRUE(protocol && *protocol);
  EXPECT_EQ(**protocol, install_dir());

  app.click("Запустить");
  EXPECT_TRUE(app.wait_closed());
  for (int i = 0; i < 100 && !std::filesystem::exists(world.launch_record()); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(world.read(world.launch_record()), install_host().string() + "\n");
}

TEST_F(Road, RepairOfTheSameVersion) {
  auto release = installed_first(40);
  // The launcher file is damaged; the same version repairs it.
  write(install_host() / "Zumrek.exe", "broken");
  Installer app;
  ASSERT_TRUE(app.wait_text("Восстановить")) << app.text().value_or("");
  EXPECT_EQ(app.footer_buttons(), (std::vector<std::string>{"Удалить", "Восстановить"}));
  install_through_page(app, "Восстановить", "Лаунчер восстановлен");
  app.screenshot("repair");
  EXPECT_EQ(launcher(), release.launcher);
}

TEST_F(Road, UpdateToAReleasePublishedDuringTheTest) {
  installed_first(39);
  auto newer = publish_pe(40);
  Installer app;
  ASSERT_TRUE(app.wait_text("С версии 1.0.39 до 1.0.40")) << app.text().value_or("");
  install_through_page(app, "Обновить", "Лаунчер обновлён");
  app.screenshot("update");
  EXPECT_EQ(launcher(), newer.launcher);
}

TEST_F(Road, NewerInstalledOffersOnlyClose) {
  auto installed = installed_first(41);
  publish_pe(40);
  Installer app;
  ASSERT_TRUE(app.wait_text("Уже установлена более новая версия лаунчера.")) << app.text().value_or("");
  EXPECT_EQ(app.footer_buttons(), (std::vector<std::string>{"Удалить", "Закрыть"}));
  app.screenshot("newer-installed");
  app.click("Закрыть");
  EXPECT_TRUE(app.wait_closed());
  EXPECT_EQ(launcher(), installed.launcher);
}

TEST_F(Road, OfflineAtStartThenRetryOnceTheServerAnswers) {
  auto release = world.publish("1.0.40");
  world.server_down();
  Installer app;
  ASSERT_TRUE(app.wait_text("Нет связи с сервером ZUMREK")) << app.text().value_or("");
  EXPECT_EQ(app.footer_buttons(), std::vector<std::string>{"Повторить"});
  world.server_up();
  app.click("Повторить");
  ASSERT_TRUE(app.wait_text("Установим ZUMREK 1.0.40")) << app.text().value_or("");
  install_through_page(app, "Установить", "Лаунчер установлен");
  app.screenshot("offline-then-retry");
  EXPECT_EQ(launcher(), release.launcher);
}

TEST_F(Road, RemovalTakesTheSessionClientsShortcutAndProtocolAndKeepsTheSettings) {
  const std::string game = world.add_game();
  world.publish("1.0.40");
  {
    Installer app;
    install_through_page(app, "Установить", "Лаунчер установлен");
  }
  const auto rc = world.app_data() / "client-rc";
  const auto beta = world.app_data() / "client-beta";
  client(rc, "rc");
  client(beta, "dev");
  testkit::write_session_file(world.app_data() / "account", testkit::saved_json(testkit::random_refresh_token(), "rc"));
  ASSERT_TRUE(std::filesystem::exists(shortcut()));

  Installer app;
  app.click("Удалить");
  ASSERT_TRUE(app.wait_text("Удалить ZUMREK?"));
  EXPECT_EQ(scroll_state(app), "range 0, bar hidden");
  EXPECT_EQ(app.footer_buttons(), (std::vector<std::string>{"Назад", "Удалить ZUMREK"}));
  app.click("Удалить ZUMREK");
  ASSERT_TRUE(app.wait_text("Лаунчер удалён", 20s)) << app.text().value_or("(closed)");
  EXPECT_EQ(app.alert(), "");
  // The kept picture shows the settled screen: the heading in white, its paragraph in #b0b0b0.
  const Picture removal = read_picture(app.screenshot("removal"));
  const json boxes = app.run(R"(return ['.body h1', '.body p'].map((s) => {
    const r = document.querySelector(s).getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round); });)");
  EXPECT_GE(removal.brightest(boxes[0]), 235) << boxes.dump();
  EXPECT_GE(removal.brightest(boxes[1]), 160) << boxes.dump();
  EXPECT_EQ(scroll_state(app), "range 0, bar hidden");

  // Gone: the launcher's folder, the session, both client folders' contents, the shortcut, the protocol.
  EXPECT_FALSE(std::filesystem::exists(install_host()));
  EXPECT_FALSE(std::filesystem::exists(world.app_data() / "account"));
  for (const auto& folder : {rc, beta})
    EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder)) << folder;
  EXPECT_FALSE(std::filesystem::exists(shortcut()));
  auto protocol = registered_protocol_folder();
  ASSERT_TRUE(protocol);
  EXPECT_EQ(*protocol, std::nullopt);
  // Kept: the settings (beside the lock file) and the game.
  EXPECT_TRUE(std::filesystem::exists(settings()));
  EXPECT_TRUE(std::filesystem::exists(world.app_data() / "launcher.lock"));
  EXPECT_TRUE(std::filesystem::exists(world.host(game) / "GTA5.exe"));
  app.click("Готово");
  EXPECT_TRUE(app.wait_closed());
}

TEST_F(Road, TakeoverOfTheOlderLauncherAndItsRestoreOnRemoval) {
  const auto old_image = testkit::old_launcher_image();
  const std::string old(old_image.begin(), old_image.end());
  write(install_host() / "Zumrek.exe", old);
  write(install_host() / std::string(kReceiptName), testkit::old_receipt_json());
  auto release = world.publish("1.0.80", pe_launcher(80));
  {
    Installer app;
    ASSERT_TRUE(app.wait_text("С версии 1.0.75 до 1.0.80")) << app.text().value_or("(closed)");
    install_through_page(app, "Обновить", "Лаунчер обновлён");
    app.screenshot("takeover");
  }
  EXPECT_EQ(launcher(), release.launcher);
  EXPECT_EQ(world.read(install_host() / ".zumrek-desktop"), kMarkerRestorePending);
  EXPECT_EQ(world.read(install_host() / ".zumrek-electron-1.0.75.exe"), old);

  // While a restore is pending the page offers no removal; the launcher's own removal runs the
  // same command, which puts the older launcher back.
  Installer app;
  ASSERT_TRUE(app.wait_text("Восстановить")) << app.text().value_or("(closed)");
  EXPECT_EQ(app.footer_buttons(), std::vector<std::string>{"Восстановить"});
  json answer = invoke(app, "uninstall");
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_EQ(launcher(), old);
  EXPECT_FALSE(std::filesystem::exists(install_host() / ".zumrek-desktop"));
}

TEST_F(ReleaseFault, ServerAnswering500) {
  testkit::Reply failing;
  failing.status = 500;
  world.server().set_reply(kManifest, failing);
  expect_offline_then_recovers("fault-500");
}

TEST_F(ReleaseFault, ManifestOverItsCap) {
  std::string big = world.read(world.published(kManifest));
  big.insert(big.size() - 2, std::string(MANIFEST_LIMIT, ' '));
  world.server().set_reply(kManifest, body(big));
  expect_offline_then_recovers("fault-manifest-over-cap");
}

TEST_F(ReleaseFault, TamperedSignature) {
  std::string signature = world.read(world.published(kSignature));
  signature[signature.size() / 2] = signature[signature.size() / 2] == 'A' ? 'B' : 'A';
  world.server().set_reply(kSignature, body(signature));
  expect_offline_then_recovers("fault-tampered-signature");
}

TEST_F(DownloadFault, ArchiveWithTheWrongDigest) {
  std::string wrong = release.archive;
  wrong[wrong.size() / 2] ^= 0x01;
  testkit::Reply reply;
  reply.body = wrong;
  world.server().set_reply(archive_path(), reply);
  Installer app;
  EXPECT_EQ(failed_install(app), kNoLauncherText);
  app.screenshot("fault-wrong-digest");
  EXPECT_FALSE(std::filesystem::exists(install_host() / "Zumrek.exe"));
  serve_archive_whole();
  install_through_page(app, "Установить", "Лаунчер установлен");
  EXPECT_EQ(launcher(), release.launcher);
}

TEST_F(DownloadFault, ConnectionCutHalfway) {
  testkit::Reply cut;
  cut.body = release.archive;
  cut.cut_after = release.archive.size() / 2;
  // A pause before the cut, for the screen with the partial progress.
  cut.stall_after = cut.cut_after;
  cut.stall = 3s;
  world.server().set_reply(archive_path(), cut);
  Installer app;
  app.click("Установить");
  const std::string percent = std::to_string(100 * cut.cut_after / release.archive.size()) + "%";
  ASSERT_TRUE(app.wait_text(percent, 5s)) << app.text().value_or("(closed)");
  EXPECT_TRUE(app.wait_text("Скачиваем ZUMREK 1.0.40", 1s));
  app.screenshot("fault-cut-halfway-progress");
  EXPECT_EQ(app.wait_alert(), kNoLauncherText);
  ASSERT_TRUE(app.wait_text("Установить"));
  app.screenshot("fault-cut-halfway");
  // The counters keep what arrived: part of the archive, not all of it.
  json progress = invoke(app, "install_progress");
  ASSERT_TRUE(progress.value("ok", false)) << progress.dump();
  const auto done = progress["value"][0].get<std::uint64_t>();
  EXPECT_GT(done, 0u);
  EXPECT_LT(done, release.archive.size());
  EXPECT_EQ(progress["value"][1].get<std::uint64_t>(), release.archive.size());
  EXPECT_FALSE(std::filesystem::exists(install_host() / "Zumrek.exe"));
  serve_archive_whole();
  install_through_page(app, "Установить", "Лаунчер установлен");
  EXPECT_EQ(launcher(), release.launcher);
}

TEST_F(DownloadFault, LauncherLockHeldByAnotherProcess) {
  std::filesystem::create_directories(world.app_data());
  auto path = os::from_host((world.app_data() / "launcher.lock").string());
  ASSERT_TRUE(path);
  auto file = os::create_file(*path, os::GENERIC_WRITE,
                              os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE, os::OPEN_ALWAYS, 0);
  ASSERT_TRUE(file);
  ASSERT_TRUE(os::lock_file(*file));
  Installer app;
  EXPECT_EQ(failed_install(app), "Закрой лаунчер ZUMREK и повтори попытку.");
  app.screenshot("fault-launcher-lock");
  EXPECT_FALSE(std::filesystem::exists(install_host() / "Zumrek.exe"));
  ASSERT_TRUE(file->close());
  install_through_page(app, "Установить", "Лаунчер установлен");
}

TEST_F(DownloadFault, FolderLockHeldByAnotherInstaller) {
  auto first = installed_first(39);
  release = world.publish("1.0.40", pe_launcher(40));
  auto held = take_install_lock(install_dir());
  ASSERT_TRUE(held);
  Installer app;
  app.click("Обновить");
  EXPECT_EQ(app.wait_alert(), "Папка занята. Закройте другие окна установщика и повторите.");
  ASSERT_TRUE(app.wait_text("Обновить"));
  app.screenshot("fault-folder-lock");
  EXPECT_EQ(launcher(), first.launcher);
  ASSERT_TRUE(held->close());
  install_through_page(app, "Обновить", "Лаунчер обновлён");
  EXPECT_EQ(launcher(), release.launcher);
}

TEST_F(DownloadFault, ProcessKilledDuringAnInstallThenANewInstallSucceeds) {
  // An older launcher of ours is in place; the update's download stalls halfway and the
  // installer is killed there.
  auto first = installed_first(39);
  release = world.publish("1.0.40", pe_launcher(40));
  testkit::Reply stalled;
  stalled.body = release.archive;
  stalled.stall_after = release.archive.size() / 2;
  stalled.stall = 30s;
  world.server().set_reply(archive_path(), stalled);
  {
    Installer app;
    app.click("Обновить");
    ASSERT_TRUE(app.wait_text("Скачиваем ZUMREK 1.0.40")) << app.text().value_or("(closed)");
    app.kill_program();
    ASSERT_TRUE(app.wait_closed());
  }
  EXPECT_EQ(launcher(), first.launcher);  // the old launcher, whole
  serve_archive_whole();
  Installer app;
  ASSERT_TRUE(app.wait_text("С версии 1.0.39 до 1.0.40")) << app.text().value_or("(closed)");
  install_through_page(app, "Обновить", "Лаунчер обновлён");
  app.screenshot("killed-then-install");
  EXPECT_EQ(launcher(), release.launcher);
  EXPECT_EQ(world.read(install_host() / ".zumrek-desktop"), kMarkerInstalled);
  // Nothing of the killed install is left beside the launcher.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(install_host())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".zumrek-desktop", "Zumrek.exe"}));
}

TEST_F(DownloadFault, ClosingTheWindowDuringAnInstallEndsTheProgramAtOnce) {
  // The archive trickles in, one byte every 11 s: without a cancel the download would wait for it
  // far longer than the bound below.
  const auto trickle = [this] {
    testkit::Reply r;
    r.body = release.archive;
    r.stall_after = 1;
    r.stall_every = 1;
    r.stall = 11s;
    world.server().set_reply(archive_path(), r);
  };
  const auto lock_is_free = [this] {
    auto path = os::from_host((world.app_data() / "launcher.lock").string());
    if (!path) return false;
    auto file = os::create_file(*path, os::GENERIC_WRITE,
                                os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE, os::OPEN_ALWAYS, 0);
    return file && os::lock_file(*file).has_value();
  };
  // Closes the window as the page's close button does, during the download, and answers how
  // long the program took to end.
  const auto close_during_download = [this](const std::string& action, const std::string& version) {
    Installer app;
    app.click(action);
    EXPECT_TRUE(app.wait_text("Скачиваем ZUMREK " + version)) << app.text().value_or("(closed)");
    std::this_thread::sleep_for(500ms);  // the download is waiting for its next byte
    // From a timer, so that the driver has its answer before the window goes; the time counted
    // includes the timer's 100 ms.
    app.run("setTimeout(() => window.__ZUMREK_SHELL__.invoke('window.close', {}), 100); return null;");
    const auto closed_at = std::chrono::steady_clock::now();
    // A generous bound: only a wait for the server can miss it.
    EXPECT_TRUE(app.wait_closed(10s)) << "the program still runs 10 s after the close";
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed_at);
  };
  const auto ours = [this] {
    std::vector<std::string> names;
    if (!std::filesystem::exists(install_host())) return names;
    for (const auto& e : std::filesystem::directory_iterator(install_host())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };

  // A first install: nothing of it stays.
  trickle();
  const auto first = close_during_download("Установить", "1.0.40");
  std::cout << "first install: the program ended " << first.count() << " ms after the close" << std::endl;
  EXPECT_TRUE(lock_is_free());
  EXPECT_EQ(ours(), std::vector<std::string>{});
  serve_archive_whole();
  {
    Installer app;
    install_through_page(app, "Установить", "Лаунчер установлен");
  }
  EXPECT_EQ(launcher(), release.launcher);

  // An update: the launcher before it stays whole.
  const auto installed = release;
  release = world.publish("1.0.41");
  trickle();
  const auto update = close_during_download("Восстановить", "1.0.41");
  std::cout << "update: the program ended " << update.count() << " ms after the close" << std::endl;
  EXPECT_TRUE(lock_is_free());
  EXPECT_EQ(launcher(), installed.launcher);
  EXPECT_EQ(ours(), (std::vector<std::string>{".zumrek-desktop", "Zumrek.exe"}));
  serve_archive_whole();
  Installer app;
  install_through_page(app, "Восстановить", "Лаунчер восстановлен");
  app.screenshot("closed-during-install-then-install");
  EXPECT_EQ(launcher(), release.launcher);
}

}  // namespace
}  // namespace zumrek::e2e
