/*
 * Checks a detached Ed25519 signature, given as Base64 text, over a document's bytes. The PEM key
 * is decoded first, then the signature text is trimmed, decoded and measured, and only then does
 * libsodium verify it; the first step that fails ends the check with its error. Malformed keys or
 * signature text give invalid_data, while a well-formed signature that does not match gives
 * integrity. OpenSSL only parses the key; point validation, Base64 and verification are
 * libsodium's.
 */
#include "zumrek/core/base/signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "base/signature_detail.h"
#include "base/unicode.h"

namespace zumrek {

namespace {

// A view of the same bytes, not a copy, so it is valid only as long as the text behind `s`.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Lets unique_ptr release the OpenSSL object on every early return of decode_public_key.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

}  // namespace

namespace detail {

Result<std::array<std::uint8_t, 32>> decode_public_key(std::string_view pem) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure and repeated calls are harmless.
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return fail("release key: out of memory");
  // PEM_read_bio_PUBKEY accepts only the "PUBLIC KEY" label and decodes a SubjectPublicKeyInfo.
  std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return fail("release key: not a PEM SubjectPublicKeyInfo", ErrorKind::invalid_data);
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    return fail("release key: not an Ed25519 key", ErrorKind::invalid_data);
  std::array<std::uint8_t, 32> raw{};
  // Goes in as the room in `raw` and comes back as the number of bytes written, hence the second
  // comparison below.
  std::size_t len = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &len) != 1 || len != raw.size())
    return fail("release key: no 32-byte Ed25519 key", ErrorKind::invalid_data);
  // On the curve, canonical, in the prime-order subgroup and not of small order.
  if (crypto_core_ed25519_is_valid_point(raw.data()) != 1)
    return fail("release key: not a valid Ed25519 point", ErrorKind::invalid_data);
  return raw;
}

// The result is a view into `text`, so the caller's buffer must outlive it.
Result<std::string_view> trim_unicode_white_space(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX))
    return fail("signature: text too long", ErrorKind::invalid_data);
  if (!is_well_formed(text)) return fail("signature: not valid UTF-8", ErrorKind::invalid_data);
  return trim_white_space(text);
}

Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  if (text.empty()) return fail("signature: empty", ErrorKind::invalid_data);
  if (text.size() % 4 != 0) return fail("signature: Base64 length is not a multiple of four", ErrorKind::invalid_data);
  // Room for the unpadded case: 88 characters give 66 bytes, of which a 64-byte signature with its
  // two padding signs fills 64; `len` later cuts off the rest.
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are set to be ignored, so a line break inside the text is refused. Because `end`
  // is passed, libsodium reports success even when it stops early; comparing it with the end of
  // the text catches that.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("signature: not canonical Base64", ErrorKind::invalid_data);
  out.resize(len);
  // Decoding alone tolerates some non-canonical forms; the canonical text is the one that
  // encoding the bytes gives back.
  std::string again(sodium_base64_encoded_len(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(again.data(), again.size(), out.data(), len, sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminator: 64 bytes give 89, cut to 88 so that the comparison
  // sees text only.
  again.resize(again.size() - 1);  // the terminating zero
  if (again != text) return fail("signature: not canonical Base64", ErrorKind::invalid_data);
  return out;
}

}  // namespace detail

Result<void> verify_signature_with_key(std::string_view public_key_pem, std::span<const std::uint8_t> document,
                                       std::span<const std::uint8_t> signature) {
  auto key = ZUMREK_TRY(detail::decode_public_key(public_key_pem));
  auto text = detail::trim_unicode_white_space(
      std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
  if (!text) return std::unexpected(std::move(text.error()));
  auto raw = ZUMREK_TRY(detail::decode_base64_strict(*text));
  // Must precede the verification, which takes no signature length and reads 64 bytes from the
  // pointer.
  if (raw.size() != crypto_sign_BYTES)
    return fail("signature: " + std::to_string(raw.size()) + " bytes instead of 64", ErrorKind::invalid_data);
  // libsodium's check is the strict one: canonical S, R and A not of small order, and the
  // encoding of [S]B - [k]A compared with R byte for byte.
  if (crypto_sign_verify_detached(raw.data(), document.data(), document.size(), key.data()) != 0)
    return fail("signature: does not verify", ErrorKind::integrity);
  return {};
}

Result<void> verify_signature(std::span<const std::uint8_t> document, std::span<const std::uint8_t> signature) {
  return verify_signature_with_key(PUBLIC_KEY_PEM, document, signature);
}

Result<void> verify_signature(std::string_view document, std::string_view signature) {
  return verify_signature(as_bytes(document), as_bytes(signature));
}

}  // namespace zumrek
