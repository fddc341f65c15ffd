#pragma once
// UTF-8 validity for the layer's own checks of names.
#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace zumrek::os {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool utf8_valid(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  if (s.size() > 0x7fffffffu) return false;
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace zumrek::os
