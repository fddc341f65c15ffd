#pragma once
// Reading a command's arguments from the page's JSON object.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zumrek/shell/command.h"

namespace zumrek::shell {

// `key` as an optional text: absent and null are none, a string is taken as it is; any other
// JSON type (or arguments that are not an object) is the invalid-argument text.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_string_arg(const CommandRequest& request,
                                                                                         std::string_view key);

}  // namespace zumrek::shell
