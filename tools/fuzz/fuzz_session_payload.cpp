// The payload reader of the session file and its value rules, on arbitrary bytes: no input may
// crash, hang or read out of bounds, and an accepted session must hold a well-formed token and
// channel.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zumrek/core/settings/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto saved = zumrek::parse_saved(bytes);
  if (saved && zumrek::is_valid_saved(*saved)) {
    if (saved->refreshToken.size() != 43) std::abort();
    if (saved->channel != "rc" && saved->channel != "beta") std::abort();
  }
  return 0;
}
