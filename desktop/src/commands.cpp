// The commands as far as this build carries them: install, uninstall and launch take the
// cached installation first and refuse without one; everything after that step, and the
// context and folder-choice commands, answer plainly that this build does not have them.
#include "commands.h"

#include "dispatch.h"

namespace zumrek::desktop {

std::string not_built_text(std::string_view command) {
  return "the command " + std::string(command) + " is not available in this build";
}

CommandResult context_command(shell::AppHandle&, const AppPaths&) {
  return std::unexpected(not_built_text("context"));
}

CommandResult install_command(const AppPaths&, Installation& state, std::optional<std::string>) {
  auto cached = cached_install_state(state);
  if (!cached) return std::unexpected(cached.error());
  return std::unexpected(not_built_text("install"));
}

CommandResult uninstall_command(const AppPaths&, Installation& state) {
  auto cached = cached_install_state(state);
  if (!cached) return std::unexpected(cached.error());
  return std::unexpected(not_built_text("uninstall"));
}

CommandResult launch_command(Installation& state) {
  auto cached = cached_install_state(state);
  if (!cached) return std::unexpected(cached.error());
  return std::unexpected(not_built_text("launch"));
}

CommandResult choose_gta_command() { return std::unexpected(not_built_text("choose_gta")); }

}  // namespace zumrek::desktop
