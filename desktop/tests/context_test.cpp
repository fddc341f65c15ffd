// The context command through the dispatcher: the release fetch, the folder discovery and
// probes, the settings rules, the game folder search and the form of the answer.
#include <nlohmann/json.hpp>

#include "command_world.h"
#include "commands.h"
#include "testkit/old_launcher.h"
#include "testkit/pe_builder.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/install/migration.h"
#include "zumrek/core/settings/settings.h"

namespace zumrek::desktop::test {
namespace {

class Context : public CommandWorld {
 protected:
  nlohmann::json context() {
    shell::Answer answer = call("context");
    EXPECT_TRUE(answer.ok) << shown(answer);
    return answer.value;
  }
  void mark(std::string_view marker) const { write_file(install_host() / ".zumrek-desktop", marker); }
  void launcher(std::string_view bytes) const { write_file(install_host() / "Zumrek.exe", bytes); }
};

TEST_F(Context, WithoutTheServerTheFolderIsStillDiscoveredAndProbed) {
  mark(kMarkerInstalled);
  launcher(text(testkit::build_pe({.version = testkit::PeVersion{{2, 5, 7, 9}, {2, 5, 7, 9}}}).bytes));
  nlohmann::json c = context();
  EXPECT_EQ(c["offline"], true);
  EXPECT_EQ(c["version"], nullptr);
  EXPECT_EQ(c["installDir"], default_install_dir());
  EXPECT_EQ(c["managed"], true);
  EXPECT_EQ(c["installed"], true);
  EXPECT_EQ(c["installedVersion"], nlohmann::json::array({2, 5, 7, 9}));
  EXPECT_EQ(c["restores"], false);
  // Offline, the cache holds the folder and no release: an install is refused at once.
  auto cached = cached_install_state(*installation);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->install_dir, default_install_dir());
  EXPECT_EQ(cached->release, nullptr);
}

TEST_F(Context, TheFixedKeysAndAFreshUser) {
  nlohmann::json c = context();
  EXPECT_EQ(c["autoUpdate"], false);
  EXPECT_EQ(c["demo"], false);
  EXPECT_EQ(c["installer"], true);
  EXPECT_EQ(c["installerVersion"], "1.0.34");
  EXPECT_EQ(c["installed"], false);
  EXPECT_EQ(c["managed"], false);
  EXPECT_EQ(c["installedVersion"], nullptr);
  EXPECT_EQ(c["restores"], false);
  EXPECT_EQ(c["restartFailed"], false);
  EXPECT_EQ(c["suggestedGame"], nullptr);
  EXPECT_EQ(c["settings"], serialize_settings(default_settings()));
}

TEST_F(Context, KeysOfTheAnswerAndOfItsSettingsArriveSorted) {
  // The text as the page receives it, read back in the order it was written.
  const auto ordered = nlohmann::ordered_json::parse(context().dump());
  const auto keys_of = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
  };
  const std::vector<std::string> expected = {
      "autoUpdate", "demo",    "installDir",    "installed", "installedVersion", "installer",     "installerVersion",
      "managed",    "offline", "restartFailed", "restores",  "settings",         "suggestedGame", "version"};
  EXPECT_EQ(keys_of(ordered), expected);
  std::vector<std::string> settings = keys_of(ordered["settings"]);
  ASSERT_FALSE(settings.empty());
  EXPECT_TRUE(std::is_sorted(settings.begin(), settings.end())) << ordered["settings"].dump();
  std::vector<std::string> game = keys_of(ordered["settings"]["game"]);
  ASSERT_FALSE(game.empty());
  EXPECT_TRUE(std::is_sorted(game.begin(), game.end())) << ordered["settings"]["game"].dump();
}

TEST_F(Context, AMarkedFolderSaysWhetherTheOlderLauncherIsToBePutBack) {
  struct Case {
    std::string_view marker;
    bool with_launcher;
    bool restores;
  };
  for (const Case& c : {Case{kMarkerInstalled, true, false}, Case{kMarkerRestorePending, true, true},
                        // Without Zumrek.exe the folder is not managed, and then nothing is put back.
                        Case{kMarkerRestorePending, false, false}}) {
    mark(c.marker);
    if (c.with_launcher)
      launcher("#!/bin/sh\n");
    else
      std::filesystem::remove(install_host() / "Zumrek.exe");
    nlohmann::json answer = context();
    EXPECT_EQ(answer["managed"], c.with_launcher) << c.marker;
    EXPECT_EQ(answer["installed"], c.with_launcher) << c.marker;
    EXPECT_EQ(answer["installedVersion"], nullptr) << c.marker;  // no version resource
    EXPECT_EQ(answer["restores"], c.restores) << c.marker;
  }
}

