/*
 * Builds a signed launcher release in memory and lays it out as a directory tree. make_release
 * runs the chain: zip the launcher, hash the archive, fill the manifest fields, render them as
 * JSON and sign exactly that text; write_release_tree then hands the finished strings to the file
 * writer unchanged. The order matters, because the manifest carries the archive's size and digest
 * and the signature covers the manifest's bytes. The key helpers convert between PEM text and
 * Ed25519 keys through OpenSSL, while libsodium supplies the Base64.
 */
#include "testkit/release_tree.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sodium.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "testkit/host_files.h"
#include "testkit/zip_fixtures.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/dev_signing_key.h"
#include "zumrek/release_trust.h"

namespace zumrek::testkit {

namespace {

// Bytes from 0x20 up, other than the quote and the backslash, pass through unchanged, so UTF-8
// input stays UTF-8.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(hex[(c >> 4) & 15]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string base64(const unsigned char* data, std::size_t len) {
  // Calling this again is harmless: sodium_init returns 1 when the library is already set up, and
  // only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating zero, which must not reach the PEM or signature text.
  // For a 64-byte signature the buffer is 89 bytes and the text 88.
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

std::string dev_private_key_pem() {
  if (std::string_view(trust::dev_private_key_file).empty())
    throw std::runtime_error("this build has no dev signing key");
  return read_host_file(trust::dev_private_key_file);
}

bool dev_key_is_built_in() {
  // Answers false where dev_private_key_pem would throw, so a caller can ask first.
  if (std::string_view(trust::dev_private_key_file).empty()) return false;
  const std::filesystem::path pub =
      std::filesystem::path(trust::dev_private_key_file).parent_path() / "release-key.pub.pem";
  // The whole PEM texts are compared, not the decoded keys, so a different line break alone makes
  // this false.
  return read_host_file(pub) == trust::release_public_key_pem;
}

std::string sign_document(const std::string& private_key_pem, std::string_view document) {
  // The BIO reads straight from the caller's string without copying it, so that string must
  // outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  // The null check comes first because a text that does not parse gives no key to ask for its
  // type.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) throw std::runtime_error("not an Ed25519 private key");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char sig[64];
  std::size_t len = sizeof sig;
  // Ed25519 does its own hashing, so no digest is named and the document goes in with one call
  // instead of updates. `len` enters as the room in `sig` and returns as the bytes written.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(document.data()), document.size()) !=
          1 ||
      len != 64)
    throw std::runtime_error("Ed25519 signing failed");
  return base64(sig, len);
}

std::string ed25519_public_pem(const std::array<std::uint8_t, 32>& raw) {
  // SubjectPublicKeyInfo: SEQUENCE { SEQUENCE { OID 1.3.101.112 } BIT STRING key }
  static constexpr unsigned char prefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  // The length is explicit because the prefix ends in a zero byte. 12 prefix bytes and 32 key
  // bytes make 44, matching the outer length 0x2a (42) plus its own two bytes; their Base64 is 60
  // characters, which fits on one PEM line.
  std::string der(reinterpret_cast<const char*>(prefix), sizeof prefix);
  der.append(reinterpret_cast<const char*>(raw.data()), raw.size());
  return "-----BEGIN PUBLIC KEY-----\n" + base64(reinterpret_cast<const unsigned char*>(der.data()), der.size()) +
         "\n-----END PUBLIC KEY-----\n";
}

// Unlike sign_document, a text that is no Ed25519 private key gives an empty string here, not an
// exception.
std::string ed25519_public_pem_of(const std::string& private_key_pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  std::array<std::uint8_t, 32> raw{};
  std::size_t len = raw.size();
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519 ||
      EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &len) != 1 || len != raw.size())
    return {};
  return ed25519_public_pem(raw);
}

// Size and digest at the top level describe the archive, those in `files` the unpacked launcher.
// The digest is set before cdn_path, which is built from it and is relative to the folder that
// write_release_tree fills.
ManifestFields manifest_fields(const std::string& version, const std::string& archive, const std::string& launcher) {
  ManifestFields f;
  f.version = version;
  f.size = archive.size();
  f.sha256 = sha256_hex(archive);
  f.cdn_path = "_objects/sha256/" + f.sha256;
  f.zip = "zumrek-launcher-" + version + "-win.zip";
  f.files = {{"Zumrek.exe", launcher.size(), sha256_hex(launcher)}};
  return f;
}

// This text is what gets signed, so a change in spacing or key order changes the signature too.
std::string manifest_json(const ManifestFields& f) {
  std::string out = "{\n";
  out += "  \"version\": " + json_string(f.version) + ",\n";
  out += "  \"schemaVersion\": " + std::to_string(f.schema_version) + ",\n";
  out += "  \"channel\": " + json_string(f.channel) + ",\n";
  out += "  \"size\": " + std::to_string(f.size) + ",\n";
  out += "  \"sha256\": " + json_string(f.sha256) + ",\n";
  out += "  \"cdnPath\": " + json_string(f.cdn_path) + ",\n";
  out += "  \"zip\": " + json_string(f.zip) + ",\n";
  out += "  \"files\": [";
  for (std::size_t i = 0; i < f.files.size(); ++i) {
    const ManifestFile& file = f.files[i];
    // The separator goes before an entry, so no comma trails the last one.
    out += i ? ",\n" : "\n";
    out += "    {\"path\": " + json_string(file.path) + ", \"size\": " + std::to_string(file.size) +
           ", \"sha256\": " + json_string(file.sha256) + "}";
  }
  // An empty list closes on the same line, giving "files": [].
  out += f.files.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

PublishedRelease make_release(const std::string& launcher, const std::string& version,
                              const std::string& private_key_pem) {
  PublishedRelease r;
  r.version = version;
  r.launcher = launcher;
  r.archive = make_zip({ZipEntry::file("Zumrek.exe", launcher)});
  r.archive_sha256 = sha256_hex(r.archive);
  r.manifest = manifest_json(manifest_fields(version, r.archive, launcher));
  // The newline only ends the signature's text line; it is added after signing and is not part of
  // the signed data.
  r.signature = sign_document(private_key_pem, r.manifest) + "\n";
  return r;
}

void write_release_tree(const std::filesystem::path& root, const PublishedRelease& release) {
  const auto dir = root / "channels" / "rc" / "launcher";
  write_host_file(dir / "launcher-manifest.json", release.manifest);
  write_host_file(dir / "launcher-manifest.json.sig", release.signature);
  // The file name is the bare digest, so this path equals the manifest's cdnPath when that is
  // resolved against `dir`.
  write_host_file(dir / "_objects" / "sha256" / release.archive_sha256, release.archive);
}

}  // namespace zumrek::testkit
