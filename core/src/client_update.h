#pragma once
// Client folders: the records of the version pointer `current` and of the version-only identity
// of a client manifest, and the removal of a client folder down to exactly what signed client
// manifests prove to be the launcher's. Anything else in the folder stays, with the folders
// that hold it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "json_reader.h"
#include "zumrek/os/file.h"

namespace zumrek::client_update {

// The client's release channel.
enum class ClientChannel : std::uint8_t { rc, dev };

struct Current {
  ClientChannel channel = ClientChannel::rc;
  std::string generation;
  std::string version;
  std::string digest;

  bool operator==(const Current&) const = default;
};

// The version of a client manifest, every other key of the document ignored.
struct Identity {
  std::string version;

  bool operator==(const Identity&) const = default;
};

enum class CurrentField : std::uint8_t { channel, generation, version, digest };

Result<Current> parse_current(std::string_view document);
// The manifest's bytes, without a leading byte-order mark.
Result<Identity> parse_version_identity(std::string_view document);

json::Status read_current(json::Reader& in, Current& out);
json::Status read_version_identity(json::Reader& in, Identity& out);
std::optional<CurrentField> current_field_of(std::string_view key);

// A channel read straight from a document: "rc" or "dev", or an object whose one key is one of
// them with null as its value.
json::Status read_client_channel(json::Reader& in, ClientChannel& out);

// The two channel readers in one: the held form (inside the client manifest) also takes an
// empty object as the value of the object form.
json::Status read_client_channel_form(json::Reader& in, ClientChannel& out, bool held);

// ---- client folders ----

inline constexpr std::string_view kClientMarkerName = ".zumrek-client-preview";
inline constexpr std::string_view kCurrentName = "current";
inline constexpr std::string_view kClientManifestName = ".zumrek-manifest.json";
inline constexpr std::string_view kClientSignatureName = ".zumrek-manifest.json.sig";

// The exact marker contents of the two channels.
inline constexpr std::string_view kRcClientMarker = "ZUMREK RC client\n1\n";
inline constexpr std::string_view kDevClientMarker = "ZUMREK dev client\n1\n";

// Read caps of the client documents.
inline constexpr std::size_t kClientMarkerCap = 128;
inline constexpr std::size_t kCurrentCap = 4096;
inline constexpr std::size_t kClientManifestCap = 8388608;
inline constexpr std::size_t kClientSignatureCap = 16384;

// A file record of a verified manifest, reduced to what the removal uses.
struct ClientFileRecord {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  std::string cdnPath;

  bool operator==(const ClientFileRecord&) const = default;
};

// A version folder whose manifest passed its check.
struct VersionFolder {
  std::string name;    // the folder's own name
  std::string version;  // of its manifest
  std::string digest;  // SHA-256 of the manifest file as stored, lower-case hexadecimal
  ClientChannel channel = ClientChannel::rc;
  std::vector<ClientFileRecord> files;

  bool operator==(const VersionFolder&) const = default;
};

// The removals the uninstall runs: client-rc holds the channel rc, client-beta the channel dev.
Result<void> remove_rc_client_folder(std::string_view folder);
Result<void> remove_beta_client_folder(std::string_view folder);
// Removes what the folder's marker, `current` and the verified manifests prove to be the
// launcher's; a folder without the channel's marker is left alone. Nothing is rolled back.
Result<void> remove_client_folder(std::string_view folder, ClientChannel channel);

// Whether the folder holds the channel's marker; other content is an error.
Result<bool> read_client_marker(std::string_view folder, ClientChannel channel);
// The version folder `current` names, checked against it; none without `current`.
Result<std::optional<VersionFolder>> read_current_pointer(std::string_view folder, ClientChannel channel);
// The version folder with its manifest verified for `channel`.
Result<VersionFolder> read_version_folder(std::string_view version_folder, ClientChannel channel);
// Deletes the listed files, then the manifest and signature, and every folder left empty.
Result<void> remove_version_folder(std::string_view version_folder, const std::vector<ClientFileRecord>& records);

// "v-" and 16 ASCII letters or digits.
bool is_version_folder_name(std::string_view name);

// A client document opened for reading, sharing read only; a folder or link is refused.
Result<os::Handle> open_client_file(std::string_view path);
// The whole document, refused when larger than `cap`; never reads more than cap + 1 bytes.
Result<std::string> read_client_file(std::string_view path, std::size_t cap);
// Deletes a plain file at `path` (read-only too); a free name is done.
Result<void> remove_file_if_present(std::string_view path);
// Removes an empty folder; a missing or non-empty one is done too.
Result<void> remove_dir_if_empty(std::string_view folder);

}  // namespace zumrek::client_update
