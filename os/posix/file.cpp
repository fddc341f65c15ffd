#include "zumrek/os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "fault_seam.h"
#include "fd.h"
#include "resolve.h"
#include "utf8.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/path.h"

namespace zumrek::os {

struct Handle::Parts {
  UniqueFd fd;
  bool can_read = false;
  bool can_write = false;
  bool delete_on_close = false;
  UniqueFd dir;
  std::string name;
};

struct HandleAccess {
  static bool can_read(const Handle& h) { return h.can_read_; }
  static bool can_write(const Handle& h) { return h.can_write_; }
  static int dir(const Handle& h) { return h.dir_fd_; }
  static const std::string& name(const Handle& h) { return h.name_; }
};

namespace {

std::unexpected<SysError> errno_error(const std::string& what, int err = errno) {
  return std::unexpected(sys_error_from_errno(err, what));
}

// A failed open: a name that is taken is CreateFileW's ERROR_FILE_EXISTS, where other calls give
// ERROR_ALREADY_EXISTS.
std::unexpected<SysError> open_error(const std::string& what, int err = errno) {
  if (err == EEXIST) return std::unexpected(sys_error(ERROR_FILE_EXISTS, sys_error_from_errno(err, what).text));
  return errno_error(what, err);
}

std::uint32_t attributes_of(const struct stat& st) {
  std::uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISLNK(st.st_mode)) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// A regular file, a folder or a link itself: every entry a Win32 program can open. FIFOs,
// sockets and devices have no Windows counterpart in a folder.
bool is_file_or_folder(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}

std::unexpected<SysError> no_file_error(const std::string& what, const struct stat& st) {
  const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                                            : "no file";
  return std::unexpected(sys_error(ERROR_CANT_ACCESS_FILE, what + ": " + kind + ", not a file"));
}

// Whether `name` in `dir` still is the file open as `fd` (not followed if a link).
bool name_is_file(int dir, const std::string& name, int fd) {
  struct stat by_name, by_fd;
  if (::fstatat(dir, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (::fstat(fd, &by_fd) != 0) return false;
  return by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

int whole_file_lock(int fd, short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however the file grows
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

std::string random_suffix() {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[8];
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    for (auto& b : raw) b = static_cast<unsigned char>(::getpid() + (&b - raw));
  }
  std::string out;
  for (unsigned char b : raw) out += alphabet[b % 36];
  return out;
}

// A new empty file in `dir` that already carries an OFD write lock, not yet linked under any
// final name (O_TMPFILE), or linked under a scratch name where the file system lacks it.
struct LockedScratch {
  UniqueFd fd;
  std::string scratch;  // empty for O_TMPFILE
};

// A new file in `dir` without a name (O_TMPFILE), or -1 with errno; EOPNOTSUPP, EISDIR or EINVAL
// where the file system cannot make one.
int open_unnamed(int dir, int oflags) {
#ifdef ZUMREK_FAULT_SEAM
  if (int injected = fault::take_host(fault::HostCall::TmpFile)) {
    errno = injected;
    return -1;
  }
#endif
  return ::openat(dir, ".", O_TMPFILE | oflags, 0666);
}

bool lacks_unnamed_files(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

SysResult<LockedScratch> locked_scratch(int dir, const std::string& what) {
  LockedScratch out;
  int fd = open_unnamed(dir, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (!lacks_unnamed_files(errno)) return errno_error(what);
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      out.scratch = ".zumrek-lock-" + random_suffix();
      fd = ::openat(dir, out.scratch.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) return errno_error(what);
    }
    if (fd < 0) return errno_error(what, EEXIST);
  }
  out.fd.reset(fd);
  if (whole_file_lock(fd, F_WRLCK) != 0) {
    int err = errno;
    if (!out.scratch.empty()) ::unlinkat(dir, out.scratch.c_str(), 0);
    return errno_error(what, err);
  }
  return out;
}

// Gives the unnamed (O_TMPFILE) file `fd` the name `name` in `dir`; EEXIST when it is taken.
int link_unnamed(int dir, int fd, const std::string& name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Gives the locked scratch file the name `name`; EEXIST when the name is taken.
int link_scratch(int dir, LockedScratch& s, const std::string& name) {
  if (s.scratch.empty()) return link_unnamed(dir, s.fd.get(), name);
  int rc = ::linkat(dir, s.scratch.c_str(), dir, name.c_str(), 0);
  int err = errno;
  ::unlinkat(dir, s.scratch.c_str(), 0);
  s.scratch.clear();
  errno = err;
  return rc;
}

// When the lock file `name` exists: if nobody holds its lock, its holder is gone (or another
// program left it); it is removed so that the caller may try once more. True when removed.
bool remove_if_abandoned(int dir, const std::string& name) {
  int fd = ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  UniqueFd existing(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (whole_file_lock(fd, F_WRLCK) != 0) return false;  // a live holder
  if (!name_is_file(dir, name, fd)) return false;
  return ::unlinkat(dir, name.c_str(), 0) == 0;
}

// CREATE_NEW, share 0, delete-on-close: the folder lock. The file is locked before it gets its
// name, so a lock file that can be locked has no live holder.
SysResult<UniqueFd> create_lock_file(int dir, const std::string& name, const std::string& what) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto scratch = ZUMREK_TRY(locked_scratch(dir, what));
    if (link_scratch(dir, scratch, name) == 0) return std::move(scratch.fd);
    const int err = errno;
    if (err != EEXIST || attempt != 0 || !remove_if_abandoned(dir, name)) return open_error(what, err);
  }
  return open_error(what, EEXIST);
}

// The attributes POSIX has no bit for, kept in an extended attribute of the file: four bytes,
// little-endian.
constexpr const char* kAttributesXattr = "user.zumrek.attributes";
constexpr std::uint32_t kRecordedAttributes = FILE_ATTRIBUTE_TEMPORARY;

// Records `attributes` (of kRecordedAttributes) on the open file, or removes the record when
// there are none; 0, or the errno of the failure. A file system without extended attributes
// keeps none, which is no failure.
int record_attributes(int fd, std::uint32_t attributes) {
  int rc;
  if (attributes) {
    const unsigned char value[4] = {static_cast<unsigned char>(attributes), static_cast<unsigned char>(attributes >> 8),
                                    static_cast<unsigned char>(attributes >> 16),
                                    static_cast<unsigned char>(attributes >> 24)};
    rc = ::fsetxattr(fd, kAttributesXattr, value, sizeof value, 0);
  } else {
    rc = ::fremovexattr(fd, kAttributesXattr);
    if (rc != 0 && errno == ENODATA) rc = 0;
  }
  return rc == 0 || errno == ENOTSUP ? 0 : errno;
}

// CREATE_NEW of a file that carries recorded attributes. It is made unnamed (O_TMPFILE), given
// them, then linked under its name, so that the name never shows without them. Where the file
// system lacks O_TMPFILE it is made under its name and given them at once; where it keeps no
// extended attributes it is made without them.
SysResult<UniqueFd> create_with_attributes(int dir, const std::string& name, int oflags, std::uint32_t attributes,
                                           const std::string& what) {
  UniqueFd fd(open_unnamed(dir, oflags));
  if (fd.valid()) {
    if (int err = record_attributes(fd.get(), attributes)) return errno_error(what, err);
    if (link_unnamed(dir, fd.get(), name) != 0) return open_error(what);
    return fd;
  }
  if (!lacks_unnamed_files(errno)) return errno_error(what);
  fd.reset(::openat(dir, name.c_str(), oflags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
  if (!fd.valid()) return open_error(what);
  if (int err = record_attributes(fd.get(), attributes)) {
    ::unlinkat(dir, name.c_str(), 0);
    return errno_error(what, err);
  }
  return fd;
}

// The recorded attributes of an open regular file; none where nothing was recorded.
std::uint32_t recorded_attributes(int fd) {
  unsigned char value[4];
  ssize_t n = ::fgetxattr(fd, kAttributesXattr, value, sizeof value);
  if (n < 0 && errno == EBADF) {
    // A handle opened for its attributes only (O_PATH): through the file it stands for.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    n = ::getxattr(proc.c_str(), kAttributesXattr, value, sizeof value);
  }
  if (n != sizeof value) return 0;
  const std::uint32_t bits = value[0] | (value[1] << 8) | (value[2] << 16) | (std::uint32_t(value[3]) << 24);
  return bits & kRecordedAttributes;
}

constexpr std::uint32_t kReadBits = GENERIC_READ | FILE_READ_DATA;
constexpr std::uint32_t kWriteBits = GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA;

}  // namespace

// ---- Handle ----

Handle::Handle(Parts&& p)
    : fd_(p.fd.release()),
      can_read_(p.can_read),
      can_write_(p.can_write),
      delete_on_close_(p.delete_on_close),
      dir_fd_(p.dir.release()),
      name_(std::move(p.name)) {}

Handle::~Handle() { (void)close(); }

Handle::Handle(Handle&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      can_read_(o.can_read_),
      can_write_(o.can_write_),
      delete_on_close_(std::exchange(o.delete_on_close_, false)),
      dir_fd_(std::exchange(o.dir_fd_, -1)),
      name_(std::move(o.name_)) {}

Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    (void)close();
    fd_ = std::exchange(o.fd_, -1);
    can_read_ = o.can_read_;
    can_write_ = o.can_write_;
    delete_on_close_ = std::exchange(o.delete_on_close_, false);
    dir_fd_ = std::exchange(o.dir_fd_, -1);
    name_ = std::move(o.name_);
  }
  return *this;
}

void Handle::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
  fd_ = -1;
  dir_fd_ = -1;
  delete_on_close_ = false;
  name_.clear();
}

SysResult<void> Handle::close() {
  SysResult<void> result;
  if (fd_ >= 0 && delete_on_close_ && dir_fd_ >= 0) {
#ifdef ZUMREK_FAULT_SEAM
    // Counted, so that a test can stop the process just before a lock file goes; never failed.
    (void)fault::take(fault::Call::Close);
#endif
    // Unlink before the close, so that the name never outlives the lock it stood for.
    if (name_is_file(dir_fd_, name_, fd_)) {
      struct stat st;
      bool dir = ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode);
      if (::unlinkat(dir_fd_, name_.c_str(), dir ? AT_REMOVEDIR : 0) != 0)
        result = errno_error("delete on close " + name_);
    }
  }
  reset();
  return result;
}

// ---- create_file ----

namespace {

// The open(2) creation flags of a Windows disposition.
SysResult<int> creation_flags(std::uint32_t disposition, bool want_write, const std::string& what) {
  switch (disposition) {
    case CREATE_NEW: return O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return 0;
    case OPEN_ALWAYS: return O_CREAT;
    case TRUNCATE_EXISTING:
      if (!want_write)
        return std::unexpected(sys_error(ERROR_INVALID_PARAMETER, what + ": truncation needs write access"));
      return O_TRUNC;
    default: return std::unexpected(sys_error(ERROR_INVALID_PARAMETER, what + ": unknown disposition"));
  }
}

// Opens `name` in `dir` with `oflags` for its data. A FIFO, socket or device is no file to
// Windows: refused before it is opened, so that no peer sees an open and no read waits or runs
// without end. A link opened as itself gives a descriptor for its attributes only, as a reparse
// point opened with data access does; `data` then says so.
SysResult<UniqueFd> open_for_data(int dir, const std::string& name, int oflags, bool as_itself, bool& data,
                                  const std::string& what) {
  struct stat before;
  if (::fstatat(dir, name.c_str(), &before, as_itself ? AT_SYMLINK_NOFOLLOW : 0) == 0 && !is_file_or_folder(before))
    return no_file_error(what, before);
  // O_NONBLOCK (cleared again below) keeps an open that lost a race with a swap to a FIFO or
  // device from waiting for a peer; the check after the open then refuses it.
  UniqueFd fd(::openat(dir, name.c_str(), oflags | O_NONBLOCK, 0666));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ELOOP && as_itself) {
      fd.reset(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!fd.valid()) return errno_error(what);
      data = false;
      return fd;
    }
    return open_error(what, err);
  }
  struct stat opened;
  if (::fstat(fd.get(), &opened) == 0 && !is_file_or_folder(opened)) return no_file_error(what, opened);
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return errno_error(what);
  data = true;
  return fd;
}

}  // namespace

SysResult<Handle> create_file(std::string_view path, std::uint32_t access, std::uint32_t share,
                              std::uint32_t disposition, std::uint32_t flags) {
  ZUMREK_FAULT(Open);
  auto r = ZUMREK_TRY(resolve(path));
  const std::string what = "open " + r.host;
  const bool want_read = access & kReadBits;
  const bool want_write = access & kWriteBits;
  const bool as_itself = flags & FILE_FLAG_OPEN_REPARSE_POINT;
  const bool delete_on_close = flags & FILE_FLAG_DELETE_ON_CLOSE;
  const int create = ZUMREK_TRY(creation_flags(disposition, want_write, what));
  if (r.name == "." && disposition == CREATE_NEW)
    return std::unexpected(sys_error(ERROR_FILE_EXISTS, what + ": exists"));

  Handle::Parts parts;
  parts.can_read = want_read;
  parts.can_write = want_write;
  if (disposition == CREATE_NEW && delete_on_close && share == 0) {
    parts.fd = ZUMREK_TRY(create_lock_file(r.dir.get(), r.name, what));
  } else if (disposition == CREATE_NEW && (flags & kRecordedAttributes)) {
    // Read and write, as O_TMPFILE needs; the handle keeps only the access asked for.
    const int oflags = O_RDWR | O_CLOEXEC | O_NOCTTY | (flags & FILE_FLAG_WRITE_THROUGH ? O_DSYNC : 0);
    parts.fd = ZUMREK_TRY(create_with_attributes(r.dir.get(), r.name, oflags, flags & kRecordedAttributes, what));
  } else if (want_read || want_write || (create & O_CREAT)) {
    const int mode = want_read && want_write ? O_RDWR : want_write ? O_WRONLY : O_RDONLY;
    int oflags = mode | create | O_CLOEXEC | O_NOCTTY | (as_itself ? O_NOFOLLOW : 0);
    if (flags & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
    bool data = true;
    parts.fd = ZUMREK_TRY(open_for_data(r.dir.get(), r.name, oflags, as_itself, data, what));
    if (!data) parts.can_read = parts.can_write = false;
  } else {
    parts.fd.reset(::openat(r.dir.get(), r.name.c_str(), O_PATH | O_CLOEXEC | (as_itself ? O_NOFOLLOW : 0)));
    if (!parts.fd.valid()) return errno_error(what);
  }

  struct stat st;
  if (::fstat(parts.fd.get(), &st) != 0) return errno_error(what);
  if (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS))
    return std::unexpected(sys_error(ERROR_ACCESS_DENIED, what + ": a folder opens only with backup semantics"));

  if (delete_on_close || (access & DELETE)) {
    parts.delete_on_close = delete_on_close;
    parts.dir = std::move(r.dir);
    parts.name = r.name;
  }
  return Handle(std::move(parts));
}

// ---- information ----

SysResult<FileInformation> file_information(const Handle& handle) {
  ZUMREK_FAULT(FileInformation);
  struct stat st;
  if (::fstat(handle.fd(), &st) != 0) return errno_error("fstat");
  FileInformation info;
  info.attributes = attributes_of(st);
  if (S_ISREG(st.st_mode)) {
    if (const std::uint32_t recorded = recorded_attributes(handle.fd()))
      info.attributes = (info.attributes & ~FILE_ATTRIBUTE_NORMAL) | recorded;
  }
  info.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.volume = static_cast<std::uint64_t>(st.st_dev);
  info.file_id = static_cast<std::uint64_t>(st.st_ino);
  info.links = static_cast<std::uint32_t>(st.st_nlink);
  return info;
}

SysResult<std::uint32_t> file_attributes(std::string_view path) {
  ZUMREK_FAULT(FileInformation);
  auto r = ZUMREK_TRY(resolve(path));
  struct stat st;
  if (::fstatat(r.dir.get(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_error("stat " + r.host);
  return attributes_of(st);
}

SysResult<void> set_file_attributes(std::string_view path, std::uint32_t attributes) {
  ZUMREK_FAULT(SetAttributes);
  auto r = ZUMREK_TRY(resolve(path));
  const std::string what = "set attributes of " + r.host;
  struct stat st;
  if (::fstatat(r.dir.get(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_error(what);
  if (!S_ISREG(st.st_mode)) return {};
  UniqueFd fd(::openat(r.dir.get(), r.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return errno_error(what);
  if (::fstat(fd.get(), &st) != 0) return errno_error(what);
  if (!S_ISREG(st.st_mode)) return {};
  const mode_t mode = st.st_mode & 07777;
  const bool read_only = (mode & 0222) == 0;
  const bool make_read_only = attributes & FILE_ATTRIBUTE_READONLY;
  // The record needs a writable file: made writable first, read-only last.
  if (read_only && !make_read_only && ::fchmod(fd.get(), mode | 0200) != 0) return errno_error(what);
  if (int err = record_attributes(fd.get(), attributes & kRecordedAttributes)) return errno_error(what, err);
  if (!read_only && make_read_only && ::fchmod(fd.get(), mode & ~0222) != 0) return errno_error(what);
  return {};
}

// ---- folders ----

SysResult<void> create_directory(std::string_view path) {
  ZUMREK_FAULT(CreateDirectory);
  auto r = ZUMREK_TRY(resolve(path));
  if (r.name == ".") return std::unexpected(sys_error(ERROR_ALREADY_EXISTS, "mkdir " + r.host + ": exists"));
  if (::mkdirat(r.dir.get(), r.name.c_str(), 0777) != 0) return errno_error("mkdir " + r.host);
  return {};
}

SysResult<void> remove_directory(std::string_view path) {
  ZUMREK_FAULT(RemoveDirectory);
  auto r = ZUMREK_TRY(resolve(path));
  const std::string what = "rmdir " + r.host;
  if (r.name == ".") return std::unexpected(sys_error(ERROR_ACCESS_DENIED, what + ": the folder is held open"));
  struct stat st;
  if (::fstatat(r.dir.get(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_error(what);
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder is removed itself, as a junction is; one to a file is no folder.
    struct stat target;
    if (::fstatat(r.dir.get(), r.name.c_str(), &target, 0) != 0 || !S_ISDIR(target.st_mode))
      return std::unexpected(sys_error(ERROR_DIRECTORY, what + ": not a folder"));
    if (::unlinkat(r.dir.get(), r.name.c_str(), 0) != 0) return errno_error(what);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(sys_error(ERROR_DIRECTORY, what + ": not a folder"));
  if (::unlinkat(r.dir.get(), r.name.c_str(), AT_REMOVEDIR) != 0) return errno_error(what);
  return {};
}

SysResult<void> delete_file(std::string_view path) {
  ZUMREK_FAULT(Delete);
  auto r = ZUMREK_TRY(resolve(path));
  const std::string what = "delete " + r.host;
  if (r.name == ".") return std::unexpected(sys_error(ERROR_ACCESS_DENIED, what + ": a folder"));
  // unlink ignores the file's own mode, so a read-only file goes too, as DeleteFileW's
  // fallback through a DELETE handle would make it.
  if (::unlinkat(r.dir.get(), r.name.c_str(), 0) != 0) return errno_error(what);
  return {};
}

SysResult<void> delete_by_handle(const Handle& handle) {
  ZUMREK_FAULT(Delete);
  int dir = HandleAccess::dir(handle);
  const std::string& name = HandleAccess::name(handle);
  if (!handle.valid() || dir < 0)
    return std::unexpected(sys_error(ERROR_ACCESS_DENIED, "delete by handle: opened without delete access"));
  if (!name_is_file(dir, name, handle.fd()))
    return std::unexpected(
        sys_error(ERROR_FILE_NOT_FOUND, "delete by handle " + name + ": the name is no longer this file"));
  struct stat st;
  bool is_dir = ::fstat(handle.fd(), &st) == 0 && S_ISDIR(st.st_mode);
  if (::unlinkat(dir, name.c_str(), is_dir ? AT_REMOVEDIR : 0) != 0) return errno_error("delete by handle " + name);
  return {};
}

SysResult<void> move_file(std::string_view from, std::string_view to, std::uint32_t flags) {
  ZUMREK_FAULT(Move);
  auto src = ZUMREK_TRY(resolve(from));
  auto dst = ZUMREK_TRY(resolve(to));
  const std::string what = "move " + src.host + " to " + dst.host;
  if (src.name == "." || dst.name == ".")
    return std::unexpected(sys_error(ERROR_ACCESS_DENIED, what + ": a held folder or a root"));
  struct stat st;
  if (::fstatat(src.dir.get(), src.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_error(what);
  struct stat target;
  bool target_exists = ::fstatat(dst.dir.get(), dst.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;

  if (flags & MOVEFILE_REPLACE_EXISTING) {
    if (target_exists && (S_ISDIR(st.st_mode) || S_ISDIR(target.st_mode)))
      return std::unexpected(sys_error(ERROR_ACCESS_DENIED, what + ": a folder cannot replace or be replaced"));
    if (::renameat(src.dir.get(), src.name.c_str(), dst.dir.get(), dst.name.c_str()) != 0) return errno_error(what);
    return {};
  }

  int rc = -1;
  int err = 0;
#ifdef ZUMREK_FAULT_SEAM
  err = fault::take_host(fault::HostCall::Renameat2);
#endif
  if (err == 0) {
    rc = ::renameat2(src.dir.get(), src.name.c_str(), dst.dir.get(), dst.name.c_str(), RENAME_NOREPLACE);
    err = rc == 0 ? 0 : errno;
  }
  if (rc == 0) return {};
  if (err == EINVAL && !S_ISDIR(st.st_mode)) {
    // No RENAME_NOREPLACE on this file system: a hard link refuses an existing name just the same.
    if (::linkat(src.dir.get(), src.name.c_str(), dst.dir.get(), dst.name.c_str(), 0) != 0) {
      err = errno;
    } else {
      if (::unlinkat(src.dir.get(), src.name.c_str(), 0) != 0) return errno_error(what);
      return {};
    }
  }
  if (err == EEXIST) return std::unexpected(sys_error(ERROR_ALREADY_EXISTS, sys_error_from_errno(err, what).text));
  return errno_error(what, err);
}

namespace {

// The folder's listing, opened where the path resolves; `what` names it in errors.
SysResult<DIR*> open_listing(std::string_view path, std::string& what) {
  auto r = ZUMREK_TRY(resolve(path));
  what = "list " + r.host;
  int fd = ::openat(r.dir.get(), r.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR) return std::unexpected(sys_error(ERROR_DIRECTORY, what + ": not a folder"));
    return errno_error(what);
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return errno_error(what, err);
  }
  return d;
}

}  // namespace

SysResult<bool> directory_is_empty(std::string_view path, const std::function<bool(std::string_view name)>& pass_over) {
  ZUMREK_FAULT(List);
  std::string what;
  DIR* d = ZUMREK_TRY(open_listing(path, what));
  bool empty = true;
  while (true) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      empty = errno == 0;
      break;
    }
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 && !(pass_over && pass_over(e->d_name))) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

SysResult<std::vector<DirEntry>> list_directory(std::string_view path, UnwritableNames unwritable) {
  ZUMREK_FAULT(List);
  std::string what;
  DIR* d = ZUMREK_TRY(open_listing(path, what));
  std::vector<DirEntry> out;
  std::optional<SysError> failure;
  while (true) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) failure = sys_error_from_errno(errno, what);
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.find('\\') != std::string::npos || !utf8_valid(name)) {
      if (unwritable == UnwritableNames::PassOver) continue;
      failure = sys_error(ERROR_INVALID_NAME, what + ": a name that cannot be written as a Windows name");
      break;
    }
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      failure = sys_error_from_errno(errno, what + "/" + name);
      break;
    }
    out.push_back({std::move(name), attributes_of(st)});
  }
  ::closedir(d);
  if (failure) return std::unexpected(*failure);
  return out;
}

// ---- data ----

SysResult<void> flush_file(const Handle& handle) {
  ZUMREK_FAULT(Flush);
  if (!HandleAccess::can_write(handle))
    return std::unexpected(sys_error(ERROR_ACCESS_DENIED, "flush: the handle has no write access"));
  if (::fsync(handle.fd()) != 0) return errno_error("fsync");
  return {};
}

SysResult<std::size_t> read_file(const Handle& handle, std::span<std::uint8_t> buffer) {
  ZUMREK_FAULT(Read);
  if (!HandleAccess::can_read(handle))
    return std::unexpected(sys_error(ERROR_ACCESS_DENIED, "read: the handle has no read access"));
  while (true) {
    ssize_t n = ::read(handle.fd(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return errno_error("read");
  }
}

SysResult<void> write_file(const Handle& handle, std::span<const std::uint8_t> bytes) {
  ZUMREK_FAULT(Write);
  if (!HandleAccess::can_write(handle))
    return std::unexpected(sys_error(ERROR_ACCESS_DENIED, "write: the handle has no write access"));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(handle.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error("write");
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// ---- byte-range lock ----

bool is_abandoned_lock(std::string_view path) {
  auto r = resolve(path);
  if (!r) return false;
  // Looked at before it is opened: only a plain file can be a lock file.
  struct stat st;
  if (::fstatat(r->dir.get(), r->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = ::openat(r->dir.get(), r->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  UniqueFd file(fd);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A holder locks its file before the file gets its name and keeps the lock while it lives.
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type == F_UNLCK;
}

SysResult<void> lock_file(const Handle& handle) {
  ZUMREK_FAULT(Lock);
  if (!HandleAccess::can_write(handle))
    return std::unexpected(sys_error(ERROR_ACCESS_DENIED, "lock: the handle has no write access"));
  if (whole_file_lock(handle.fd(), F_WRLCK) != 0) {
    int err = errno;
    if (err == EAGAIN || err == EACCES)
      return std::unexpected(sys_error(ERROR_LOCK_VIOLATION, sys_error_from_errno(err, "lock").text));
    return errno_error("lock", err);
  }
  return {};
}

// ---- held folders ----

SysResult<HeldDirectory> HeldDirectory::hold(std::string_view path, Handle dir) {
  auto host = ZUMREK_TRY(to_host(path));
  struct stat st;
  if (!dir.valid() || ::fstat(dir.fd(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(sys_error(ERROR_DIRECTORY, "hold " + host + ": not an open folder"));
  HeldDirectory out;
  out.id_ = register_held(host, dir.fd());
  out.handle_ = std::move(dir);
  out.path_ = std::string(path);
  return out;
}

HeldDirectory::~HeldDirectory() { release(); }

HeldDirectory::HeldDirectory(HeldDirectory&& o) noexcept
    : handle_(std::move(o.handle_)), path_(std::move(o.path_)), id_(std::exchange(o.id_, 0)) {}

HeldDirectory& HeldDirectory::operator=(HeldDirectory&& o) noexcept {
  if (this != &o) {
    release();
    handle_ = std::move(o.handle_);
    path_ = std::move(o.path_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

void HeldDirectory::release() {
  // Out of the table before the descriptor closes, so no resolution borrows a closed one.
  if (id_) unregister_held(std::exchange(id_, 0));
  (void)handle_.close();
}

}  // namespace zumrek::os
