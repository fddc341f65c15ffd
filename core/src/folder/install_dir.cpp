/*
 * Opens an install folder level by level without passing through links, and does the file work
 * inside it: marker, lock, temporary files and their read-back. `open_safe_dir` returns a
 * `HeldFolder` that keeps every level from the root down; the status queries hold one while they
 * look at the files in it. Files that must be plain are opened with the reparse-point flag, so a
 * link is seen as a link. The clean-up and status functions turn failures into a plain "no" or
 * skip them, while the others return an error.
 */
#include "zumrek/core/folder/install_dir.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/version_info.h"

namespace zumrek {
namespace {

constexpr const char* kBadPath = "Недопустимый путь установки.";
constexpr const char* kFolderBusy = "Папка недоступна или занята другой установкой.";
constexpr const char* kThroughLink = "Путь установки проходит через ссылку или точку подключения.";
constexpr const char* kSlotTaken = "Вместо файла установщика найдена папка или ссылка.";
constexpr const char* kUnknownMarker = "Неизвестный формат установки ZUMREK.";
constexpr const char* kLockTaken = "Папка занята. Закройте другие окна установщика и повторите.";
constexpr const char* kBadTemp = "Недопустимый временный файл.";
constexpr const char* kBadWrite = "Файл записан с ошибкой. Проверьте диск.";

// Backup semantics is what allows a directory to be opened at all. The reparse-point flag opens a
// link itself and not its target, which lets the attribute check in `open_safe_dir` notice it.
constexpr std::uint32_t kDirFlags = os::FILE_FLAG_BACKUP_SEMANTICS | os::FILE_FLAG_OPEN_REPARSE_POINT;

os::SysResult<os::Handle> open_level(const std::string& path) {
  return os::create_file(path, os::FILE_READ_ATTRIBUTES, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_EXISTING,
                         kDirFlags);
}

// Absolute in the sense of open_safe_dir, ending in a name, without "..".
bool acceptable_folder_text(std::string_view path) {
  if (!os::path_is_absolute(path) || !os::path_file_name(path)) return false;
  auto comps = os::path_components(path);
  return std::none_of(comps.begin(), comps.end(),
                      [](const os::Component& c) { return c.kind == os::ComponentKind::ParentDir; });
}

// Windows drops trailing spaces and dots from a name, so "Games." would end up as "Games"; such
// names are refused, and so are empty ones.
bool is_ordinary_name(std::string_view name) {
  if (name.empty() || name.back() == ' ' || name.back() == '.') return false;
  // U8_NEXT works with signed 32-bit offsets, so a longer name has to go before the cast below.
  if (name.size() > 0x7fffffff) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto n = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // Ill-formed UTF-8 (where an unpaired surrogate would show) is no valid name.
    if (c < 0 || is_control_code_point(c)) return false;
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '%':
      case '*':
      case '?':
      case '|':
      case '"': return false;
      default: break;
    }
  }
  return true;
}

}  // namespace

// Closes its own levels through `close` first, which fixes their order. Without the self-check,
// assigning an object to itself would close the levels it should keep.
HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    close();
    levels_ = std::move(other.levels_);
  }
  return *this;
}

std::vector<std::string> HeldFolder::paths() const {
  std::vector<std::string> out;
  for (const auto& l : levels_) out.push_back(l.path());
  return out;
}

// Drops only the deepest level, the folder itself; its ancestors stay held.
void HeldFolder::close_folder() {
  if (!levels_.empty()) levels_.pop_back();
}

// Levels were pushed from the root down, so popping from the back releases a folder before its
// parent. Clearing the vector in one go would promise no such order.
void HeldFolder::close() {
  while (!levels_.empty()) levels_.pop_back();
}

// For `C:\Games\Z` the levels are `C:\`, `C:\Games` and `C:\Games\Z`, each opened, checked and
// held before the next is touched. An empty optional means a level is missing and `create` is
// false. Folders created before a later failure are not removed here.
Result<std::optional<HeldFolder>> open_safe_dir(std::string_view path, bool create) {
  if (!acceptable_folder_text(path)) return fail(kBadPath);
  std::vector<std::string> entries = os::ancestor_paths(path);
  std::reverse(entries.begin(), entries.end());

  HeldFolder held;  // closes whatever was opened when a failure returns early
  for (const std::string& entry : entries) {
    // A path that is not absolute would resolve against the current directory, so it is passed
    // over.
    if (!os::path_is_absolute(entry)) continue;
    auto h = open_level(entry);
    if (!h) {
      if (!is_not_found(h.error())) return fail(kFolderBusy, h.error());
      if (!create) return std::optional<HeldFolder>();
      ZUMREK_TRY_SYS(os::create_directory(entry));
      // The new folder is opened like an existing one, so that it passes the same attribute check
      // below.
      h = open_level(entry);
      if (!h) return fail(h.error());
    }
    auto info = ZUMREK_TRY_SYS(os::file_information(*h));
    // Exactly the directory bit must be left of the two. A plain file leaves 0 and a junction
    // leaves both, 0x410 against the wanted 0x10, so each is refused.
    if ((info.attributes & (os::FILE_ATTRIBUTE_DIRECTORY | os::FILE_ATTRIBUTE_REPARSE_POINT)) !=
        os::FILE_ATTRIBUTE_DIRECTORY)
      return fail(kThroughLink);
    auto level = ZUMREK_TRY_SYS(os::HeldDirectory::hold(entry, std::move(*h)));
    held.push(std::move(level));
  }
  return std::optional<HeldFolder>(std::move(held));
}

