// The install command: installs, updates or repairs the launcher from the release the last
// context fetched, under launcher.lock, then saves the settings and creates the shortcut and
// the protocol, each failure of those last steps becoming a warning line.
#include "zumrek/core/install/install.h"
#include "commands.h"
#include "dispatch.h"
#include "launcher_lock.h"
#include "zumrek/core/game/game.h"
#include "zumrek/core/integration/shortcuts.h"
#include "zumrek/core/release/download.h"
#include "zumrek/core/settings/settings_store.h"
#include "zumrek/os/path.h"

namespace zumrek::desktop {

CommandResult install_command(shell::AppHandle& app, const AppPaths& paths, const std::shared_ptr<Installation>& state,
                              std::optional<std::string> gta_path) {
  const std::string settings_file = paths.settings_file;
  const std::string launcher_config = paths.launcher_config;
  auto cached = ZUMREK_TRY(cached_install_state(*state));
  // Offline at the last context: nothing is locked, reset or written.
  if (!cached.release) return std::unexpected(std::string(kNoReleaseText));

  auto result = app.blocking().run("install_task", [&, release = cached.release] {
    return install_task(settings_file, cached.install_dir, launcher_config, gta_path, *state, *release, app.closing());
  });
  if (!result) return std::unexpected(std::move(result.error()));
  if (!*result) return std::unexpected(std::move(result->error()));
  return std::move(**result);
}

TextResult<std::string> install_task(std::string_view settings_file, std::string_view install_dir,
                                     std::string_view launcher_config, const std::optional<std::string>& gta_path,
                                     Installation& installation, const Release& release,
                                     const std::atomic<bool>& cancel) {
  auto lock = acquire_launcher_lock(settings_file);
  if (!lock) return std::unexpected(std::move(lock.error()));

  if (gta_path && !gta_path->empty()) {
    // The folder's handles close at the end of this statement; it is not held during the install.
    if (auto checked = verify_gta_folder(*gta_path); !checked) return std::unexpected(checked.error().message());
  }

  installation.download_progress.done_bytes.store(0, std::memory_order_relaxed);
  installation.download_progress.total_bytes.store(0, std::memory_order_relaxed);
  // The cause of a failed download is dropped; the counters keep what arrived. Only the
  // window's close sets the flag: the install then ends before anything was written.
  auto image = download_launcher(release, cancel, installation.download_progress);
  if (!image) return std::unexpected(std::string(kNoReleaseText));

  if (auto installed = install_launcher(install_dir, *image); !installed) {
    return std::unexpected(installed.error().message());
  }
  {
    auto expected = installation.expected_image.lock();
    if (!expected) return std::unexpected(std::string(kPoisonedLockText));
    **expected = std::move(*image);
  }

  Warnings warnings;
  const GtaExeCheck check = &check_gta_exe;
  if (auto made = init_settings_file(settings_file, launcher_config, install_dir, check); !made) {
    warnings.add(made.error().message());
  }
  if (gta_path) {
    if (auto stored = store_gta_path(settings_file, *gta_path, check); !stored) {
      warnings.add("Не удалось сохранить настройки. " + stored.error().message());
    }
  }
  if (auto created = create_shortcut_and_protocol(os::path_join(install_dir, kLauncherName)); !created) {
    warnings.add("Не удалось создать ярлык. " + created.error().message());
  }
  std::string answer = warnings.joined();
  (void)lock->close();  // the lock's last act, after the warnings
  return answer;
}

}  // namespace zumrek::desktop
