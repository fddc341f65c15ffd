/*
 * Sorts system error codes into error kinds and builds chains of errors, each holding its cause
 * through a shared pointer, which describe and sys_cause walk from the outermost inward.
 */
#include "zumrek/core/base/error.h"

namespace zumrek {

ErrorKind kind_of(const os::SysError& e) noexcept {
  switch (e.code) {
    case os::ERROR_FILE_NOT_FOUND:
    case os::ERROR_PATH_NOT_FOUND: return ErrorKind::not_found;
    case os::ERROR_ALREADY_EXISTS:
    case os::ERROR_FILE_EXISTS: return ErrorKind::exists;
    case os::ERROR_SHARING_VIOLATION:
    case os::ERROR_LOCK_VIOLATION:
    case os::ERROR_BUSY:
    case os::ERROR_PATH_BUSY: return ErrorKind::busy;
    default: return ErrorKind::io;
  }
}

// Kind and reason are copied out of the cause before it is moved away, which holds only while the
// class declares cause_ after them.
Error::Error(std::string message, Error cause)
    : message_(std::move(message)),
      kind_(cause.kind_),
      reason_(cause.reason_),
      cause_(std::make_shared<const Error>(std::move(cause))) {}

// The given kind replaces the cause's, and the cause's reason is not taken over.
Error::Error(std::string message, ErrorKind kind, Error cause)
    : message_(std::move(message)), kind_(kind), cause_(std::make_shared<const Error>(std::move(cause))) {}

Error Error::condition(std::string_view what, ErrorKind kind) {
  return Error("Condition failed: " + std::string(what), kind);
}

std::string Error::describe() const {
  std::string out = message_;
  for (const Error* e = this; e; e = e->cause()) {
    if (e != this) out += ": " + e->message_;
    if (e->sys_) out += ": " + e->sys_->text + " (code " + std::to_string(e->sys_->code) + ")";
  }
  return out;
}

const os::SysError* Error::sys_cause() const noexcept {
  const os::SysError* found = nullptr;
  // No early exit, so the innermost system error wins.
  for (const Error* e = this; e; e = e->cause())
    if (e->sys_) found = &*e->sys_;
  return found;
}

}  // namespace zumrek
