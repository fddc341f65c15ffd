#pragma once
// The signed list of GTA V Legacy files that the client relies on. Its text fields are views into
// the document's bytes (the built-in list lives as long as the program), which is why they are
// read only from strings without escapes. The digest and signature of the list, and the values
// it must hold, are checked by the game folder check.
#include <array>
#include <cstdint>
#include <string_view>

#include "zumrek/core/base/error.h"

namespace zumrek {

struct Policy {
  struct Entry {
    std::string_view path;
    std::uint64_t size = 0;
    std::string_view sha256;

    bool operator==(const Entry&) const = default;
  };

  std::uint8_t schemaVersion = 0;
  std::string_view package;
  std::string_view build;
  std::string_view version;
  std::array<Entry, 7> files{};

  bool operator==(const Policy&) const = default;
};

// The views of the result point into `document`, which must outlive it.
Result<Policy> parse_gta_pin(std::string_view document);

}  // namespace zumrek
