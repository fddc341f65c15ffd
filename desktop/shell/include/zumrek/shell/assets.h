#pragma once
// The page's files compiled into the program, each brotli-compressed, with the script hashes
// its policy allows. The tables are generated at build time (tools/embed-assets).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zumrek::shell {

struct EmbeddedAsset {
  std::string_view key;                  // request path, beginning with "/"
  std::span<const std::uint8_t> stored;  // brotli stream
};

struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// Entries are sorted by key bytes, so that lookup is an exact binary search.
struct AssetTable {
  std::span<const EmbeddedAsset> entries;
  std::span<const std::string_view> script_hashes;  // the global list
  std::span<const PageHashes> page_hashes;

  const EmbeddedAsset* find(std::string_view key) const;
  // The unpacked bytes of `key`; none when it is absent or fails to unpack.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // The global hashes followed by the key's own list.
  std::vector<std::string_view> hashes_for(std::string_view key) const;
};

// Unpacks a whole brotli stream into a buffer that starts at the stored length and grows.
std::optional<std::vector<std::uint8_t>> brotli_unpack(std::span<const std::uint8_t> stored);

}  // namespace zumrek::shell
