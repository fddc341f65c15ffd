#pragma once
// The core's error value: one fixed message for the user and an optional chain of causes.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zumrek/os/error.h"

namespace zumrek {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}
  Error(std::string message, os::SysError cause) : message_(std::move(message)), sys_(std::move(cause)) {}

  // An internal error for a failed condition of a received document.
  static Error condition(std::string_view what);

  // What the user sees.
  const std::string& message() const noexcept { return message_; }
  // The message with every cause after it, for logs and tests.
  std::string describe() const;

  const Error* cause() const noexcept { return cause_.get(); }
  // The system error at the end of the chain, if any.
  const os::SysError* sys_cause() const noexcept;

  // This error as the cause of a new one with `message`.
  Error context(std::string message) const& { return Error(std::move(message), *this); }
  Error context(std::string message) && { return Error(std::move(message), std::move(*this)); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::optional<os::SysError> sys_;
};

template <class T>
using Result = std::expected<T, Error>;

// A system error passed on as it is: its own text is the message, the error itself the cause.
inline Error system_error(os::SysError cause) {
  std::string text = cause.text;
  return Error(std::move(text), std::move(cause));
}
inline std::unexpected<Error> fail(os::SysError cause) { return std::unexpected(system_error(std::move(cause))); }

// The system's file-not-found and path-not-found: the name, or a folder on its way, is absent.
inline bool is_not_found(const os::SysError& e) {
  return e.code == os::ERROR_FILE_NOT_FOUND || e.code == os::ERROR_PATH_NOT_FOUND;
}

// The two codes for a name that is already taken.
inline bool is_existing(const os::SysError& e) {
  return e.code == os::ERROR_ALREADY_EXISTS || e.code == os::ERROR_FILE_EXISTS;
}

// Shorthand for returning an error from a function that returns Result<T>.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(std::string message, Error cause) {
  return std::unexpected(Error(std::move(message), std::move(cause)));
}
inline std::unexpected<Error> fail(std::string message, os::SysError cause) {
  return std::unexpected(Error(std::move(message), std::move(cause)));
}

}  // namespace zumrek
