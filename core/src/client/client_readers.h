#pragma once
// The JSON readers of the client folder records, which the client manifest's reader uses too.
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

// A channel read straight from a document: "rc" or "dev", or an object whose one key is one of
// them with null as its value.
json::Status read_client_channel(json::Reader& in, ClientChannel& out);

// The two channel readers in one: the held form (inside the client manifest) also takes an
// empty object as the value of the object form.
json::Status read_client_channel_form(json::Reader& in, ClientChannel& out, bool held);

}  // namespace zumrek::client_update
