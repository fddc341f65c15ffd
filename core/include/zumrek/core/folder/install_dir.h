#pragma once
// Installation folder primitives: every change inside an installation folder, and every check
// of a folder the program reads from, goes through these. Folders are opened root first without
// links and held while an operation lasts, files are replaced only by verified temporary files,
// and one installer at a time holds a folder's lock. Nothing here keeps state between calls.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/core/base/error.h"
#include "zumrek/core/base/temp_file.h"
#include "zumrek/os/file.h"
#include "zumrek/os/path.h"

namespace zumrek {

inline constexpr std::string_view kMarkerName = ".zumrek-desktop";
inline constexpr std::string_view kInstallLockName = ".zumrek-install.lock";
inline constexpr std::string_view kLauncherName = "Zumrek.exe";

// The four parts of an executable's file version, compared part by part.
struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
  std::uint16_t revision = 0;
  auto operator<=>(const FileVersion&) const = default;
};

// The held handles of a safely opened folder: the root first, then each ancestor going down,
// the folder itself last. Each reads attributes only. While they are held, every path below
// them is resolved from them (see os/file.h), so none of them can be swapped under an
// operation. Dropping the value closes them, the folder itself first.
class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder() { close(); }
  HeldFolder(HeldFolder&&) noexcept = default;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  std::size_t size() const { return levels_.size(); }
  const os::HeldDirectory& level(std::size_t i) const { return levels_[i]; }
  // The Windows paths of the levels, root first.
  std::vector<std::string> paths() const;
  // Closes the folder's own handle, before the others (to remove the folder itself).
  void close_folder();
  // Closes every handle, the deepest first.
  void close();

  void push(os::HeldDirectory level) { levels_.push_back(std::move(level)); }

 private:
  std::vector<os::HeldDirectory> levels_;
};

enum class InstallMarker { Installed, RestorePending, Absent };

// The exact contents of the marker file.
inline constexpr std::string_view kMarkerInstalled = "ZUMREK Desktop\n1\nZumrek.exe\n";
inline constexpr std::string_view kMarkerRestorePending = "ZUMREK Desktop\n1\nZumrek.exe\nrestore 1.0.75\n";

// A temporary file in the target folder whose content was read back and checked. The handle
// reads and shares read and delete, not write; keep it open until the rename is done.
struct VerifiedTemp {
  TempPath path;
  os::Handle handle;
};

// Opens `path` and all its ancestors as real directories, root first, refusing links anywhere.
// With `create`, missing folders are created one level at a time. Absent only without `create`,
// when a folder on the path does not exist (nothing then stays open).
Result<std::optional<HeldFolder>> open_safe_dir(std::string_view path, bool create);

// True for a plain file at `path`, false for a free name; a folder or link there is an error.
Result<bool> check_file_slot(std::string_view path);

// The state of the folder's marker file.
Result<InstallMarker> read_install_marker(std::string_view folder);

// The folder lock: the open handle, whose close ends the lock and deletes its file.
Result<os::Handle> take_install_lock(std::string_view folder);

// Whether the entry `name` of `folder` is its folder lock after the lock's holder died (Windows
// deletes the file then).
bool is_abandoned_install_lock(std::string_view folder, std::string_view name);

// Whether the entry `name` of the installation folder `folder` is only what a killed install or
// removal of this program left there: the folder lock after its holder died (Windows deletes it
// then), or a temporary file that this program made (a plain file of its name form that carries
// the temporary attribute). Neither counts as an entry when the folder is judged.
bool is_leftover_entry(std::string_view folder, std::string_view name);

// Deletes the temporary files this program made from the installation folder `folder`. Only
// while the caller holds launcher.lock and the folder's lock: then neither the launcher nor
// another installer can be writing one, and each is what a killed run left. Best effort: one
// that cannot be deleted stays, as does every other entry, a file of the same name form without
// the temporary attribute among them.
void remove_leftover_temp_files(std::string_view folder);

// Writes `bytes` to a new temporary file in `folder`, flushes it, re-opens it and checks size and
// SHA-256. On any failure no temporary file stays behind.
Result<VerifiedTemp> write_verified_temp(std::string_view folder, std::span<const std::uint8_t> bytes);

// Renames a temporary file to `target` without replacing (persist_new) or replacing an existing
// file (persist_over). On failure the temporary path comes back with the error.
os::Expected<void, PersistError> persist_new(TempPath temp, std::string_view target);
os::Expected<void, PersistError> persist_over(TempPath temp, std::string_view target);

// The file version of the executable's version resource, or nothing.
[[nodiscard]] std::optional<FileVersion> read_exe_version(std::string_view path);

// Whether `folder` holds this program's installation with a launcher file. Never fails.
bool is_launcher_installed(std::string_view folder);
// Whether the folder's marker says the older launcher is to be put back. Never fails.
bool has_pending_restore(std::string_view folder);

// Whether `path` is acceptable as the folder of an installation or of the launcher: a plain
// drive-letter path of ordinary names. Looks at the text only.
bool is_valid_install_path(std::string_view path);

}  // namespace zumrek
