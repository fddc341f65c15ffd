#pragma once
// Hexadecimal text and SHA-256 digests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zumrek {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Lower-case hexadecimal text of `bytes`.
std::string to_hex(std::span<const std::uint8_t> bytes);

// The bytes of lower-case hexadecimal text of exactly 2 * N digits, or none. Upper-case digits
// are refused: digests in this system's documents are always lower-case.
std::optional<Sha256Digest> parse_sha256_hex(std::string_view text);

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// Incremental SHA-256 (OpenSSL EVP, hardware-accelerated where the processor has it).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> bytes);
  Sha256Digest finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

}  // namespace zumrek
