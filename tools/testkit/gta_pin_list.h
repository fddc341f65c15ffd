#pragma once
// The signed GTA V file list in its stored layout, written from values or from a game folder.
// Used by tools/make-gta-pin (the dev list in dev/) and by tests that need lists with faults.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zumrek::testkit {

struct GtaPinFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

// The list's values, free to hold wrong ones.
struct GtaPinFields {
  std::uint64_t schema_version = 1;
  std::string package = "Zumrek-GTA-Pin";
  std::string build = "3889";
  std::string version = "1.0.3889.0";
  std::vector<GtaPinFile> files;
};

// The seven pinned files of `folder`, in the list's order, with their sizes and digests.
GtaPinFields gta_pin_fields_of_folder(const std::filesystem::path& folder);

// The stored layout: two-space indentation, keys in declaration order, strings as given (no
// escaping), one line feed after the closing brace.
std::string gta_pin_text(const GtaPinFields& fields);

// The three built-in values that belong to one list text.
struct SignedGtaPin {
  std::string text;
  std::string sha256;     // 64 lowercase hexadecimal digits
  std::string signature;  // Base64 of the Ed25519 signature, 88 characters
};
SignedGtaPin sign_gta_pin(std::string text, const std::string& private_key_pem);

// The SHA-256 of a host file as 64 lowercase hexadecimal digits, read in 1 MiB pieces.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace zumrek::testkit
