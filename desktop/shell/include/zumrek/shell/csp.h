#pragma once
// The content security policy that goes with an HTML answer.
#include <span>
#include <string>
#include <string_view>

namespace zumrek::shell {

// `policy` (directives separated by ";") with a `script-src` directive that holds 'self' and
// then `hashes`: an existing directive is completed, otherwise one is appended.
std::string complete_policy(std::string_view policy, std::span<const std::string_view> hashes);

}  // namespace zumrek::shell
