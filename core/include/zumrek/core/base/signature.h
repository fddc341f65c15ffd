#pragma once
// Detached Ed25519 signatures over documents, checked against the one release key.
#include <cstdint>
#include <span>
#include <string_view>

#include "zumrek/core/base/error.h"
#include "zumrek/release_trust.h"

namespace zumrek {

// The verification key: one PEM public-key block of an Ed25519 SubjectPublicKeyInfo.
inline constexpr std::string_view PUBLIC_KEY_PEM = trust::release_public_key_pem;

// Success when `signature` (Base64 text of 64 bytes, white space around it ignored) is a valid
// strict Ed25519 signature of exactly `document` under PUBLIC_KEY_PEM.
Result<void> verify_signature(std::span<const std::uint8_t> document, std::span<const std::uint8_t> signature);
Result<void> verify_signature(std::string_view document, std::string_view signature);

// The same check under another key given as PEM text (tests and tools).
Result<void> verify_signature_with_key(std::string_view public_key_pem, std::span<const std::uint8_t> document,
                                       std::span<const std::uint8_t> signature);

}  // namespace zumrek
