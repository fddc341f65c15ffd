#pragma once
// The parts of the signature check, for the check itself and its tests.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "zumrek/core/base/error.h"

namespace zumrek::detail {

// The 32 raw bytes of a PEM Ed25519 public key, checked to be a valid prime-order point.
Result<std::array<std::uint8_t, 32>> decode_public_key(std::string_view pem);
// `text` without the leading and trailing Unicode White_Space, or an error when it is not UTF-8.
Result<std::string_view> trim_unicode_white_space(std::string_view text);
// Strict canonical Base64 (standard alphabet, padding required, zero trailing bits).
Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace zumrek::detail
