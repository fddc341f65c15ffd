// The JSON reader on arbitrary bytes: the generic mode and every record reader. Besides not
// crashing, the readers must agree with each other and with nlohmann::json:
// - the generic mode accepts exactly what nlohmann accepts, except that it refuses a leading
//   byte-order mark (nlohmann skips one) and values nested deeper than the limit; nlohmann also
//   takes a NUL byte for the end of the input, so a document with one must simply be refused;
// - a document that a record reader accepts is well-formed JSON, so the generic mode accepts it
//   too unless it is too deep (a record skips ignored values at any depth);
// - a settings record read from a document is written and read back unchanged;
// - every reading error's description is valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "client/client_manifest.h"
#include "install/receipt.h"
#include "zumrek/core/client/client_update.h"
#include "zumrek/core/game/gta_pin.h"
#include "zumrek/core/release/release.h"
#include "zumrek/core/settings/session.h"
#include "zumrek/core/settings/settings.h"

namespace {

using zumrek::json::FaultKind;

bool too_deep(const zumrek::Error& e) { return zumrek::json::fault_kind_of(e) == FaultKind::TooDeep; }

// A reading error's description ends up in answers written as JSON: it must be valid UTF-8.
void valid_text(const zumrek::Error& e) {
  try {
    (void)nlohmann::json(e.message()).dump();
  } catch (const nlohmann::json::type_error&) {
    std::abort();
  }
}

// A reader's answer must be a value or a reading error with a recognised kind.
template <class T>
bool accepted(const zumrek::Result<T>& r) {
  if (!r && !zumrek::json::fault_kind_of(r.error())) std::abort();
  if (!r) valid_text(r.error());
  return r.has_value();
}

template <class T>
void record_implies_generic(const zumrek::Result<T>& r, const zumrek::Result<nlohmann::json>& generic) {
  if (accepted(r) && !generic && !too_deep(generic.error())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  const auto generic = zumrek::parse_json_value_legacy(doc);
  accepted(generic);

  const bool ours = generic.has_value();
  const bool theirs = nlohmann::json::accept(doc.begin(), doc.end());
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (doc.find('\0') != std::string_view::npos) {
    if (ours) std::abort();
  } else if (doc.starts_with(kBom)) {
    if (ours) std::abort();
    const auto rest = zumrek::parse_json_value_legacy(doc.substr(kBom.size()));
    if (rest.has_value() != theirs && !(rest ? false : too_deep(rest.error()))) std::abort();
  } else if (ours != theirs && !(ours ? false : too_deep(generic.error()))) {
    std::abort();
  }
  // What both accept is the same value; both keep the later value of a repeated key.
  if (ours && theirs) {
    const auto parsed = nlohmann::json::parse(doc.begin(), doc.end(), nullptr, false);
    if (parsed.is_discarded() || parsed != *generic) std::abort();
  }

  const auto settings = zumrek::parse_settings(doc);
  record_implies_generic(settings, generic);
  if (settings) {
    const auto back = zumrek::parse_settings(zumrek::format_settings_json(*settings));
    if (!back || !(*back == *settings)) std::abort();
    (void)zumrek::check_settings(*settings);
    (void)zumrek::serialize_settings(*settings).dump();
  }
  record_implies_generic(zumrek::parse_game_settings(doc), generic);
  record_implies_generic(zumrek::parse_release(doc), generic);
  record_implies_generic(zumrek::parse_receipt(doc), generic);
  record_implies_generic(zumrek::parse_gta_pin(doc), generic);
  record_implies_generic(zumrek::parse_saved(doc), generic);
  record_implies_generic(zumrek::client_update::parse_current(doc), generic);
  record_implies_generic(zumrek::client_update::parse_version_identity(doc), generic);
  record_implies_generic(zumrek::client_manifest::parse_client_manifest(doc), generic);
  return 0;
}
