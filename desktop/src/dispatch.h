#pragma once
// The one command handler: the six command names, their arguments, and where each runs.
#include <cstdint>
#include <string>
#include <utility>

#include "state.h"
#include "text_result.h"
#include "zumrek/shell/app.h"

namespace zumrek::desktop {

// Handles "launch", "context", "install", "uninstall", "choose_gta" and "install_progress"
// (exact, case-sensitive); any other name is left to the framework as unknown.
bool dispatch_command(shell::AppHandle& app, shell::CommandRequest& request);

// A clone of the cached installation, or "Перезапусти установщик." before any context.
TextResult<InstallState> cached_install_state(Installation& installation);

// done_bytes, then total_bytes.
std::pair<std::uint64_t, std::uint64_t> install_progress(const Installation& installation);

}  // namespace zumrek::desktop
