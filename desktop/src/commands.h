#pragma once
// The bodies of the commands. Each answers a JSON value or the error text the page shows.
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "state.h"
#include "zumrek/shell/app.h"

namespace zumrek::desktop {

using CommandResult = std::expected<nlohmann::json, std::string>;

// What the commands whose remaining steps this build lacks answer after their first step.
std::string not_built_text(std::string_view command);

CommandResult context_command(shell::AppHandle& app, const AppPaths& paths);
CommandResult install_command(const AppPaths& paths, Installation& state, std::optional<std::string> gta_path);
CommandResult uninstall_command(const AppPaths& paths, Installation& state);
CommandResult launch_command(Installation& state);
CommandResult choose_gta_command();

}  // namespace zumrek::desktop
