/*
 * Reads a client manifest from JSON in two steps. The top-level form takes `component` and `files`
 * and holds every other key; the identity form then picks its fields out of the held entries, and
 * whatever it does not know is dropped. File records are stricter and refuse unknown keys. The
 * field tables drive the reading and also answer the key-to-enum lookups.
 */
#include "client_manifest.h"

namespace zumrek::client_manifest {
namespace {

// The order has to match the enumerators of `RecordField`, since `record_field_of` casts a table
// index to that type: `size` is index 1.
constexpr json::Field kRecordFields[] = {
    json::field<&Record::path>("path"),       json::field<&Record::size>("size"),
    json::field<&Record::sha256>("sha256"),   json::field<&Record::cdnPath>("cdnPath"),
    json::field<&Record::delta>("delta"),
};
constexpr json::Form kRecordForm{"Record", json::UnknownKeys::Refuse, true, kRecordFields};

// Goes through the held form of the channel reader, so `{"rc": {}}` passes here as well as `{"rc":
// null}` and `"rc"`.
json::Status read_held_channel_field(json::Reader& in, void* record) {
  return read_held_client_channel(in, static_cast<Identity*>(record)->channel);
}

constexpr json::Field kIdentityFields[] = {
    json::field<&Identity::package>("package"),
    {"channel", json::Presence::Required, &read_held_channel_field},
    json::field<&Identity::production>("production"),
    json::field<&Identity::encrypted>("encrypted"),
    json::field<&Identity::version>("version"),
    json::field<&Identity::build>("build"),
    json::field<&Identity::builtAtUtc>("builtAtUtc"),
};
constexpr json::Form kIdentityForm{"Identity", json::UnknownKeys::Ignore, false, kIdentityFields};

json::Status read_files_field(json::Reader& in, void* record) {
  return read_record_list(in, static_cast<Manifest*>(record)->files);
}

// The top level: every key but these two is held for the identity.
constexpr json::Field kManifestFields[] = {
    json::field<&Manifest::component>("component"),
    {"files", json::Presence::Required, &read_files_field},
};
constexpr json::Form kManifestForm{"Manifest", json::UnknownKeys::Hold, false, kManifestFields};

}  // namespace
}  // namespace zumrek::client_manifest

// Stands ahead of `read_record_list`, which instantiates the vector reader: an explicit
// specialisation has to be declared before the first use that needs it.
template <>
struct zumrek::json::Value<zumrek::client_manifest::Record>
    : zumrek::json::RecordValue<zumrek::client_manifest::Record, zumrek::client_manifest::kRecordForm> {};

namespace zumrek::client_manifest {

json::Status read_record(json::Reader& in, Record& out) { return json::read_record(in, out, kRecordForm); }

json::Status read_record_list(json::Reader& in, std::vector<Record>& out) {
  return json::Value<std::vector<Record>>::read(in, out);
}

json::Status read_held_client_channel(json::Reader& in, ClientChannel& out) {
  return client_update::read_client_channel_form(in, out, true);
}

json::Status read_manifest_identity(std::string_view document, std::vector<json::HeldEntry>& held, Identity& out,
                                    std::size_t missing_at) {
  return json::read_held_record(document, held, &out, kIdentityForm, missing_at);
}

json::Status read_manifest(json::Reader& in, Manifest& out) {
  std::vector<json::HeldEntry> held;
  if (auto s = json::read_record(in, &out, kManifestForm, &held); !s) return s;
  // A missing identity field is reported where the top-level object closed.
  const std::size_t closed_at = in.position() - 1;
  return read_manifest_identity(in.document(), held, out.identity, closed_at);
  // What the identity did not take, the unrecognised keys, goes with `held`.
}

// The table index becomes the enumerator directly, so a field added to or moved in
// `kIdentityFields` needs the same change in `IdentityField`.
std::optional<IdentityField> identity_field_of(std::string_view key) {
  if (auto i = json::field_index(kIdentityForm, key)) return static_cast<IdentityField>(*i);
  return std::nullopt;
}

std::optional<RecordField> record_field_of(std::string_view key) {
  if (auto i = json::field_index(kRecordForm, key)) return static_cast<RecordField>(*i);
  return std::nullopt;
}

Result<Manifest> parse_client_manifest(std::string_view document) {
  return json::parse_document(document, Manifest{}, read_manifest);
}

}  // namespace zumrek::client_manifest
