#pragma once
// The launcher release manifest `launcher-manifest.json`, as read from the release content server.
// Only its JSON form is read here; what its values must satisfy is checked where it is fetched.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "json_reader.h"

namespace zumrek {

// One file inside the launcher archive.
struct File {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;

  bool operator==(const File&) const = default;
};

struct Release {
  std::string version;
  std::uint32_t schemaVersion = 0;
  std::string channel;
  std::uint64_t size = 0;
  std::string sha256;
  std::string cdnPath;
  std::string zip;
  std::vector<File> files;

  bool operator==(const Release&) const = default;
};

enum class ReleaseField : std::uint8_t { version, schemaVersion, channel, size, sha256, cdnPath, zip, files };

// The whole manifest document.
Result<Release> parse_release(std::string_view document);

// The readers of one `Release` and of one `File` value.
json::Status read_release(json::Reader& in, Release& out);
json::Status read_release_file(json::Reader& in, File& out);

// The field that `key` names, matched exactly.
std::optional<ReleaseField> release_field_of(std::string_view key);

}  // namespace zumrek
