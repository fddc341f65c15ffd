/*
 * Reads the `current` pointer and the version-only identity from JSON, and supplies the channel
 * reader that client manifests use too. Both records are driven by field tables, while a channel
 * has a reader of its own because it may be a string or an object with one key. The first fault
 * met ends the reading and is returned.
 */
#include "client_update.h"

namespace zumrek::client_update {
namespace {

json::Status read_channel_field(json::Reader& in, void* record) {
  return read_client_channel(in, static_cast<Current*>(record)->channel);
}

// `current_field_of` casts an index of this table to `CurrentField`, so both must keep the same
// order: `digest` is index 3.
constexpr json::Field kCurrentFields[] = {
    {"channel", json::Presence::Defaulted, &read_channel_field},
    json::field<&Current::generation>("generation"),
    json::field<&Current::version>("version"),
    json::field<&Current::digest>("digest"),
};
constexpr json::Form kCurrentForm{"Current", json::UnknownKeys::Refuse, true, kCurrentFields};

constexpr json::Field kIdentityFields[] = {json::field<&Identity::version>("version")};
constexpr json::Form kIdentityForm{"Identity", json::UnknownKeys::Ignore, true, kIdentityFields};

constexpr std::string_view kChannelExpected = "`rc` or `dev`";

// The match is exact, letter case included: "RC" is an unknown variant. On failure `out` keeps its
// former value.
json::Status channel_from_text(std::string_view document, std::size_t at, std::string_view text, ClientChannel& out) {
  if (text == "rc") {
    out = ClientChannel::rc;
  } else if (text == "dev") {
    out = ClientChannel::dev;
  } else {
    return std::unexpected(
        json::fault_in(document, at, json::FaultKind::UnknownVariant, std::string(text), std::string(kChannelExpected)));
  }
  return {};
}

}  // namespace

json::Status read_client_channel_form(json::Reader& in, ClientChannel& out, bool held) {
  auto t = in.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  std::string text;
  if (*t == json::Token::String) {
    // Taken before the string is consumed, so an unknown channel is reported at its start and not
    // behind it.
    const std::size_t at = in.position();
    if (auto s = in.read_string(text); !s) return s;
    return channel_from_text(in.document(), at, text, out);
  }
  if (*t != json::Token::Object) return std::unexpected(in.unexpected("enum ClientChannel"));
  if (auto s = in.begin_object(); !s) return s;
  const std::size_t at = in.position();
  auto key = in.next_key(text);
  if (!key) return std::unexpected(std::move(key.error()));
  if (!*key)
    return std::unexpected(
        json::fault_in(in.document(), at, json::FaultKind::InvalidType, "empty map", "enum ClientChannel"));
  if (auto s = channel_from_text(in.document(), at, text, out); !s) return s;
  auto v = in.peek();
  if (!v) return std::unexpected(std::move(v.error()));
  // The inner object has to close at once: `{"rc": {}}` passes, `{"rc": {"a": 1}}` does not.
  // Without `held`, an object falls to `read_null` and fails there.
  if (held && *v == json::Token::Object) {
    if (auto s = in.begin_object(); !s) return s;
    std::string inner;
    auto any = in.next_key(inner);
    if (!any) return std::unexpected(std::move(any.error()));
    if (*any) return std::unexpected(in.fault(json::FaultKind::InvalidType, "non-empty map", "null or an empty map"));
  } else if (auto s = in.read_null(); !s) {
    return s;
  }
  // Needed after a good value as well: it steps past the closing brace, and it refuses a second
  // key such as in `{"rc": null, "dev": null}`.
  auto more = in.next_key(text);
  if (!more) return std::unexpected(std::move(more.error()));
  if (*more)
    return std::unexpected(in.fault(json::FaultKind::InvalidType, "map with a second key", "enum ClientChannel"));
  return {};
}

json::Status read_client_channel(json::Reader& in, ClientChannel& out) { return read_client_channel_form(in, out, false); }

json::Status read_current(json::Reader& in, Current& out) { return json::read_record(in, out, kCurrentForm); }

json::Status read_version_identity(json::Reader& in, Identity& out) {
  return json::read_record(in, out, kIdentityForm);
}

std::optional<CurrentField> current_field_of(std::string_view key) {
  if (auto i = json::field_index(kCurrentForm, key)) return static_cast<CurrentField>(*i);
  return std::nullopt;
}

Result<Current> parse_current(std::string_view document) {
  return json::parse_document(document, Current{}, read_current);
}

Result<Identity> parse_version_identity(std::string_view document) {
  return json::parse_document(document, Identity{}, read_version_identity);
}

}  // namespace zumrek::client_update
