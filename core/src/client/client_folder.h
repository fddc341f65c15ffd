#pragma once
// The steps of a client folder's removal: its marker, its pointer, its verified version folders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/core/client/client_update.h"
#include "zumrek/os/file.h"

namespace zumrek::client_update {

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
  std::string name;     // the folder's own name
  std::string version;  // of its manifest
  std::string digest;   // SHA-256 of the manifest file as stored, lower-case hexadecimal
  ClientChannel channel = ClientChannel::rc;
  std::vector<ClientFileRecord> files;

  bool operator==(const VersionFolder&) const = default;
};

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
