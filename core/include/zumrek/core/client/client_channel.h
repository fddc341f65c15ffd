#pragma once
// The client's release channel, which the client folders and the client manifest both name.
#include <cstdint>

namespace zumrek {

enum class ClientChannel : std::uint8_t { rc, dev };

}  // namespace zumrek
