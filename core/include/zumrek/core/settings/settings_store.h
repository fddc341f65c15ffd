#pragma once
// The life of `settings.json`: reading it (the defaults while it does not exist), creating it on
// the first install from what the older launcher left behind, and storing the chosen game folder
// with the whole record checked and the file replaced atomically. Every operation reads the file
// anew; nothing is cached and no lock is taken here.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zumrek/core/base/error.h"
#include "zumrek/core/game/game.h"
#include "zumrek/core/settings/settings.h"

namespace zumrek {

inline constexpr std::string_view kNoSettingsFolderMessage = "Не определена папка настроек";
inline constexpr std::string_view kSettingsFolderUnavailableMessage = "Папка настроек недоступна";

// The older launcher's files are read up to this many bytes.
inline constexpr std::size_t kLegacyFileCap = 1048576;

// The check of a game folder's executables, applied to a saved or imported folder: success, or
// the error to report. The game module's check unless a test gives its own.
using GtaExeCheck = Result<void> (*)(std::string_view folder);

// The record in the file; the defaults when the file or a folder on its path does not exist.
Result<Settings> read_settings(std::string_view path);

// Checks the record (and a changed game folder), then replaces the file through a temporary
// file in its folder, creating the folder when it is missing.
Result<void> write_settings(const Settings& settings, std::string_view path,
                            GtaExeCheck check_gta_exe = &zumrek::check_gta_exe);

// Stores `folder` as `gtaPath`; writes nothing when it is already the stored one.
Result<void> store_gta_path(std::string_view path, std::string_view folder,
                            GtaExeCheck check_gta_exe = &zumrek::check_gta_exe);

// Creates the first file from the older launcher's settings; an existing file, or one that
// appears before the rename, is kept and counts as success.
Result<void> init_settings_file(std::string_view path, std::string_view config_path, std::string_view install_dir,
                                GtaExeCheck check_gta_exe = &zumrek::check_gta_exe);

// The defaults with what the older launcher's `config.json` and `zumrek.json` (in its
// installation folder) hold in an accepted form.
Settings import_legacy_settings(std::string_view config_path, std::string_view install_dir,
                                GtaExeCheck check_gta_exe = &zumrek::check_gta_exe);
GameSettings import_game_settings(const nlohmann::json& document);
// Changes at most the one field that `key` names, when `text` is accepted for it.
void apply_legacy_game_value(GameSettings& game, std::string_view key, std::string_view text);

// A generic JSON value read from the first kLegacyFileCap bytes of a file; none when the file
// cannot be opened or read or is no JSON document.
[[nodiscard]] std::optional<nlohmann::json> read_json_file(std::string_view path);

}  // namespace zumrek
