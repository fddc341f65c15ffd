#pragma once
// The launcher release manifest `launcher-manifest.json`, as read from the release content server.
// Only its JSON form is read here; what its values must satisfy is checked where it is fetched.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/core/base/error.h"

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

// The whole manifest document.
Result<Release> parse_release(std::string_view document);

}  // namespace zumrek
