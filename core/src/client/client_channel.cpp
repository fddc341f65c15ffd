/*
 * Reads a client channel from JSON in two spellings, a plain string or an object with a single
 * key, through one function whose `held` flag decides how lenient the object's value may be. Both
 * spellings end in the same text match, which sets the channel or reports an unknown variant.
 * `out` may already be set when a later part of the object fails, so it counts only on success.
 */
#include "client/channel_reader.h"

#include <string>

namespace zumrek {
namespace {

constexpr std::string_view kChannelExpected = "`rc` or `dev`";

json::Status channel_from_text(std::string_view document, std::size_t at, std::string_view text, ClientChannel& out) {
  if (text == "rc") {
    out = ClientChannel::rc;
  } else if (text == "dev") {
    out = ClientChannel::dev;
  } else {
    return std::unexpected(json::fault_in(document, at, json::FaultKind::UnknownVariant, std::string(text),
                                          std::string(kChannelExpected)));
  }
  return {};
}

}  // namespace

json::Status read_client_channel_form(json::Reader& in, ClientChannel& out, bool held) {
  auto t = ZUMREK_TRY(in.peek());
  std::string text;
  if (t == json::Token::String) {
    // Taken before the read moves the position on, so that a fault points at the string itself.
    const std::size_t at = in.position();
    ZUMREK_TRY(in.read_string(text));
    return channel_from_text(in.document(), at, text, out);
  }
  if (t != json::Token::Object) return std::unexpected(in.unexpected("enum ClientChannel"));
  ZUMREK_TRY(in.begin_object());
  const std::size_t at = in.position();
  auto key = in.next_key(text);
  if (!key) return std::unexpected(std::move(key.error()));
  if (!*key)
    return std::unexpected(
        json::fault_in(in.document(), at, json::FaultKind::InvalidType, "empty map", "enum ClientChannel"));
  ZUMREK_TRY(channel_from_text(in.document(), at, text, out));
  auto v = ZUMREK_TRY(in.peek());
  // With `held`, {"rc": {}} passes like {"rc": null}, and {"rc": {"a": 1}} is refused; without it
  // the value has to satisfy read_null.
  if (held && v == json::Token::Object) {
    ZUMREK_TRY(in.begin_object());
    std::string inner;
    auto any = ZUMREK_TRY(in.next_key(inner));
    if (any) return std::unexpected(in.fault(json::FaultKind::InvalidType, "non-empty map", "null or an empty map"));
  } else if (auto s = in.read_null(); !s) {
    return s;
  }
  // A false answer here is how the end of the object is seen; {"rc": null, "dev": null} fails at
  // this step.
  auto more = ZUMREK_TRY(in.next_key(text));
  if (more)
    return std::unexpected(in.fault(json::FaultKind::InvalidType, "map with a second key", "enum ClientChannel"));
  return {};
}

json::Status read_client_channel(json::Reader& in, ClientChannel& out) {
  return read_client_channel_form(in, out, false);
}

}  // namespace zumrek
