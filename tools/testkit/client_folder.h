#pragma once
// Client folders as the launcher leaves them: the channel's marker, the pointer `current` and
// version folders whose manifests are signed with the development key, so that a test
// describes a folder in a few lines:
//
//   auto v = client_version("v-0123456789abcdef", "rc", {{"bin/a.dll", "A"}});
//   v.unlisted = {{"bin/notes.txt", "kept"}};
//   write_client_marker(folder, "rc");
//   write_current_for(folder, v, write_client_version(folder, v));
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumrek::testkit {

struct ClientFileSpec {
  std::string path;  // "/" between folders
  std::string content;
};

// One `files` element, free to hold wrong values.
struct ClientRecordFields {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  std::string cdn_path;
};
// The correct record of a file with `content`.
ClientRecordFields client_record(std::string path, std::string_view content);

// The keys of a client manifest, free to hold wrong values.
struct ClientManifestFields {
  std::string package = "Zumrek-Client";
  std::string channel = "rc";
  bool production = false;
  bool encrypted = false;
  std::string version = "1.4.0";
  std::string build = "1400";
  std::string built_at = "2024-02-29T23:59:59Z";
  std::optional<std::string> component;
  std::vector<ClientRecordFields> files;
};
// Pretty JSON of the fields (the identity keys first, then `files`).
std::string client_manifest_json(const ClientManifestFields& fields);
// The detached signature text of `document` under the development key.
std::string dev_signature(std::string_view document);

// The marker content of a channel ("rc" or "dev").
std::string client_marker(std::string_view channel);

struct ClientVersion {
  std::string name;  // the version folder's name
  ClientManifestFields manifest;
  std::vector<ClientFileSpec> listed;    // written, and listed by the manifest
  std::vector<ClientFileSpec> unlisted;  // written, not listed
  bool bom = false;                      // the manifest begins with a byte-order mark
  bool write_manifest = true;
  bool write_signature = true;
};
// A version of `channel` that lists exactly `listed`.
ClientVersion client_version(std::string name, std::string channel, std::vector<ClientFileSpec> listed);

// Writes the version folder under the client folder's host path; the manifest's bytes as written.
std::string write_client_version(const std::filesystem::path& client, const ClientVersion& version);
void write_client_marker(const std::filesystem::path& client, std::string_view channel);
// The text of `current`.
std::string current_json(std::string_view channel, std::string_view generation, std::string_view version,
                         std::string_view digest);
// `current` naming `version`, whose manifest was written as `manifest_bytes`.
void write_current_for(const std::filesystem::path& client, const ClientVersion& version,
                       std::string_view manifest_bytes);
// A client folder of the version's channel as the launcher leaves it with `version` installed:
// the marker, the version folder and `current` naming it.
void write_current_client(const std::filesystem::path& client, const ClientVersion& version);

// Every file below `root` (folders that hold none included, with a trailing "/"), as relative
// paths with "/", sorted: what a removal left behind.
std::vector<std::string> tree_of(const std::filesystem::path& root);

}  // namespace zumrek::testkit
