#include "zumrek/core/install/uninstall.h"

#include <string>

#include "zumrek/core/install/migration.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/file.h"
#include "zumrek/os/path.h"

namespace zumrek {
namespace {

constexpr const char* kNotOurs = "Эта папка не принадлежит ZUMREK.";
constexpr const char* kStateChanged = "Состояние установки изменилось. Повторите попытку.";
constexpr const char* kRestoreFailed = "Не удалось вернуть предыдущий лаунчер. Закройте ZUMREK и повторите попытку.";
constexpr const char* kDeleteFailed = "Закройте лаунчер и повторите удаление.";

// Puts back the older launcher a takeover replaced, or deletes ours.
Result<void> take_out_launcher(std::string_view folder, InstallMarker marker) {
  if (marker == InstallMarker::RestorePending) {
    if (auto restored = restore_old_launcher(folder); !restored)
      return fail(kRestoreFailed, std::move(restored.error()));
    return {};
  }
  const std::string exe = os::path_join(folder, kLauncherName);
  if (!ZUMREK_TRY(check_file_slot(exe))) return {};
  if (auto deleted = os::delete_file(exe); !deleted) return fail(kDeleteFailed, deleted.error());
  return {};
}

}  // namespace

Result<void> uninstall_launcher(std::string_view folder) {
  auto opened = ZUMREK_TRY(open_safe_dir(folder, false));
  if (!opened) return {};
  HeldFolder held = std::move(*opened);

  if (ZUMREK_TRY(read_install_marker(folder)) == InstallMarker::Absent) return fail(kNotOurs);
  os::fault::point("uninstall_launcher.before_lock");

  os::Handle lock = ZUMREK_TRY(take_install_lock(folder));
  if (ZUMREK_TRY(read_install_marker(folder)) == InstallMarker::Absent) return fail(kStateChanged);
  // The caller holds launcher.lock: with this lock too, a temporary file here is a killed run's,
  // and it would keep the folder from going.
  remove_leftover_temp_files(folder);

  // The marker as it stands after the sweep decides between putting back and deleting.
  const InstallMarker marker_after_sweep = ZUMREK_TRY(read_install_marker(folder));
  ZUMREK_TRY(take_out_launcher(folder, marker_after_sweep));

  // Zumrek.exe is gone or restored: the marker goes last, so a failure before here can be repeated.
  ZUMREK_TRY_SYS(os::delete_file(os::path_join(folder, kMarkerName)));

  (void)lock.close();
  held.close_folder();
  if (auto removed = os::remove_directory(folder); !removed && removed.error().code != os::ERROR_DIR_NOT_EMPTY)
    return fail(removed.error());
  held.close();
  return {};
}

std::optional<FileVersion> installed_launcher_version(std::string_view folder) {
  auto held = open_safe_dir(folder, false);
  if (!held || !*held) return std::nullopt;
  auto marker = read_install_marker(folder);
  if (!marker) return std::nullopt;
  // Without a release only a receipt of the older launcher with its checked Zumrek.exe passes.
  if (*marker == InstallMarker::Absent && !check_old_receipt(folder, std::nullopt)) return std::nullopt;
  const std::string exe = os::path_join(folder, kLauncherName);
  auto present = check_file_slot(exe);
  if (!present || !*present) return std::nullopt;
  return read_exe_version(exe);
}

}  // namespace zumrek
