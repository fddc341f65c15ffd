#pragma once
// The client manifest `.zumrek-manifest.json` of a client version folder: its file records and
// its identity, whose keys stand at the manifest's top level. Only the JSON form is read here;
// the signature and the values are checked by the client manifest check.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "zumrek/core/base/error.h"
#include "zumrek/core/client/client_channel.h"

namespace zumrek::client_manifest {

// The manifest of a client version folder and its detached signature, with their read caps.
inline constexpr std::string_view kClientManifestName = ".zumrek-manifest.json";
inline constexpr std::string_view kClientSignatureName = ".zumrek-manifest.json.sig";
inline constexpr std::size_t kClientManifestCap = 8388608;
inline constexpr std::size_t kClientSignatureCap = 16384;

struct Identity {
  std::string package;
  ClientChannel channel = ClientChannel::rc;
  bool production = false;
  bool encrypted = false;
  std::string version;
  std::string build;
  std::string builtAtUtc;

  bool operator==(const Identity&) const = default;
};

// One file of the client.
struct Record {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  std::string cdnPath;
  std::optional<nlohmann::json> delta;  // any JSON value, kept whole; null gives none

  bool operator==(const Record&) const = default;
};

struct Manifest {
  std::optional<std::string> component;
  std::vector<Record> files;
  Identity identity;

  bool operator==(const Manifest&) const = default;
};

enum class IdentityField : std::uint8_t { package, channel, production, encrypted, version, build, builtAtUtc };
enum class RecordField : std::uint8_t { path, size, sha256, cdnPath, delta };

// The manifest's bytes, without a leading byte-order mark (the caller removes one).
Result<Manifest> parse_client_manifest(std::string_view document);

// Whether a client manifest is genuine and well formed for `channel`: the caps, the detached
// signature over the bytes exactly as stored, then check_signed_client_manifest.
Result<Manifest> verify_client_manifest(std::string_view manifest, ClientChannel channel, std::string_view signature);

// The checks of a manifest whose signature has been verified: one leading byte-order mark
// removed, the reading, the identity, the build time, the texts and the file records. Called
// only by verify_client_manifest, and directly by the fuzz harness, which cannot sign.
Result<Manifest> check_signed_client_manifest(std::string_view manifest, ClientChannel channel);

// The rule for the `path` of a file record.
bool is_valid_client_path(std::string_view path);

// The form YYYY-MM-DDTHH:MM:SS[.fraction]Z of `builtAtUtc`, with real dates and times.
bool is_valid_built_at(std::string_view text);

json::Status read_manifest(json::Reader& in, Manifest& out);
// The identity from the held top-level entries of a manifest; the entries it takes are removed.
// A missing field is reported at offset `missing_at` of the document.
json::Status read_manifest_identity(std::string_view document, std::vector<json::HeldEntry>& held, Identity& out,
                                    std::size_t missing_at);
json::Status read_record_list(json::Reader& in, std::vector<Record>& out);
json::Status read_record(json::Reader& in, Record& out);
// A channel from a held value: "rc" or "dev", or an object of exactly one entry whose key is one
// of them and whose value is null or an empty object.
json::Status read_held_client_channel(json::Reader& in, ClientChannel& out);

std::optional<IdentityField> identity_field_of(std::string_view key);
std::optional<RecordField> record_field_of(std::string_view key);

}  // namespace zumrek::client_manifest