// Keeps three cases apart: false for a free name, true for a plain file, and an error for a folder
// or link, so that a caller cannot take the last for an absent file.
Result<bool> check_file_slot(std::string_view path) {
  auto attrs = os::file_attributes(path);
  if (!attrs) {
    if (is_not_found(attrs.error())) return false;
    return fail(attrs.error());
  }
  if (*attrs & (os::FILE_ATTRIBUTE_DIRECTORY | os::FILE_ATTRIBUTE_REPARSE_POINT)) return fail(kSlotTaken);
  return true;
}

Result<InstallMarker> read_install_marker(std::string_view folder) {
  const std::string marker = os::path_join(folder, kMarkerName);
  auto present = ZUMREK_TRY(check_file_slot(marker));
  if (!present) return InstallMarker::Absent;

  // The flag keeps this open from following a link that took the name after the check above.
  auto h = os::create_file(marker, os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE,
                           os::OPEN_EXISTING, os::FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) return fail(h.error());
  // One byte more than the longer content: anything longer is then unknown, whatever it begins with.
  std::array<std::uint8_t, 44> buf{};
  std::size_t got = 0;
  // One read may return less than was asked for, so reading goes on until the buffer is full or
  // the file ends.
  while (got < buf.size()) {
    auto n = ZUMREK_TRY_SYS(os::read_file(*h, std::span(buf).subspan(got)));
    if (n == 0) break;
    got += n;
  }
  (void)h->close();
  std::string_view content(reinterpret_cast<const char*>(buf.data()), got);
  if (content == kMarkerInstalled) return InstallMarker::Installed;
  if (content == kMarkerRestorePending) return InstallMarker::RestorePending;
  return fail(kUnknownMarker);
}

// Creating the file is the test itself: CREATE_NEW fails when the name exists, so there is no gap
// between looking and taking. The system deletes the file when the handle closes, also at the end
// of the process, so the caller must keep the handle for as long as it needs the lock.
Result<os::Handle> take_install_lock(std::string_view folder) {
  auto h = os::create_file(os::path_join(folder, kInstallLockName), os::GENERIC_WRITE, 0, os::CREATE_NEW,
                           os::FILE_FLAG_DELETE_ON_CLOSE | os::FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) return fail(kLockTaken, h.error());
  return std::move(*h);
}

// ---- what a killed run left ----

namespace {

// The temporary file at `path`, opened for deletion, when it is one this program made: a plain
// file (a data open refuses a FIFO or a device, and a link or folder shows in its attributes)
// that carries the temporary attribute it was created with. A file of the same form without it
// is another program's, or the user's.
std::optional<os::Handle> open_leftover_temp(const std::string& path) {
  auto h = os::create_file(path, os::GENERIC_READ | os::DELETE,
                           os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE, os::OPEN_EXISTING,
                           os::FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) return std::nullopt;
  auto info = os::file_information(*h);
  // A file whose attributes cannot be read counts as not ours and is left in place.
  if (!info || (info->attributes & (os::FILE_ATTRIBUTE_DIRECTORY | os::FILE_ATTRIBUTE_REPARSE_POINT)) ||
      !(info->attributes & os::FILE_ATTRIBUTE_TEMPORARY))
    return std::nullopt;
  return std::move(*h);
}

}  // namespace

bool is_abandoned_install_lock(std::string_view folder, std::string_view name) {
  return name == kInstallLockName && os::is_abandoned_lock(os::path_join(folder, name));
}

// Only asks and deletes nothing: the handle of the temporary file closes again within the
// expression. A file that someone holds open without delete sharing cannot be opened this way and
// so is no leftover.
bool is_leftover_entry(std::string_view folder, std::string_view name) {
  return is_abandoned_install_lock(folder, name) ||
         (is_temp_file_name(name) && open_leftover_temp(os::path_join(folder, name)).has_value());
}

