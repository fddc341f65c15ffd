#include "zumrek/core/game/gta_pin.h"

#include "base/json_reader.h"

namespace zumrek {
namespace {

constexpr json::Form kEntryForm{"Entry", json::UnknownKeys::Refuse, true, json::kFileEntryFields<Policy::Entry>};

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
  return json::parse_record_document<Policy, kPolicyForm>(document);
}

}  // namespace zumrek
