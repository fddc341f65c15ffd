#include "install.h"

#include <optional>
#include <string>

#include "hex.h"
#include "install_dir.h"
#include "migration.h"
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

}  // namespace

Result<void> install_launcher(std::string_view folder, std::span<const std::uint8_t> image) {
  // Declared so that on any return the image's temporary file and read handle go first, then
  // the lock, then the held folder.
  if (image.empty()) return fail(kNoImage);
  const ExpectedLauncher expected{image.size(), sha256_hex(image)};

  auto opened = open_safe_dir(folder, true);
  if (!opened) return std::unexpected(opened.error());
  HeldFolder held = std::move(**opened);

  auto m1 = read_install_marker(folder);
  if (!m1) return std::unexpected(m1.error());

  bool empty = false;
  bool old_install = false;
  if (*m1 == InstallMarker::Absent) {
    // Only the first entry is looked at: what the rest are, or are called, does not matter.
    // What a killed run of this program left (its lock, a temporary file) is no entry.
    auto is_empty =
        os::directory_is_empty(folder, [folder](std::string_view name) { return is_leftover_entry(folder, name); });
    if (!is_empty) return fail(is_empty.error());
    if (*is_empty) {
      empty = true;
    } else {
      // Any entry at all: only a receipt the takeover accepts lets the folder be used, and then
      // whatever else is in it stays.
      auto same = check_old_receipt(folder, expected);
      if (!same) return fail(kFolderTaken, std::move(same.error()));
      old_install = !*same;
    }
  }
  os::fault::point("install_launcher.before_lock");

  auto lock = take_install_lock(folder);
  if (!lock) return std::unexpected(lock.error());
  // The caller holds launcher.lock: with this lock too, a temporary file here is a killed run's.
  remove_leftover_temp_files(folder);

  auto m2 = read_install_marker(folder);
  if (!m2) return std::unexpected(m2.error());
  if ((*m1 == InstallMarker::Absent) != (*m2 == InstallMarker::Absent)) return fail(kStateChanged);

  const std::string exe = os::path_join(folder, kLauncherName);
  auto present = check_file_slot(exe);
  if (!present) return std::unexpected(present.error());
  const bool launcher_present = *present;
  if (*m1 == InstallMarker::Absent && empty && launcher_present) return fail(kOtherInstall);

  auto temp = write_verified_temp(folder, image);
  if (!temp) return fail(kWriteFailed, std::move(temp.error()));

  if (launcher_present) {
    if (auto installed = read_exe_version(exe)) {
      auto offered = read_exe_version(temp->path.path());
      if (!offered) return fail(kNoNewVersion);
      if (*offered < *installed) return fail(kNewerInstalled);
    }
  }

  // A removal killed after it put the older launcher back, before it deleted the marker, leaves
  // the marker's promise without a backup: keep one before the update replaces that launcher.
  if (*m1 == InstallMarker::RestorePending && launcher_present) {
    auto backup = check_file_slot(os::path_join(folder, kOldLauncherBackupName));
    if (!backup) return std::unexpected(backup.error());
    if (!*backup) {
      auto older = file_matches(exe, OLD_LAUNCHER_SIZE, OLD_LAUNCHER_SHA256);
      if (!older) return std::unexpected(older.error());
      if (*older) {
        if (auto backed_up = backup_old_launcher(folder); !backed_up) return std::unexpected(backed_up.error());
      }
    }
  }

  bool marker_written = false;
  const std::string marker = os::path_join(folder, kMarkerName);
  if (*m1 == InstallMarker::Absent) {
    std::string_view content = kMarkerInstalled;
    if (!empty && old_install) {
      if (auto backed_up = backup_old_launcher(folder); !backed_up) return std::unexpected(backed_up.error());
      content = kMarkerRestorePending;
    }
    auto marker_temp = write_verified_temp(folder, bytes_of(content));
    if (!marker_temp) return std::unexpected(marker_temp.error());
    // Never over a marker that appeared in the meantime.
    auto placed = persist_new(std::move(marker_temp->path), marker);
    (void)marker_temp->handle.close();
    if (!placed) return std::unexpected(std::move(placed.error().error));
    marker_written = true;
  }

  auto put = launcher_present ? persist_over(std::move(temp->path), exe) : persist_new(std::move(temp->path), exe);
  if (!put) {
    if (marker_written) {
      if (auto removed = os::delete_file(marker); !removed) return fail(kRollbackFailed, removed.error());
    }
    return fail(kPlaceFailed, std::move(put.error().error));
  }

  (void)temp->handle.close();
  (void)lock->close();
  held.close();
  return {};
}

}  // namespace zumrek
