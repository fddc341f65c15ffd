#pragma once
// The core's error value: one fixed message for the user, a kind that callers branch on, and an
// optional chain of causes for logs and tests.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zumrek/os/error.h"

namespace zumrek {

// What went wrong, for code that must tell failures apart. Messages are for people; nothing
// branches on their text.
enum class ErrorKind : std::uint8_t {
  other,         // nothing finer applies
  not_found,     // a name, or a folder on its way, is absent
  exists,        // a name is already taken
  busy,          // another process or handle holds it
  invalid_data,  // a document or file that is not what it must be
  integrity,     // a size, digest or signature that does not match
  io,            // any other failure of the system
  network,       // the transfer or the server failed
  cancelled,     // the caller asked to stop
};

// The kind of a system error, from its Windows code.
ErrorKind kind_of(const os::SysError& e) noexcept;

class [[nodiscard]] Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::other, std::uint16_t reason = 0)
      : message_(std::move(message)), kind_(kind), reason_(reason) {}
  // A new message over a cause keeps the cause's kind unless it names one of its own.
  Error(std::string message, Error cause);
  Error(std::string message, ErrorKind kind, Error cause);
  Error(std::string message, os::SysError cause)
      : message_(std::move(message)), kind_(kind_of(cause)), sys_(std::move(cause)) {}

  // An internal error for a failed condition of a received document.
  static Error condition(std::string_view what, ErrorKind kind = ErrorKind::invalid_data);

  // What the user sees.
  const std::string& message() const noexcept { return message_; }
  // The message with every cause after it, for logs and tests.
  std::string describe() const;

  ErrorKind kind() const noexcept { return kind_; }
  bool is(ErrorKind kind) const noexcept { return kind_ == kind; }
  // A finer reason within the kind, defined by the module that made the error (0: none); the
  // JSON reader keeps its fault kind here.
  std::uint16_t reason() const noexcept { return reason_; }

  const Error* cause() const noexcept { return cause_.get(); }
  // The system error at the end of the chain, if any.
  const os::SysError* sys_cause() const noexcept;

  // This error as the cause of a new one with `message`.
  Error context(std::string message) const& { return Error(std::move(message), *this); }
  Error context(std::string message) && { return Error(std::move(message), std::move(*this)); }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::other;
  std::uint16_t reason_ = 0;
  std::shared_ptr<const Error> cause_;
  std::optional<os::SysError> sys_;
};

template <class T>
using Result = os::Expected<T, Error>;

// A system error passed on as it is: its own text is the message, the error itself the cause.
inline Error system_error(os::SysError cause) {
  std::string text = cause.text;
  return Error(std::move(text), std::move(cause));
}
inline std::unexpected<Error> fail(os::SysError cause) { return std::unexpected(system_error(std::move(cause))); }

// ZUMREK_TRY for a system call in a function that returns Result: the system error passes on as
// fail() makes it.
#define ZUMREK_TRY_SYS(...) ZUMREK_TRY_AS(::zumrek::fail, __VA_ARGS__)

// The system's file-not-found and path-not-found: the name, or a folder on its way, is absent.
inline bool is_not_found(const os::SysError& e) { return kind_of(e) == ErrorKind::not_found; }

// The two codes for a name that is already taken.
inline bool is_existing(const os::SysError& e) { return kind_of(e) == ErrorKind::exists; }

// Shorthand for returning an error from a function that returns Result<T>.
inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
  return std::unexpected(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(std::string message, Error cause) {
  return std::unexpected(Error(std::move(message), std::move(cause)));
}
inline std::unexpected<Error> fail(std::string message, ErrorKind kind, Error cause) {
  return std::unexpected(Error(std::move(message), kind, std::move(cause)));
}
inline std::unexpected<Error> fail(std::string message, os::SysError cause) {
  return std::unexpected(Error(std::move(message), std::move(cause)));
}

}  // namespace zumrek
