#include "uninstall.h"

#include <string>

#include "migration.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/file.h"
#include "zumrek/os/path.h"

namespace zumrek {
namespace {

constexpr const char* kNotOurs = "Эта папка не принадлежит ZUMREK.";
constexpr const char* kStateChanged = "Состояние установки изменилось. Повторите попытку.";
constexpr const char* kRestoreFailed = "Не удалось вернуть предыдущий лаунчер. Закройте ZUMREK и повторите попытку.";
constexpr const char* kDeleteFailed = "Закройте лаунчер и повторите удаление.";

}  // namespace

Result<void> uninstall_launcher(std::string_view folder) {
  auto opened = open_safe_dir(folder, false);
  if (!opened) return std::unexpected(opened.error());
  if (!*opened) return {};
  HeldFolder held = std::move(**opened);

  auto first = read_install_marker(folder);
  if (!first) return std::unexpected(first.error());
  if (*first == InstallMarker::Absent) return fail(kNotOurs);
  os::fault::point("uninstall_launcher.before_lock");

  auto lock = take_install_lock(folder);
  if (!lock) return std::unexpected(lock.error());

  auto second = read_install_marker(folder);
  if (!second) return std::unexpected(second.error());
  if (*second == InstallMarker::Absent) return fail(kStateChanged);
  // The caller holds launcher.lock: with this lock too, a temporary file here is a killed run's,
  // and it would keep the folder from going.
  remove_leftover_temp_files(folder);

  auto third = read_install_marker(folder);
  if (!third) return std::unexpected(third.error());
  if (*third == InstallMarker::RestorePending) {
    if (auto restored = restore_old_launcher(folder); !restored) return fail(kRestoreFailed, std::move(restored.error()));
  } else {
    const std::string exe = os::path_join(folder, kLauncherName);
    auto present = check_file_slot(exe);
    if (!present) return std::unexpected(present.error());
    if (*present) {
      if (auto deleted = os::delete_file(exe); !deleted) return fail(kDeleteFailed, deleted.error());
    }
  }

  // Zumrek.exe is gone or restored: the marker goes last, so a failure before here can be repeated.
  if (auto deleted = os::delete_file(os::path_join(folder, kMarkerName)); !deleted) return fail(deleted.error());

  (void)lock->close();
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
