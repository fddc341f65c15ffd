// The checks of a client manifest after its signature, on arbitrary bytes (the product has no
// way past the signature; the fuzzer calls the checks behind it directly). No input may crash,
// hang or read out of bounds, and an accepted manifest must satisfy what the removal relies on.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "client/client_manifest.h"

namespace cm = zumrek::client_manifest;

namespace {

void check_accepted(const cm::Manifest& m, zumrek::ClientChannel channel) {
  if (m.identity.channel != channel || m.component || m.files.empty()) std::abort();
  std::unordered_set<std::string> lower;
  for (const auto& r : m.files) {
    if (!cm::is_valid_client_path(r.path) || r.sha256.size() != 64 || r.cdnPath != "_objects/sha256/" + r.sha256)
      std::abort();
    std::string l = r.path;
    for (char& c : l) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!lower.insert(l).second) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto rc = cm::check_signed_client_manifest(bytes, zumrek::ClientChannel::rc);
  auto dev = cm::check_signed_client_manifest(bytes, zumrek::ClientChannel::dev);
  if (rc && dev) std::abort();  // one manifest names one channel
  if (rc) check_accepted(*rc, zumrek::ClientChannel::rc);
  if (dev) check_accepted(*dev, zumrek::ClientChannel::dev);
  (void)cm::is_valid_client_path(bytes);
  (void)cm::is_valid_built_at(bytes);
  return 0;
}
