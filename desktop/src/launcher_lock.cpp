/*
 * Gives an install or a removal its exclusive hold on the lock file beside the settings, turning
 * each failure into a fixed text for the user, and joins the warnings such a run collects.
 */
#include "launcher_lock.h"

#include "zumrek/core/base/files.h"
#include "zumrek/os/path.h"

namespace zumrek::desktop {

TextResult<os::Handle> acquire_launcher_lock(std::string_view settings_file) {
  auto folder = os::path_parent(settings_file);
  if (!folder || folder->empty()) return std::unexpected(std::string(kNoSettingsFolderText));
  if (auto made = create_folders(*folder); !made) return std::unexpected(std::string(kSettingsFolderDeniedText));

  // OPEN_ALWAYS creates the file on first use and reopens it later. Full sharing lets a second
  // process open it too, so a conflict shows up at the lock below.
  auto file = os::create_file(os::path_join(*folder, kLauncherLockName), os::GENERIC_WRITE,
                              os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE, os::OPEN_ALWAYS, 0);
  if (!file) return std::unexpected(std::string(kSettingsFolderDeniedText));

  if (auto locked = os::lock_file(*file); !locked) {
    // The handle closes on return, before the answer.
    if (locked.error().code == os::ERROR_LOCK_VIOLATION) return std::unexpected(std::string(kLauncherRunningText));
    return std::unexpected(std::string(kLockCheckFailedText));
  }
  return std::move(*file);
}

std::string Warnings::joined() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // The break goes before each line but the first: "a" and "b" give "a\nb".
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

}  // namespace zumrek::desktop
