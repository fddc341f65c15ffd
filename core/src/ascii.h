#pragma once
// Text compared as Windows compares paths and names in a few places: ASCII letters without
// regard to case, every other byte exactly (so UTF-8 text of another script must match as is).
#include <string_view>

namespace zumrek {

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace zumrek
