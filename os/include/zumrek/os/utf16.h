#pragma once
// UTF-8 (the text of the core) and UTF-16 (the text of Windows files and the registry), both
// strict: ill-formed input, an unpaired surrogate among it, is an error, never replaced.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/os/error.h"

namespace zumrek::os {

// ERROR_NO_UNICODE_TRANSLATION for ill-formed input.
SysResult<std::u16string> utf8_to_utf16(std::string_view text);
SysResult<std::string> utf16_to_utf8(std::u16string_view text);

// The UTF-16 units of `text` as little-endian bytes, as Windows stores them.
SysResult<std::vector<std::uint8_t>> utf8_to_utf16le(std::string_view text);
// Little-endian UTF-16 bytes to UTF-8; an odd number of bytes is ill-formed.
SysResult<std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes);

}  // namespace zumrek::os
