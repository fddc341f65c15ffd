#pragma once
// Signed launcher releases as the content server publishes them: the manifest, its detached
// signature and the archive at its content address. Used by tests, the demo and
// tools/publish-release.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zumrek::testkit {

// The development signing key (dev/release-key.pem); throws in a build that has none.
std::string dev_private_key_pem();
// True when the build's release key is the development one, so that dev signatures verify.
bool dev_key_is_built_in();

// Base64 text of the Ed25519 signature of `document` under a PEM private key.
std::string sign_document(const std::string& private_key_pem, std::string_view document);
// A PEM public key (SubjectPublicKeyInfo) holding 32 raw Ed25519 key bytes, valid or not.
std::string ed25519_public_pem(const std::array<std::uint8_t, 32>& raw);
// The public half of a PEM Ed25519 private key, as a PEM public key; empty when it is none.
std::string ed25519_public_pem_of(const std::string& private_key_pem);

struct ManifestFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

// The eight keys of a launcher release manifest, free to hold wrong values.
struct ManifestFields {
  std::string version;
  std::uint64_t schema_version = 2;
  std::string channel = "rc";
  std::uint64_t size = 0;
  std::string sha256;
  std::string cdn_path;
  std::string zip;
  std::vector<ManifestFile> files;
};

// The fields of a correct release of `archive` (holding `launcher` as "Zumrek.exe").
ManifestFields manifest_fields(const std::string& version, const std::string& archive, const std::string& launcher);
// Pretty JSON of the fields, in the key order above.
std::string manifest_json(const ManifestFields& fields);

struct PublishedRelease {
  std::string version;
  std::string launcher;   // Zumrek.exe
  std::string archive;    // the ZIP holding it
  std::string manifest;   // launcher-manifest.json
  std::string signature;  // launcher-manifest.json.sig
  std::string archive_sha256;
};

// A release of `launcher` at `version`, signed with `private_key_pem`.
PublishedRelease make_release(const std::string& launcher, const std::string& version,
                              const std::string& private_key_pem);

// Writes channels/rc/launcher/launcher-manifest.json, its .sig and _objects/sha256/<digest>
// under `root`.
void write_release_tree(const std::filesystem::path& root, const PublishedRelease& release);

}  // namespace zumrek::testkit
