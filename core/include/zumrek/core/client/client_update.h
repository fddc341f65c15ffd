#pragma once
// Client folders: the records of the version pointer `current` and of the version-only identity
// of a client manifest, and the removal of a client folder down to exactly what signed client
// manifests prove to be the launcher's. Anything else in the folder stays, with the folders
// that hold it.
#include <cstddef>
#include <string>
#include <string_view>

#include "zumrek/core/base/error.h"
#include "zumrek/core/client/client_channel.h"

namespace zumrek::client_update {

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

Result<Current> parse_current(std::string_view document);
// The manifest's bytes, without a leading byte-order mark.
Result<Identity> parse_version_identity(std::string_view document);

inline constexpr std::string_view kClientMarkerName = ".zumrek-client-preview";
inline constexpr std::string_view kCurrentName = "current";

// The exact marker contents of the two channels.
inline constexpr std::string_view kRcClientMarker = "ZUMREK RC client\n1\n";
inline constexpr std::string_view kDevClientMarker = "ZUMREK dev client\n1\n";

// Read caps of the client documents.
inline constexpr std::size_t kClientMarkerCap = 128;
inline constexpr std::size_t kCurrentCap = 4096;

// The removals the uninstall runs: client-rc holds the channel rc, client-beta the channel dev.
Result<void> remove_rc_client_folder(std::string_view folder);
Result<void> remove_beta_client_folder(std::string_view folder);
// Removes what the folder's marker, `current` and the verified manifests prove to be the
// launcher's; a folder without the channel's marker is left alone. Nothing is rolled back.
Result<void> remove_client_folder(std::string_view folder, ClientChannel channel);

}  // namespace zumrek::client_update
