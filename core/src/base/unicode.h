#pragma once
// Unicode rules on UTF-8 text, through ICU: characters counted as scalar values, control
// characters (U+0000 to U+001F and U+007F to U+009F), and the White_Space property.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zumrek {

// Every byte belongs to a well-formed UTF-8 character.
bool is_well_formed(std::string_view text);
// An ill-formed byte counts as one character.
std::size_t character_count(std::string_view text);
// U+0000 to U+001F and U+007F to U+009F.
bool is_control_code_point(std::int32_t c);
bool has_control_character(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace zumrek