TEST_F(Context, TheOlderInstallersLauncherIsInstalledButNotManagedAndNoGameIsSearched) {
  register_game(game_folder());
  launcher(text(testkit::old_launcher_image()));
  write_file(install_host() / std::string(kReceiptName), testkit::old_receipt_json());
  nlohmann::json c = context();
  EXPECT_EQ(c["installDir"], default_install_dir());
  EXPECT_EQ(c["managed"], false);
  EXPECT_EQ(c["installed"], true);
  EXPECT_EQ(c["installedVersion"], nlohmann::json::array({1, 0, 75, 0}));
  EXPECT_EQ(c["restores"], false);
  EXPECT_EQ(c["suggestedGame"], nullptr);
}

TEST_F(Context, NotInstalledAndNoSavedFolderSuggestsTheRegisteredGame) {
  const std::string game = game_folder();
  register_game(game);
  EXPECT_EQ(context()["suggestedGame"], game);
}

TEST_F(Context, ASavedGameFolderMeansNoSearch) {
  const std::string game = game_folder();
  register_game(game);
  Settings saved = default_settings();
  saved.gtaPath = game;
  write_file(settings_host(), format_settings_json(saved));
  nlohmann::json c = context();
  EXPECT_EQ(c["suggestedGame"], nullptr);
  EXPECT_EQ(c["settings"]["gtaPath"], game);
}

TEST_F(Context, SettingsFilePresentAbsentAndUnreadable) {
  // Absent: the older launcher's settings are shown, and nothing is written.
  write_file(host(paths.launcher_config), R"({"discordRpc": false, "nickname": "  Niko  "})");
  nlohmann::json imported = context()["settings"];
  EXPECT_EQ(imported["discordRpc"], false);
  EXPECT_EQ(imported["player"], "Niko");
  EXPECT_FALSE(std::filesystem::exists(settings_host()));
  EXPECT_FALSE(std::filesystem::exists(settings_host().parent_path()));

  // Present: the file is what is shown, not the older launcher's settings.
  Settings saved = default_settings();
  saved.player = "Tommy";
  write_file(settings_host(), format_settings_json(saved));
  nlohmann::json present = context()["settings"];
  EXPECT_EQ(present["player"], "Tommy");
  EXPECT_EQ(present["discordRpc"], true);

  // Unreadable: the defaults, and the file is left as it is.
  write_file(settings_host(), "{ not json");
  EXPECT_EQ(context()["settings"], serialize_settings(default_settings()));
  EXPECT_EQ(read_file(settings_host()), "{ not json");
}

TEST_F(Context, AFifoAtTheSettingsFileGivesTheDefaultsAtOnce) {
  write_file(host(paths.launcher_config), R"({"nickname": "Niko"})");
  FifoWithWriter fifo(settings_host());
  auto reply = start("context");
  // A generous bound: only a read that waits on the FIFO misses it.
  shell::Answer answer = reply->wait(std::chrono::seconds(15));
  fifo.close_writer();  // lets a waiting read end, so the test itself never hangs
  ASSERT_TRUE(answer.ok) << shown(answer);
  // An unreadable settings file: the defaults, not the older launcher's settings.
  EXPECT_EQ(answer.value["settings"], serialize_settings(default_settings()));
  EXPECT_EQ(std::filesystem::symlink_status(settings_host()).type(), std::filesystem::file_type::fifo);
}

TEST_F(Context, RestartFailedIsTheVariablesPresenceWhateverItsValue) {
  for (const char* value : {"", "0", "yes"}) {
    testkit::EnvVar set("ZUMREK_RC_RESTART_FAILED", value);
    EXPECT_EQ(context()["restartFailed"], true) << '"' << value << '"';
  }
  EXPECT_EQ(context()["restartFailed"], false);
}

TEST_F(Context, APoisonedCacheFailsTheCommandAndIsLeftAsItWas) {
  try {
    auto held = installation->install_state.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(shown(call("context")), rejected(kPoisonedLockText));
  EXPECT_EQ(shown(call("install")), rejected(kPoisonedLockText));
  EXPECT_EQ(shown(call("uninstall")), rejected(kPoisonedLockText));
}

TEST(VersionToJson, AbsentIsNullAndPresentIsFourNumbers) {
  EXPECT_EQ(version_to_json(std::nullopt), nullptr);
  EXPECT_EQ(version_to_json(FileVersion{1, 0, 75, 0}).dump(), "[1,0,75,0]");
  EXPECT_EQ(version_to_json(FileVersion{65535, 0, 0, 65535}).dump(), "[65535,0,0,65535]");
}

}  // namespace
}  // namespace zumrek::desktop::test
