#pragma once
// Data protection of the current user, the stand-in for CryptProtectData/CryptUnprotectData
// (no entropy, no prompt). A blob is XChaCha20-Poly1305 (libsodium) under a 32-byte key of
// this user kept in the state folder (os/state.h) as "protect.key", mode 0600, made on the
// first protect. A blob made under another key (another user or machine), an empty blob and
// a damaged one all fail to open: ERROR_INVALID_DATA.
//
// Blob layout: a 24-byte random nonce, then the ciphertext with its 16-byte tag.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zumrek/os/error.h"

namespace zumrek::os {

// Bytes that are wiped (overwritten with zeros) when they go, as the caller of
// CryptUnprotectData wipes the system's output buffer before LocalFree. Move-only.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  ~SecretBytes() { wipe(); }
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::span<std::uint8_t> bytes() { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  // Overwrites every byte with zeros and empties the buffer.
  void wipe() noexcept;

 private:
  std::vector<std::uint8_t> bytes_;
};

// The plaintext of a blob protected for this user.
SysResult<SecretBytes> unprotect_for_user(std::span<const std::uint8_t> blob);

// A blob of `data` for this user; creates the user's key on first use. For tests and tools:
// the installer itself only unprotects.
SysResult<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> data);

}  // namespace zumrek::os
