#pragma once
// The process environment and threads, as a Windows program sees them.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zumrek/os/error.h"

namespace zumrek::os {

// The value of the environment variable `name`; none when it is not set (an empty value is
// set). Windows matches names without regard to letter case, so this does too (ASCII letters);
// where the host holds several spellings of one name, the exact spelling wins, else the first.
std::optional<std::string> environment_variable(std::string_view name);

// Runs `body` on a thread of its own with a stack of `stack_bytes`, named `name` for debuggers,
// and returns when it has ended. `body` must not throw. When the thread cannot be started, the
// error's text is the host's own description.
SysResult<void> run_on_own_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& body);

}  // namespace zumrek::os
