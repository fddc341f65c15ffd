/*
 * Turns errno values into the Win32 codes that the layer reports, with the host's own message kept
 * as the text.
 */
#include "zumrek/os/error.h"

#include <cerrno>
#include <cstring>

namespace zumrek::os {

std::uint32_t win_error_from_errno(int err) {
  // Several errno values share one code, so the mapping cannot be reversed. A value without a case
  // still gives an error, ERROR_INVALID_FUNCTION, and not success.
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // A failed open needs ERROR_FILE_EXISTS instead; open_error in file.cpp swaps the code and
    // keeps the text.
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EBUSY: return ERROR_BUSY;
    case EIO: return ERROR_READ_FAULT;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case EXDEV: return ERROR_NOT_SUPPORTED;
    default: return ERROR_INVALID_FUNCTION;
  }
}

SysError sys_error_from_errno(int err, const std::string& what) {
  char buf[256];
  // GNU strerror_r returns the message pointer.
  const char* msg = strerror_r(err, buf, sizeof buf);
  // ENOENT with "open /a" gives "open /a: No such file or directory" in the C locale.
  return SysError{win_error_from_errno(err), what.empty() ? std::string(msg) : what + ": " + msg};
}

SysError sys_error(std::uint32_t code, std::string text) { return SysError{code, std::move(text)}; }

}  // namespace zumrek::os