// Works as far as it can: an unreadable folder or a file that refuses deletion is passed over
// without an error.
void remove_leftover_temp_files(std::string_view folder) {
  // A name no Windows name can carry is no temporary file of ours; the rest are still looked at.
  auto entries = os::list_directory(folder, os::UnwritableNames::PassOver);
  if (!entries) return;
  for (const os::DirEntry& entry : *entries) {
    if (!is_temp_file_name(entry.name)) continue;
    // By its handle: only the very file that was checked goes.
    if (auto temp = open_leftover_temp(os::path_join(folder, entry.name))) (void)os::delete_by_handle(*temp);
  }
}

// Returns the file together with the handle it was checked through. That handle shares reading and
// deletion but not writing, so the reopening fails while a writer still has the file open, and no
// writer can open it as long as the handle lives.
Result<VerifiedTemp> write_verified_temp(std::string_view folder, std::span<const std::uint8_t> bytes) {
  auto written = ZUMREK_TRY(write_temp_file(folder, bytes));
  // From here on, every early return drops `temp`, which deletes the file.
  TempPath temp = std::move(written);
  os::fault::point("write_verified_temp.before_reopen");

  auto reader = os::create_file(temp.path(), os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_DELETE,
                                os::OPEN_EXISTING, os::FILE_FLAG_OPEN_REPARSE_POINT);
  if (!reader) return fail(reader.error());
  auto info = ZUMREK_TRY_SYS(os::file_information(*reader));
  if (info.size != bytes.size() || (info.attributes & os::FILE_ATTRIBUTE_REPARSE_POINT)) return fail(kBadTemp);

  // Read no more than one byte past the expected size: a file that grew then fails the digest.
  Sha256 read_back;
  std::vector<std::uint8_t> buf(std::min<std::size_t>(bytes.size() + 1, 128 * 1024));
  std::uint64_t total = 0;
  // With 10 bytes expected the buffer holds 11. A good file gives 10, then a request for 1 more
  // returns 0. A file that grew gives 11, which ends the loop and fails the comparison of `total`.
  while (total <= bytes.size()) {
    std::size_t want = std::min<std::uint64_t>(buf.size(), bytes.size() + 1 - total);
    auto n = ZUMREK_TRY_SYS(os::read_file(*reader, std::span(buf).first(want)));
    if (n == 0) break;
    read_back.update(std::span(buf).first(n));
    total += n;
  }
  if (total != bytes.size() || read_back.finish() != sha256(bytes)) return fail(kBadWrite);
  return VerifiedTemp{std::move(temp), std::move(*reader)};
}

os::Expected<void, PersistError> persist_new(TempPath temp, std::string_view target) {
  return persist(std::move(temp), target, false);
}

os::Expected<void, PersistError> persist_over(TempPath temp, std::string_view target) {
  return persist(std::move(temp), target, true);
}

// Opened without the reparse-point flag, so a link is followed here. A missing file and one
// without version information both give none.
std::optional<FileVersion> read_exe_version(std::string_view path) {
  auto h = os::create_file(path, os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_EXISTING, 0);
  if (!h) return std::nullopt;
  auto info = os::read_version_info_fd(h->fd());
  if (!info) return std::nullopt;
  const os::VersionQuad& v = info->file_version;
  return FileVersion{v.major, v.minor, v.build, v.revision};
}

// ---- status queries ----

bool is_launcher_installed(std::string_view folder) {
  // `held` lives until the function returns, so the marker and the launcher are looked up while
  // the checked folder is still held. A marker with a pending restore counts as installed too.
  auto held = open_safe_dir(folder, false);
  if (!held || !*held) return false;
  auto marker = read_install_marker(folder);
  if (!marker || *marker == InstallMarker::Absent) return false;
  auto launcher = check_file_slot(os::path_join(folder, kLauncherName));
  return launcher && *launcher;
}

bool has_pending_restore(std::string_view folder) {
  auto held = open_safe_dir(folder, false);
  if (!held || !*held) return false;
  auto marker = read_install_marker(folder);
  // A marker that cannot be read or has unknown content counts as no pending restore.
  return marker && *marker == InstallMarker::RestorePending;
}

// Judges the text alone and touches no disk. It is stricter than `open_safe_dir`: the prefix must
// be a plain drive, so `\\server\share\X` and `\\?\C:\X` fail, and every name must be ordinary, so
// `C:\100%` fails as well.
bool is_valid_install_path(std::string_view path) {
  auto prefix = os::path_prefix(path);
  if (!prefix || prefix->kind != os::PrefixKind::Disk || !os::path_is_absolute(path)) return false;
  if (!os::path_file_name(path)) return false;
  for (const os::Component& c : os::path_components(path)) {
    switch (c.kind) {
      case os::ComponentKind::Prefix:
      case os::ComponentKind::RootDir:
      case os::ComponentKind::CurDir: break;
      case os::ComponentKind::ParentDir: return false;
      case os::ComponentKind::Normal:
        if (!is_ordinary_name(c.text)) return false;
        break;
    }
  }
  return true;
}

}  // namespace zumrek
