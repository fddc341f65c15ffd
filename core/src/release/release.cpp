/*
 * Reads the release manifest's JSON into a Release through two field tables, one for the record
 * and one for its file entries. Keys outside the tables are ignored, and values are not judged
 * here.
 */
#include "zumrek/core/release/release.h"

#include "release/release_readers.h"

namespace zumrek {
namespace {

constexpr json::Form kFileForm{"File", json::UnknownKeys::Ignore, true, json::kFileEntryFields<File>};

}  // namespace
}  // namespace zumrek

// An explicit specialization has to be declared before the first use that would instantiate it, so
// this stands ahead of kReleaseFields, whose files field holds File values.
template <>
struct zumrek::json::Value<zumrek::File> : zumrek::json::RecordValue<zumrek::File, zumrek::kFileForm> {};

namespace zumrek {
namespace {

constexpr json::Field kReleaseFields[] = {
    json::field<&Release::version>("version"), json::field<&Release::schemaVersion>("schemaVersion"),
    json::field<&Release::channel>("channel"), json::field<&Release::size>("size"),
    json::field<&Release::sha256>("sha256"),   json::field<&Release::cdnPath>("cdnPath"),
    json::field<&Release::zip>("zip"),         json::field<&Release::files>("files"),
};
constexpr json::Form kReleaseForm{"Release", json::UnknownKeys::Ignore, true, kReleaseFields};

}  // namespace

json::Status read_release(json::Reader& in, Release& out) { return json::read_record(in, out, kReleaseForm); }

json::Status read_release_file(json::Reader& in, File& out) { return json::read_record(in, out, kFileForm); }

std::optional<ReleaseField> release_field_of(std::string_view key) {
  // The cast relies on kReleaseFields and ReleaseField listing the same names in the same order:
  // "zip" is index 6 in both.
  if (auto i = json::field_index(kReleaseForm, key)) return static_cast<ReleaseField>(*i);
  return std::nullopt;
}

Result<Release> parse_release(std::string_view document) {
  return json::parse_document(document, Release{}, read_release);
}

}  // namespace zumrek
