/*
 * Decodes UTF-8 text with ICU's macros, one code point at a time, and answers questions about the
 * whole text. Three of the checks share one forward walk and differ only in the lambda they pass,
 * while the trim walks inward from both ends by itself. An ill-formed byte shows up as a negative
 * value, and the function at hand decides what that means.
 */
#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace zumrek {
namespace {

// Calls f(code point) for every character; an ill-formed byte comes as one negative value.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    f(c);
  }
}

}  // namespace

bool is_control_code_point(std::int32_t c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

bool is_well_formed(std::string_view s) {
  bool ill_formed = false;
  for_each_char(s, [&](UChar32 c) { ill_formed = ill_formed || c < 0; });
  return !ill_formed;
}

std::size_t character_count(std::string_view s) {
  std::size_t n = 0;
  for_each_char(s, [&](UChar32) { ++n; });
  return n;
}

bool has_control_character(std::string_view s) {
  bool found = false;
  for_each_char(s, [&](UChar32 c) { found = found || is_control_code_point(c); });
  return found;
}

std::string_view trim_white_space(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t begin = 0;
  while (begin < n) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    // An ill-formed byte ends the trim and stays in the result.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = n;
  // Stopping at `begin` covers text of white space alone: three spaces give begin 3 and end 3,
  // hence an empty view.
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(p, 0, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace zumrek
