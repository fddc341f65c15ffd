#pragma once
// The core calls of the commands that go through the release, game and client-folder modules.
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "install_progress.h"
#include "migration.h"
#include "release.h"
#include "settings_store.h"

namespace zumrek::desktop {

// The signed launcher release, fetched and verified.
Result<Release> load_release();
// The launcher file a release installs: the size and SHA-256 of its Zumrek.exe entry.
ExpectedLauncher expected_launcher_of(const Release& release);
// The checked launcher bytes of the release; writes the progress counters.
Result<std::vector<std::uint8_t>> download_release_launcher(const Release& release, InstallProgress& progress);

// The check of a saved game folder's executables.
GtaExeCheck gta_exe_check();
// The whole game folder check; the folder's handles are closed before this returns.
Result<void> check_game_folder(std::string_view folder);
// The registered GTA V Legacy folder that passes the check.
std::optional<std::string> suggested_game_folder();

Result<void> remove_rc_client(std::string_view folder);
Result<void> remove_beta_client(std::string_view folder);

}  // namespace zumrek::desktop
