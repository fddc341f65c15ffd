/*
 * Finds environment variables as Windows does, ignoring ASCII case, and runs a callable to its end
 * on a new thread whose stack size the caller picks.
 */
#include "zumrek/os/environment.h"

#include <pthread.h>

#include <algorithm>

extern char** environ;

namespace zumrek::os {
namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return std::ranges::equal(a, b, {}, upper, upper);
}

void* run_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  // A name with '=' can never be set; an empty one names nothing.
  if (name.empty() || name.find('=') != std::string_view::npos) return std::nullopt;
  // An exact match wins wherever it stands. With Path=a before PATH=b, asking for PATH gives b,
  // while asking for path gives a, the first entry that differs only in case.
  std::optional<std::string> other_spelling;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view pair(*entry);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = pair.substr(0, eq);
    if (key == name) return std::string(pair.substr(eq + 1));
    if (!other_spelling && same_ignoring_ascii_case(key, name)) other_spelling = std::string(pair.substr(eq + 1));
  }
  return other_spelling;
}

SysResult<void> run_on_own_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (const int err = pthread_attr_init(&attr); err != 0) return std::unexpected(sys_error_from_errno(err, ""));
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // The body goes over by address, not as a copy. This holds because the join below keeps the
  // caller's reference alive until the thread has ended.
  if (err == 0) err = pthread_create(&thread, &attr, &run_body, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (err != 0) return std::unexpected(sys_error_from_errno(err, ""));
  pthread_setname_np(thread, name);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace zumrek::os
