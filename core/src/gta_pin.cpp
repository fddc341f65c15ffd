#include "gta_pin.h"

#include "json_reader.h"

namespace zumrek {
namespace {

constexpr json::Field kEntryFields[] = {
    json::field<&Policy::Entry::path>("path"),
    json::field<&Policy::Entry::size>("size"),
    json::field<&Policy::Entry::sha256>("sha256"),
};
constexpr json::Form kEntryForm{"Entry", json::UnknownKeys::Refuse, true, kEntryFields};

}  // namespace
}  // namespace zumrek

template <>
struct zumrek::json::Value<zumrek::Policy::Entry>
    : zumrek::json::RecordValue<zumrek::Policy::Entry, zumrek::kEntryForm> {};

namespace zumrek {
namespace {

constexpr json::Field kPolicyFields[] = {
    json::field<&Policy::schemaVersion>("schemaVersion"),
    json::field<&Policy::package>("package"),
    json::field<&Policy::build>("build"),
    json::field<&Policy::version>("version"),
    json::field<&Policy::files>("files"),
};
constexpr json::Form kPolicyForm{"Policy", json::UnknownKeys::Refuse, true, kPolicyFields};

}  // namespace

Result<Policy> parse_gta_pin(std::string_view document) {
  return json::parse_document(document, Policy{},
                              [](json::Reader& in, Policy& p) { return json::read_record(in, p, kPolicyForm); });
}

}  // namespace zumrek
