/*
 * Parses the saved session's JSON into a Saved. Unlike the release and settings forms, this one
 * refuses unknown keys, so adding a key means extending kSavedFields first.
 */
#include "session.h"

#include "json_reader.h"

namespace zumrek {
namespace {

constexpr json::Field kSavedFields[] = {
    json::field<&Saved::refreshToken>("refreshToken"),
    json::field<&Saved::channel>("channel"),
};
constexpr json::Form kSavedForm{"Saved", json::UnknownKeys::Refuse, true, kSavedFields};

}  // namespace

Result<Saved> parse_saved(std::string_view document) {
  return json::parse_document(document, Saved{},
                              [](json::Reader& in, Saved& s) { return json::read_record(in, s, kSavedForm); });
}

}  // namespace zumrek
