#pragma once
// The older installer's receipt `.launcher-install.json`: what it installed into a folder. Only
// its JSON form is read here; what the values must satisfy is checked by the migration.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/core/base/error.h"

namespace zumrek {

struct Receipt {
  // One file that the older installer put into the folder.
  struct Entry {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(const Entry&) const = default;
  };

  std::uint32_t schemaVersion = 0;
  std::string version;
  std::string packageSha256;
  std::vector<Entry> files;

  bool operator==(const Receipt&) const = default;
};

Result<Receipt> parse_receipt(std::string_view document);

}  // namespace zumrek
