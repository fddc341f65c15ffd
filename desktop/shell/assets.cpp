#include "zumrek/shell/assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace zumrek::shell {

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const EmbeddedAsset& entry, std::string_view k) { return entry.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const EmbeddedAsset* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_unpack(entry->stored);
}

std::vector<std::string_view> AssetTable::hashes_for(std::string_view key) const {
  std::vector<std::string_view> out(script_hashes.begin(), script_hashes.end());
  for (const auto& page : page_hashes) {
    if (page.key == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> brotli_unpack(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out(std::max<std::size_t>(stored.size(), 64));
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t written = 0;
  BrotliDecoderResult result;
  for (;;) {
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    out.resize(out.size() * 2);
  }
  BrotliDecoderDestroyInstance(state);
  // A stream that ends early, is corrupt, or has bytes after its end is no asset.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace zumrek::shell
