// The context command: discovers the installation, fetches the release an install would use,
// caches both for the later commands, and answers what the page chooses its screens from.
#include <string>

#include "commands.h"
#include "zumrek/core/game/game.h"
#include "zumrek/core/install/migration.h"
#include "zumrek/core/install/uninstall.h"
#include "zumrek/core/release/release_manifest.h"
#include "zumrek/core/settings/settings_store.h"
#include "zumrek/os/environment.h"
#include "zumrek/os/file.h"
#include "zumrek/os/utf16.h"

namespace zumrek::desktop {
namespace {

// The settings the page is shown; nothing is written here, the first file comes with the install.
Settings shown_settings(const AppPaths& paths, std::string_view install_dir) {
  auto read = read_settings(paths.settings_file);
  if (!read) return default_settings();
  if (!os::file_attributes(paths.settings_file)) {
    return import_legacy_settings(paths.launcher_config, install_dir, &check_gta_exe);
  }
  return std::move(*read);
}

bool is_unicode_text(std::string_view text) { return os::utf8_to_utf16(text).has_value(); }

}  // namespace

nlohmann::json version_to_json(const std::optional<FileVersion>& version) {
  if (!version) return nullptr;
  return nlohmann::json::array({version->major, version->minor, version->build, version->revision});
}

nlohmann::json start_context_json(const StartContext& c) {
  const auto optional_text = [](const std::optional<std::string>& text) -> nlohmann::json {
    if (!text) return nullptr;
    return *text;
  };
  // nlohmann's object is an ordered map: the keys are written in ascending byte order.
  nlohmann::json out = nlohmann::json::object();
  out["autoUpdate"] = c.autoUpdate;
  out["demo"] = c.demo;
  out["installDir"] = c.installDir;
  out["installed"] = c.installed;
  out["installedVersion"] = version_to_json(c.installedVersion);
  out["installer"] = c.installer;
  out["installerVersion"] = c.installerVersion;
  out["managed"] = c.managed;
  out["offline"] = c.offline;
  out["restartFailed"] = c.restartFailed;
  out["restores"] = c.restores;
  out["settings"] = serialize_settings(c.settings);
  out["suggestedGame"] = optional_text(c.suggestedGame);
  out["version"] = optional_text(c.version);
  return out;
}

TextResult<std::pair<std::string, std::optional<std::string>>> refresh_context_task(Installation& installation,
                                                                                    const std::atomic<bool>* cancel) {
  // Any failure of the fetch only means that no release is known.
  std::shared_ptr<const Release> release;
  if (auto loaded = load_launcher_release(cancel)) release = std::make_shared<const Release>(std::move(*loaded));

  std::optional<ExpectedLauncher> expected;
  if (release) {
    LauncherEntryDigest entry = launcher_entry_of(*release);
    expected = ExpectedLauncher{entry.size, std::move(entry.sha256)};
  }
  std::string install_dir = find_existing_install(installation.local_data_dir, expected);

  {
    auto cache = installation.install_state.lock();
    if (!cache) return std::unexpected(std::string(kPoisonedLockText));
    **cache = InstallState{install_dir, release};
  }
  std::optional<std::string> version;
  if (release) version = release->version;
  return std::pair{std::move(install_dir), std::move(version)};
}

CommandResult context_command(shell::AppHandle& app, const AppPaths& paths) {
  auto installation = app.state().get<Installation>();
  if (!installation) return std::unexpected(std::string("state not managed: Installation"));

  auto refreshed = app.blocking().run(
      "refresh_context_task", [installation, &app] { return refresh_context_task(*installation, &app.closing()); });
  if (!refreshed) return std::unexpected(std::move(refreshed.error()));
  if (!*refreshed) return std::unexpected(std::move(refreshed->error()));
  auto [install_dir, version] = std::move(**refreshed);

  StartContext context;
  context.installDir = install_dir;
  context.version = std::move(version);
  context.offline = !context.version.has_value();
  context.restartFailed = os::environment_variable(kRestartFailedVariable).has_value();
  context.settings = shown_settings(paths, install_dir);

  context.installedVersion = installed_launcher_version(install_dir);
  context.managed = is_launcher_installed(install_dir);
  context.installed = context.managed || context.installedVersion.has_value();
  context.restores = context.managed && has_pending_restore(install_dir);

  if (!context.installed && context.settings.gtaPath.empty()) {
    // A detection that did not finish only leaves the suggestion out.
    if (auto found = app.blocking().run("detect_gta_folder", [] { return detect_gta_folder(); })) {
      context.suggestedGame = std::move(*found);
    }
  }

  // A folder text that is no Unicode text cannot reach the page as it is.
  if (!is_unicode_text(context.installDir) || (context.suggestedGame && !is_unicode_text(*context.suggestedGame))) {
    return std::unexpected(std::string(kInvalidUtf8PathText));
  }
  return start_context_json(context);
}

}  // namespace zumrek::desktop
