// The uninstall command: removes the launcher under launcher.lock, then, as far as it can, the
// saved session, the two client folders, the shortcut and the protocol.
#include "zumrek/core/install/uninstall.h"
#include "commands.h"
#include "dispatch.h"
#include "launcher_lock.h"
#include "zumrek/core/client/client_update.h"
#include "zumrek/core/integration/shortcuts.h"
#include "zumrek/core/settings/session.h"
#include "zumrek/os/path.h"

namespace zumrek::desktop {

CommandResult uninstall_command(shell::AppHandle& app, const AppPaths& paths, Installation& state) {
  const std::string settings_file = paths.settings_file;
  const std::string client_rc_dir = paths.client_rc_dir;
  // Before any context there is no installation folder to work on, so the command ends here with
  // the cached-state error and no lock is taken.
  auto cached = ZUMREK_TRY(cached_install_state(state));

  // The answer has two layers: the outer error means the task could not be run, the inner one is
  // uninstall_task's own. The lambda borrows this function's locals, so they must stay alive until
  // the task ends.
  auto result = app.blocking().run("uninstall_task",
                                   [&] { return uninstall_task(settings_file, client_rc_dir, cached.install_dir); });
  if (!result) return std::unexpected(std::move(result.error()));
  if (!*result) return std::unexpected(std::move(result->error()));
  return std::move(**result);
}

TextResult<std::string> uninstall_task(std::string_view settings_file, std::string_view client_rc_dir,
                                       std::string_view install_dir) {
  auto lock = ZUMREK_TRY(acquire_launcher_lock(settings_file));
  // The launcher goes first, and failing to remove it ends the task with the session, client
  // folders and shortcut untouched. The lock is released as `lock` goes out of scope.
  if (auto removed = uninstall_launcher(install_dir); !removed) return std::unexpected(removed.error().message());

  // Each step runs whatever the one before gave; only an error's own message is shown.
  Warnings warnings;
  // The fallback does not arise here: acquire_launcher_lock has already refused a settings path
  // without a parent folder.
  const std::string settings_folder = os::path_parent(settings_file).value_or(std::string());
  if (auto deleted = delete_session(os::path_join(settings_folder, "account")); !deleted) {
    warnings.add("Не удалось удалить сеанс ZUMREK. " + deleted.error().message());
  }
  // The Beta folder has no path of its own in AppPaths; it is found as a sibling of the client-rc
  // folder.
  const std::string clients = os::path_parent(client_rc_dir).value_or(std::string());
  if (auto removed = client_update::remove_beta_client_folder(os::path_join(clients, "client-beta")); !removed) {
    warnings.add("Не удалось удалить файлы Beta. " + removed.error().message());
  }
  if (auto removed = client_update::remove_rc_client_folder(client_rc_dir); !removed) {
    warnings.add("Не удалось удалить файлы клиента ZUMREK. " + removed.error().message());
  }
  if (auto removed = remove_shortcut_and_protocol(os::path_join(install_dir, kLauncherName)); !removed) {
    warnings.add("Не удалось удалить ярлык. " + removed.error().message());
  }
  // An empty answer means that every step after the launcher's removal succeeded.
  std::string answer = warnings.joined();
  (void)lock.close();
  return answer;
}

}  // namespace zumrek::desktop
