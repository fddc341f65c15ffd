#include "zumrek/os/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "fd.h"
#include "zumrek/os/state.h"

namespace zumrek::os {

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void SecretBytes::wipe() noexcept {
  if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
  bytes_.clear();
}

namespace {

constexpr std::string_view kKeyName = "protect.key";
// Binds every blob to its purpose, so that no other XChaCha20-Poly1305 use of a key opens one.
constexpr std::string_view kContext = "zumrek-os user data protection 1";
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

static_assert(kKeySize == 32);

SysError refused(const char* why) { return sys_error(ERROR_INVALID_DATA, std::string("unprotect: ") + why); }

SysResult<void> ready() {
  if (sodium_init() < 0) return std::unexpected(sys_error(ERROR_INTERNAL_ERROR, "libsodium could not be initialised"));
  return {};
}

// The user's key, read from a plain file of exactly 32 bytes (never through a link).
SysResult<SecretBytes> read_key(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(sys_error_from_errno(errno, "open " + path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(sys_error_from_errno(errno, "stat " + path));
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize))
    return std::unexpected(sys_error(ERROR_INVALID_DATA, "the data-protection key is not a 32-byte file: " + path));
  SecretBytes key(kKeySize);
  std::size_t got = 0;
  while (got < kKeySize) {
    ssize_t n = ::read(fd.get(), key.bytes().data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sys_error_from_errno(errno, "read " + path));
    if (n == 0) return std::unexpected(sys_error(ERROR_INVALID_DATA, "the data-protection key is short: " + path));
    got += static_cast<std::size_t>(n);
  }
  return key;
}

// Makes the key file whole under a temporary name, then links it into place without
// replacing: a concurrent first protect either wins or finds the winner's key.
SysResult<void> create_key(const std::string& folder, const std::string& path) {
  std::string temp = folder + "/." + std::string(kKeyName) + ".XXXXXX";
  UniqueFd fd(::mkstemp(temp.data()));  // mode 0600
  if (!fd.valid()) return std::unexpected(sys_error_from_errno(errno, "create " + temp));
  SecretBytes key(kKeySize);
  randombytes_buf(key.bytes().data(), kKeySize);
  std::size_t put = 0;
  SysResult<void> result;
  while (put < kKeySize && result) {
    ssize_t n = ::write(fd.get(), key.bytes().data() + put, kKeySize - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      result = std::unexpected(sys_error_from_errno(errno, "write " + temp));
    else
      put += static_cast<std::size_t>(n);
  }
  if (result && ::fchmod(fd.get(), 0600) != 0) result = std::unexpected(sys_error_from_errno(errno, "chmod " + temp));
  if (result && ::fsync(fd.get()) != 0) result = std::unexpected(sys_error_from_errno(errno, "fsync " + temp));
  if (result && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
    result = std::unexpected(sys_error_from_errno(errno, "link " + path));
  ::unlink(temp.c_str());
  return result;
}

SysResult<std::string> key_path() { return ZUMREK_TRY(state_folder()) + "/" + std::string(kKeyName); }

const unsigned char* context() { return reinterpret_cast<const unsigned char*>(kContext.data()); }

}  // namespace

SysResult<SecretBytes> unprotect_for_user(std::span<const std::uint8_t> blob) {
  ZUMREK_TRY(ready());
  if (blob.size() < kNonceSize + kTagSize) return std::unexpected(refused(blob.empty() ? "empty blob" : "short blob"));
  auto key = read_key(ZUMREK_TRY(key_path()));
  if (!key) {
    // No key of this user: no blob can be this user's.
    if (key.error().code == ERROR_FILE_NOT_FOUND) return std::unexpected(refused("this user has no key"));
    return std::unexpected(key.error());
  }
  const std::uint8_t* nonce = blob.data();
  const std::span<const std::uint8_t> sealed = blob.subspan(kNonceSize);
  SecretBytes out(sealed.size() - kTagSize);
  unsigned char none = 0;  // an empty plaintext still needs somewhere to go
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.size() ? out.bytes().data() : &none, &len, nullptr, sealed.data(),
                                                 sealed.size(), context(), kContext.size(), nonce,
                                                 key->bytes().data()) != 0)
    return std::unexpected(refused("the blob does not open under this user's key"));
  return out;
}

SysResult<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> data) {
  ZUMREK_TRY(ready());
  const std::string folder = ZUMREK_TRY(state_folder());
  const std::string path = folder + "/" + std::string(kKeyName);
  auto key = read_key(path);
  if (!key && key.error().code == ERROR_FILE_NOT_FOUND) {
    ZUMREK_TRY(create_key(folder, path));
    key = read_key(path);
  }
  if (!key) return std::unexpected(key.error());
  std::vector<std::uint8_t> blob(kNonceSize + data.size() + kTagSize);
  randombytes_buf(blob.data(), kNonceSize);
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kNonceSize, &len, data.data(), data.size(), context(),
                                             kContext.size(), nullptr, blob.data(), key->bytes().data());
  return blob;
}

}  // namespace zumrek::os
