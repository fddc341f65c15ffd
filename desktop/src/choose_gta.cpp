// The folder choice command: the system's folder chooser, then the game folder check. Nothing is
// saved; the page hands the answer to install, which checks the folder again.
#include "commands.h"
#include "zumrek/core/game/game.h"
#include "zumrek/os/path.h"

namespace zumrek::desktop {

CommandResult choose_gta_command(shell::AppHandle& app) {
  auto chosen = app.pick_folder(std::string(kGtaDialogTitle));
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (!*chosen) return nullptr;  // cancelled

  auto folder = os::from_host(**chosen);
  if (!folder) return std::unexpected(std::string(kInvalidUtf8PathText));
  auto checked = app.blocking().run("validate_gta_folder_task", [&] { return validate_gta_folder_task(*folder); });
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (!*checked) return std::unexpected(std::move(checked->error()));
  return std::move(**checked);
}

TextResult<std::string> validate_gta_folder_task(std::string_view folder) {
  auto verified = verify_gta_folder(folder);
  if (!verified) return std::unexpected(verified.error().message());
  std::string path = verified->path();
  // Released at once: the folder is not held open after the command.
  { GameFolder done = std::move(*verified); }
  return path;
}

}  // namespace zumrek::desktop
