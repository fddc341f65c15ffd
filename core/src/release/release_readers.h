#pragma once
// The readers of the release manifest's record, for the manifest and the tests.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_reader.h"
#include "zumrek/core/release/release.h"

namespace zumrek {

enum class ReleaseField : std::uint8_t { version, schemaVersion, channel, size, sha256, cdnPath, zip, files };

// The readers of one `Release` and of one `File` value.
json::Status read_release(json::Reader& in, Release& out);
json::Status read_release_file(json::Reader& in, File& out);

// The field that `key` names, matched exactly.
std::optional<ReleaseField> release_field_of(std::string_view key);

}  // namespace zumrek
