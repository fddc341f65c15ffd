#pragma once
// The core calls of the commands that go through the release and client-folder modules.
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

// Whether the client-folder removals are part of this build.
bool client_folders_built();
Result<void> remove_rc_client(std::string_view folder);
Result<void> remove_beta_client(std::string_view folder);

}  // namespace zumrek::desktop
