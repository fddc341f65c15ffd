#include "receipt.h"

#include "json_reader.h"

namespace zumrek {
namespace {

constexpr json::Field kEntryFields[] = {
    json::field<&Receipt::Entry::path>("path"),
    json::field<&Receipt::Entry::size>("size"),
    json::field<&Receipt::Entry::sha256>("sha256"),
};
constexpr json::Form kEntryForm{"Entry", json::UnknownKeys::Ignore, true, kEntryFields};

}  // namespace
}  // namespace zumrek

template <>
struct zumrek::json::Value<zumrek::Receipt::Entry>
    : zumrek::json::RecordValue<zumrek::Receipt::Entry, zumrek::kEntryForm> {};

namespace zumrek {
namespace {

constexpr json::Field kReceiptFields[] = {
    json::field<&Receipt::schemaVersion>("schemaVersion"),
    json::field<&Receipt::version>("version"),
    json::field<&Receipt::packageSha256>("packageSha256"),
    json::field<&Receipt::files>("files"),
};
constexpr json::Form kReceiptForm{"Receipt", json::UnknownKeys::Ignore, true, kReceiptFields};

}  // namespace

Result<Receipt> parse_receipt(std::string_view document) {
  return json::parse_document(document, Receipt{},
                              [](json::Reader& in, Receipt& r) { return json::read_record(in, r, kReceiptForm); });
}

}  // namespace zumrek
