#pragma once
// The bodies of the commands. Each answers a JSON value or the error text the page shows.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "config.h"
#include "state.h"
#include "text_result.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/release/release.h"
#include "zumrek/core/settings/settings.h"
#include "zumrek/shell/app.h"

namespace zumrek::desktop {

using CommandResult = TextResult<nlohmann::json>;

inline constexpr std::string_view kRestartFailedVariable = "ZUMREK_RC_RESTART_FAILED";
inline constexpr std::string_view kNoReleaseText =
    "Не удалось получить лаунчер с сервера ZUMREK. Проверь подключение к интернету и повтори попытку.";
inline constexpr std::string_view kRepairBeforeLaunchText = "Восстанови установку перед запуском";
inline constexpr std::string_view kGtaDialogTitle = "Grand Theft Auto V Legacy";
inline constexpr std::string_view kInvalidUtf8PathText = "path contains invalid UTF-8 characters";

// The answer of `context`. Its JSON form is a map, so the keys come out in ascending byte order.
struct StartContext {
  bool autoUpdate = false;
  bool demo = false;
  std::string installDir;
  bool installed = false;
  std::optional<FileVersion> installedVersion;
  bool installer = true;
  std::string installerVersion{kVersion};
  bool managed = false;
  bool offline = true;
  bool restartFailed = false;
  bool restores = false;
  Settings settings;
  std::optional<std::string> suggestedGame;
  std::optional<std::string> version;
};

nlohmann::json version_to_json(const std::optional<FileVersion>& version);
nlohmann::json start_context_json(const StartContext& context);

// The release fetch and the folder discovery; replaces the cached InstallState. Answers the
// installation folder and the fetched release's version text.
TextResult<std::pair<std::string, std::optional<std::string>>> refresh_context_task(
    Installation& installation, const std::atomic<bool>* cancel = nullptr);

CommandResult context_command(shell::AppHandle& app, const AppPaths& paths);

CommandResult install_command(shell::AppHandle& app, const AppPaths& paths, const std::shared_ptr<Installation>& state,
                              std::optional<std::string> gta_path);
// The whole install under launcher.lock; answers the warnings joined by "\n". A set `cancel`
// ends the download (the application is closing); the steps on disk are never cut short.
TextResult<std::string> install_task(std::string_view settings_file, std::string_view install_dir,
                                     std::string_view launcher_config, const std::optional<std::string>& gta_path,
                                     Installation& installation, const Release& release,
                                     const std::atomic<bool>& cancel);

CommandResult uninstall_command(shell::AppHandle& app, const AppPaths& paths, Installation& state);
TextResult<std::string> uninstall_task(std::string_view settings_file, std::string_view client_rc_dir,
                                       std::string_view install_dir);

CommandResult launch_command(Installation& state);

CommandResult choose_gta_command(shell::AppHandle& app);
// The chosen folder once the game check passed; no handle of it stays open.
TextResult<std::string> validate_gta_folder_task(std::string_view folder);

}  // namespace zumrek::desktop
