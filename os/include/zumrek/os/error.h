#pragma once
// Errors of the operating-system layer: a Windows error code and the host's own text.
#include <cstdint>
#include <string>

#include "zumrek/os/expected.h"

namespace zumrek::os {

// Windows error codes the layer reports (the values of winerror.h).
enum WinError : std::uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DATA = 13,
  ERROR_OUTOFMEMORY = 14,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_DISK_FULL = 112,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BUSY = 170,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_MORE_DATA = 234,
  // Registry and text conversion.
  ERROR_BADDB = 1009,
  ERROR_REGISTRY_IO_FAILED = 1016,
  ERROR_NO_UNICODE_TRANSLATION = 1113,
  ERROR_UNSUPPORTED_TYPE = 1630,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_DIRECTORY = 267,
  ERROR_NOT_A_REPARSE_POINT = 4390,
  // What CreateFileW answers for an entry that is no file a Win32 program can open (the kind
  // of reparse point WSL makes for a FIFO, a socket or a device): "The file cannot be accessed
  // by the system."
  ERROR_CANT_ACCESS_FILE = 1920,
  ERROR_CANT_RESOLVE_FILENAME = 1921,
  ERROR_BADKEY = 1010,
  ERROR_KEY_DELETED = 1018,
  ERROR_NOACCESS = 998,
  ERROR_CANNOT_MAKE = 82,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
  ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
  ERROR_PATH_BUSY = 148,
  ERROR_TIMEOUT = 1460,
  ERROR_INTERNAL_ERROR = 1359,
};

struct SysError {
  std::uint32_t code = ERROR_SUCCESS;
  std::string text;  // the host's description, for logs and tests

  bool operator==(const SysError&) const = default;
};

template <class T>
using SysResult = Expected<T, SysError>;

// The Windows code for an errno value (design table: ENOENT -> file-not-found, ...).
std::uint32_t win_error_from_errno(int err);

// A SysError for errno `err`, its text naming `what` (the call or path) and the host's message.
SysError sys_error_from_errno(int err, const std::string& what);

// A SysError with a code and a text of our own (no errno behind it).
SysError sys_error(std::uint32_t code, std::string text);

}  // namespace zumrek::os
