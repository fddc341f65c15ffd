#pragma once
// Files and folders with Windows meaning: create_file with the Win32 access, share, disposition
// and flag bits, handles, attributes, moves, deletes, listings, flushes, byte-range locks, and
// folders held open while an operation lasts.
//
// What POSIX cannot give, and how this layer stays safe anyway:
// - Share modes are not enforced between processes: a handle opened here without write or
//   delete sharing does not stop another process from writing, renaming or deleting the file.
//   The two exclusions the program relies on are made real another way: the folder lock (a
//   CREATE_NEW, share-0, delete-on-close file) carries an open-file-description lock, and
//   launcher.lock is a byte-range lock (lock_file), which POSIX does enforce. Nothing else is
//   refused for being open elsewhere: a folder another program holds without sharing opens,
//   and a replacing move succeeds over a running program or a file open without delete
//   sharing, where Windows answers access-denied or sharing-violation.
// - An open directory does not stop a rename of it or of its ancestors, nor its replacement
//   by a link. So the layer keeps a table of the folders that are held open (HeldDirectory),
//   and every path below a held folder is resolved from the deepest held descriptor, one
//   component at a time, never following a link, and acted on with openat, mkdirat, renameat2
//   and unlinkat relative to it. A swapped ancestor then cannot redirect the operation: it
//   still lands in the folder that was checked and held, wherever that folder has been moved.
// - A delete-on-close file is unlinked by the holder itself when its handle closes, after
//   checking (fstat against fstatat) that the name still is its file; a holder that dies leaves
//   the file behind. The folder lock therefore holds an OFD lock on its file, and a later taker
//   that can lock a leftover file knows its holder is gone and replaces it. A file of that name
//   that another program left behind is replaced too (Windows would refuse it): no lock here
//   survives its holder.
// - The read-only attribute does not stop a delete (unlink looks at the folder, not the file).
// - FILE_ATTRIBUTE_TEMPORARY, given in the flags of a CREATE_NEW, is kept in an extended
//   attribute that the file has from before it gets its name (O_TMPFILE), as Windows gives it
//   at creation; file_information reports it, a move keeps it and set_file_attributes clears
//   it. Other dispositions ignore it, and a file system without extended attributes gets files
//   without it.
// A symbolic link stands for every kind of reparse point (junction, mount point, symlink).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/os/error.h"

namespace zumrek::os {

// Access rights.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr std::uint32_t DELETE = 0x00010000u;
inline constexpr std::uint32_t FILE_READ_DATA = 0x0001u;
inline constexpr std::uint32_t FILE_WRITE_DATA = 0x0002u;
inline constexpr std::uint32_t FILE_APPEND_DATA = 0x0004u;
inline constexpr std::uint32_t FILE_READ_ATTRIBUTES = 0x0080u;

// Share modes (recorded, not enforced between processes; see above).
inline constexpr std::uint32_t FILE_SHARE_READ = 0x1u;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 0x2u;
inline constexpr std::uint32_t FILE_SHARE_DELETE = 0x4u;

// Dispositions.
inline constexpr std::uint32_t CREATE_NEW = 1;
inline constexpr std::uint32_t CREATE_ALWAYS = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t OPEN_ALWAYS = 4;
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5;

// Flags.
inline constexpr std::uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
inline constexpr std::uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
inline constexpr std::uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;

// Attributes.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400u;

// move_file flags.
inline constexpr std::uint32_t MOVEFILE_REPLACE_EXISTING = 0x1u;

// An open file or folder: a file descriptor, closed (and, for delete-on-close, unlinked) when
// the handle goes. Move-only.
class Handle {
 public:
  Handle() = default;
  ~Handle();
  Handle(Handle&& other) noexcept;
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Closes now; a delete-on-close file is unlinked first if its name still is this file.
  SysResult<void> close();

  struct Parts;
  explicit Handle(Parts&& parts);

 private:
  void reset() noexcept;

  int fd_ = -1;
  bool can_read_ = false;
  bool can_write_ = false;
  bool delete_on_close_ = false;
  int dir_fd_ = -1;   // the folder holding the file, kept for delete by handle and on close
  std::string name_;  // its name in that folder

