#include "install/receipt.h"

#include "base/json_reader.h"

namespace zumrek {
namespace {

constexpr json::Form kEntryForm{"Entry", json::UnknownKeys::Ignore, true, json::kFileEntryFields<Receipt::Entry>};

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
  return json::parse_record_document<Receipt, kReceiptForm>(document);
}

}  // namespace zumrek
