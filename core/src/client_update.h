#pragma once
// Records of a client folder: the version pointer `current` and the version-only identity of a
// client manifest. Only their JSON forms are read here; what the values must satisfy is checked
// where the client folder is removed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "json_reader.h"

namespace zumrek::client_update {

// The client's release channel.
enum class ClientChannel : std::uint8_t { rc, dev };

struct Current {
  ClientChannel channel = ClientChannel::rc;
  std::string generation;
  std::string version;
  std::string digest;

  bool operator==(const Current&) const = default;
};

// The version of a client manifest, every other key of the document ignored.
struct Identity {
  std::string version;

  bool operator==(const Identity&) const = default;
};

enum class CurrentField : std::uint8_t { channel, generation, version, digest };

Result<Current> parse_current(std::string_view document);
// The manifest's bytes, without a leading byte-order mark.
Result<Identity> parse_version_identity(std::string_view document);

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
