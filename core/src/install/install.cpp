#include "zumrek/core/install/install.h"

#include <optional>
#include <string>

#include "zumrek/core/base/hex.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/install/migration.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/file.h"
#include "zumrek/os/path.h"

namespace zumrek {
namespace {

constexpr const char* kNoImage = "Лаунчер не получен.";
constexpr const char* kFolderTaken = "Папка занята другой установкой или содержит посторонние файлы.";
constexpr const char* kStateChanged = "Состояние установки изменилось. Повторите попытку.";
constexpr const char* kOtherInstall = "Папка занята другой установкой.";
constexpr const char* kWriteFailed = "Не удалось записать лаунчер.";
constexpr const char* kNoNewVersion = "Не удалось определить версию обновления.";
constexpr const char* kNewerInstalled = "Уже установлена более новая версия ZUMREK.";
constexpr const char* kRollbackFailed = "Не удалось откатить маркер установки.";
constexpr const char* kPlaceFailed = "Не удалось установить файл. Закройте лаунчер и повторите.";

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// What a folder without our marker holds before the lock.
struct UnmarkedFolder {
  bool empty = false;
  bool takeover = false;  // the older launcher, whose receipt the takeover accepts
};

Result<UnmarkedFolder> judge_unmarked_folder(std::string_view folder, const ExpectedLauncher& expected) {
  // Only the first entry is looked at: what the rest are, or are called, does not matter.
  // What a killed run of this program left (its lock, a temporary file) is no entry.
  const bool empty = ZUMREK_TRY_SYS(
      os::directory_is_empty(folder, [folder](std::string_view name) { return is_leftover_entry(folder, name); }));
  if (empty) return UnmarkedFolder{.empty = true};
  // Any entry at all: only a receipt the takeover accepts lets the folder be used, and then
  // whatever else is in it stays.
  auto same = check_old_receipt(folder, expected);
  if (!same) return fail(kFolderTaken, std::move(same.error()));
  return UnmarkedFolder{.takeover = !*same};
}

// An update never goes back to an older version; an installed launcher without a version
// resource says nothing against it.
Result<void> check_not_older(std::string_view exe, std::string_view offered_image) {
  const auto installed = read_exe_version(exe);
  if (!installed) return {};
  const auto offered = read_exe_version(offered_image);
  if (!offered) return fail(kNoNewVersion);
  if (*offered < *installed) return fail(kNewerInstalled);
  return {};
}

// A removal killed after it put the older launcher back, before it deleted the marker, leaves
// the marker's promise without a backup: keep one before the update replaces that launcher.
Result<void> keep_missing_backup(std::string_view folder, std::string_view exe) {
  if (ZUMREK_TRY(check_file_slot(os::path_join(folder, kOldLauncherBackupName)))) return {};
  if (ZUMREK_TRY(file_matches(exe, OLD_LAUNCHER_SIZE, OLD_LAUNCHER_SHA256))) ZUMREK_TRY(backup_old_launcher(folder));
  return {};
}

// Never over a marker that appeared in the meantime.
Result<void> write_new_marker(std::string_view folder, std::string_view content) {
  auto marker_temp = ZUMREK_TRY(write_verified_temp(folder, bytes_of(content)));
  auto placed = persist_new(std::move(marker_temp.path), os::path_join(folder, kMarkerName));
  (void)marker_temp.handle.close();
  if (!placed) return std::unexpected(std::move(placed.error().error));
  return {};
}

}  // namespace

Result<void> install_launcher(std::string_view folder, std::span<const std::uint8_t> image) {
  if (image.empty()) return fail(kNoImage);
  const ExpectedLauncher expected{image.size(), sha256_hex(image)};

  // Declared so that on any return the image's temporary file and read handle go first, then
  // the lock, then the held folder.
  auto opened = open_safe_dir(folder, true);
  if (!opened) return std::unexpected(opened.error());
  HeldFolder held = std::move(**opened);  // made when missing, so always there

  const InstallMarker marker_before_lock = ZUMREK_TRY(read_install_marker(folder));
  const bool unmarked = marker_before_lock == InstallMarker::Absent;
  UnmarkedFolder before;
  if (unmarked) before = ZUMREK_TRY(judge_unmarked_folder(folder, expected));
  os::fault::point("install_launcher.before_lock");

  os::Handle lock = ZUMREK_TRY(take_install_lock(folder));
  // The caller holds launcher.lock: with this lock too, a temporary file here is a killed run's.
  remove_leftover_temp_files(folder);

  // Installed and RestorePending are one state here; only a marker that came or went is a change.
  const InstallMarker marker_under_lock = ZUMREK_TRY(read_install_marker(folder));
  if (unmarked != (marker_under_lock == InstallMarker::Absent)) return fail(kStateChanged);

  const std::string exe = os::path_join(folder, kLauncherName);
  const bool launcher_present = ZUMREK_TRY(check_file_slot(exe));
  if (unmarked && before.empty && launcher_present) return fail(kOtherInstall);

  auto temp = write_verified_temp(folder, image);
  if (!temp) return fail(kWriteFailed, std::move(temp.error()));
  if (launcher_present) ZUMREK_TRY(check_not_older(exe, temp->path.path()));
  if (marker_before_lock == InstallMarker::RestorePending && launcher_present)
    ZUMREK_TRY(keep_missing_backup(folder, exe));

  const std::string marker = os::path_join(folder, kMarkerName);
  if (unmarked) {
    if (before.takeover) ZUMREK_TRY(backup_old_launcher(folder));
    ZUMREK_TRY(write_new_marker(folder, before.takeover ? kMarkerRestorePending : kMarkerInstalled));
  }

  auto put = launcher_present ? persist_over(std::move(temp->path), exe) : persist_new(std::move(temp->path), exe);
  if (!put) {
    // The marker this install wrote goes with it.
    if (unmarked) {
      if (auto removed = os::delete_file(marker); !removed) return fail(kRollbackFailed, removed.error());
    }
    return fail(kPlaceFailed, std::move(put.error().error));
  }

  (void)temp->handle.close();
  (void)lock.close();
  held.close();
  return {};
}

}  // namespace zumrek