  friend struct HandleAccess;
};

// CreateFileW on this host. A data open of a link with FILE_FLAG_OPEN_REPARSE_POINT opens the
// link itself (attributes only; reads and writes on it are refused), as Windows does for a
// reparse point. A folder opens only with FILE_FLAG_BACKUP_SEMANTICS. A FIFO, socket or device
// (Windows has none in a folder) opens for its attributes only: opened for data, itself or
// behind a followed link, it is refused before the open with ERROR_CANT_ACCESS_FILE, so no read
// from it can wait or run without end. The handle is never inherited by started programs.
SysResult<Handle> create_file(std::string_view path, std::uint32_t access, std::uint32_t share,
                              std::uint32_t disposition, std::uint32_t flags);

struct FileInformation {
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::uint64_t volume = 0;   // st_dev
  std::uint64_t file_id = 0;  // st_ino
  std::uint32_t links = 0;
};

// GetFileInformationByHandle.
SysResult<FileInformation> file_information(const Handle& handle);
// GetFileAttributesW: the path itself, a link at its end not followed.
SysResult<std::uint32_t> file_attributes(std::string_view path);

// SetFileAttributesW on a file: FILE_ATTRIBUTE_READONLY (the file's write bits) and
// FILE_ATTRIBUTE_TEMPORARY (recorded as above) are set or cleared; the other bits have no place
// on this host and change nothing. A folder or a link (not followed) is left as it is.
SysResult<void> set_file_attributes(std::string_view path, std::uint32_t attributes);

// CreateDirectoryW (one level; an existing name is already-exists).
SysResult<void> create_directory(std::string_view path);
// RemoveDirectoryW (an empty folder, or a link to a folder, which is removed itself).
SysResult<void> remove_directory(std::string_view path);
// DeleteFileW; a read-only file is deleted too. A folder is access-denied.
SysResult<void> delete_file(std::string_view path);
// Deletes the file a handle opened with DELETE access (or delete-on-close) refers to, if its
// name still is that file; otherwise file-not-found.
SysResult<void> delete_by_handle(const Handle& handle);
// MoveFileExW. Without MOVEFILE_REPLACE_EXISTING an existing target is already-exists
// (renameat2 with RENAME_NOREPLACE, or link and unlink where the file system lacks it).
// Replacing a folder, or moving a folder onto an existing name, is access-denied.
SysResult<void> move_file(std::string_view from, std::string_view to, std::uint32_t flags);

struct DirEntry {
  std::string name;
  std::uint32_t attributes = 0;
};
// What a listing does with an entry whose host name no Windows name can carry (a "\" in it, or
// bytes that are not UTF-8): such a name cannot reach a caller, so the whole listing fails with
// ERROR_INVALID_NAME, or the entry is left out for a caller that passes over foreign names.
enum class UnwritableNames { Fail, PassOver };
// The entries of a folder (without "." and ".."), in the host's order.
SysResult<std::vector<DirEntry>> list_directory(std::string_view path,
                                                UnwritableNames unwritable = UnwritableNames::Fail);
// Whether a folder has no entry besides "." and "..", as FindFirstFileW and FindNextFileW tell
// it: only the first entry is read, whatever its name. A failure to open the listing is the
// error; a failure to read that first entry counts as an entry, since nothing shows the folder
// empty. With `pass_over`, an entry whose host name it accepts is passed over and the next one
// read instead.
SysResult<bool> directory_is_empty(std::string_view path,
                                   const std::function<bool(std::string_view name)>& pass_over = {});

// FlushFileBuffers.
SysResult<void> flush_file(const Handle& handle);
// ReadFile: up to buffer.size() bytes, 0 at the end of the file.
SysResult<std::size_t> read_file(const Handle& handle, std::span<std::uint8_t> buffer);
// WriteFile of every byte.
SysResult<void> write_file(const Handle& handle, std::span<const std::uint8_t> bytes);

// Whether `path` is a folder lock file (CREATE_NEW, share 0, delete-on-close) that outlived its
// holder: a plain file whose open-file-description lock nobody holds. Windows deletes such a
// file when its holder's process ends, so to a caller it is not there. A live lock, any other
// kind of entry, and every failure to tell give false.
bool is_abandoned_lock(std::string_view path);

// LockFileEx(LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY) over the whole file: an
// open-file-description lock, so it belongs to the handle, as on Windows, not to the process.
// A lock held through another handle is lock-violation. The handle needs write access.
SysResult<void> lock_file(const Handle& handle);

// A folder held open: while it lives, every path at or below `path()` is resolved from its
// descriptor (see the top of this header).
class HeldDirectory {
 public:
  // Registers `dir`, an open folder handle, as the folder of the Windows path `path`.
  static SysResult<HeldDirectory> hold(std::string_view path, Handle dir);

  HeldDirectory() = default;
  ~HeldDirectory();
  HeldDirectory(HeldDirectory&& other) noexcept;
  HeldDirectory& operator=(HeldDirectory&& other) noexcept;
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  const Handle& handle() const { return handle_; }
  const std::string& path() const { return path_; }
  // Stops holding and closes the handle.
  void release();

 private:
  Handle handle_;
  std::string path_;
  std::uint64_t id_ = 0;
};

}  // namespace zumrek::os
