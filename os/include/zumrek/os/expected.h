#pragma once
// A value or an error that must be looked at, and the one-token way of passing an error on.
#include <expected>
#include <utility>

namespace zumrek::os {

// std::expected whose result cannot be dropped by accident: discarding one is a compile error.
// `(void)` marks a failure that is ignored on purpose.
template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
  Expected() = default;
  Expected(std::expected<T, E> other) : std::expected<T, E>(std::move(other)) {}
};

}  // namespace zumrek::os

// The value of an Expected-returning call, or a return of its error from the enclosing function
// (whose error type must be constructible from it). A GNU statement expression, which GCC and
// Clang both take.
#define ZUMREK_TRY(...) ZUMREK_TRY_AS(::std::unexpected, __VA_ARGS__)

// The same, the error returned as `wrap(error)`: for a caller whose errors are of another type and
// made from this one on purpose, never by an implicit conversion.
#define ZUMREK_TRY_AS(wrap, ...)                                                   \
  __extension__({                                                                  \
    auto&& zumrek_try_result_ = (__VA_ARGS__);                                     \
    if (!zumrek_try_result_) return wrap(::std::move(zumrek_try_result_).error()); \
    ::std::move(zumrek_try_result_).value();                                       \
  })
