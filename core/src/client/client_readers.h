#pragma once
// The JSON readers of the client folder records.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_reader.h"
#include "zumrek/core/client/client_update.h"

namespace zumrek::client_update {

enum class CurrentField : std::uint8_t { channel, generation, version, digest };

json::Status read_current(json::Reader& in, Current& out);
json::Status read_version_identity(json::Reader& in, Identity& out);
std::optional<CurrentField> current_field_of(std::string_view key);

}  // namespace zumrek::client_update
