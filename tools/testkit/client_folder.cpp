#include "testkit/client_folder.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "testkit/release_tree.h"
#include "testkit/testkit.h"
#include "zumrek/core/base/hex.h"

namespace zumrek::testkit {

namespace fs = std::filesystem;

ClientRecordFields client_record(std::string path, std::string_view content) {
  std::string digest = sha256_hex(content);
  return {std::move(path), content.size(), digest, "_objects/sha256/" + digest};
}

std::string client_manifest_json(const ClientManifestFields& f) {
  nlohmann::ordered_json j;
  j["package"] = f.package;
  j["channel"] = f.channel;
  j["production"] = f.production;
  j["encrypted"] = f.encrypted;
  j["version"] = f.version;
  j["build"] = f.build;
  j["builtAtUtc"] = f.built_at;
  if (f.component) j["component"] = *f.component;
  j["files"] = nlohmann::ordered_json::array();
  for (const auto& r : f.files)
    j["files"].push_back({{"path", r.path}, {"size", r.size}, {"sha256", r.sha256}, {"cdnPath", r.cdn_path}});
  return j.dump(2) + "\n";
}

std::string dev_signature(std::string_view document) { return sign_document(dev_private_key_pem(), document) + "\n"; }

std::string client_marker(std::string_view channel) {
  return channel == "dev" ? "ZUMREK dev client\n1\n" : "ZUMREK RC client\n1\n";
}

ClientVersion client_version(std::string name, std::string channel, std::vector<ClientFileSpec> listed) {
  ClientVersion v;
  v.name = std::move(name);
  v.manifest.channel = std::move(channel);
  for (const auto& f : listed) v.manifest.files.push_back(client_record(f.path, f.content));
  v.listed = std::move(listed);
  return v;
}

std::string write_client_version(const fs::path& client, const ClientVersion& v) {
  const fs::path dir = client / v.name;
  fs::create_directories(dir);
  for (const auto& f : v.listed) write_host_file(dir / f.path, f.content);
  for (const auto& f : v.unlisted) write_host_file(dir / f.path, f.content);
  const std::string manifest = (v.bom ? "\xEF\xBB\xBF" : "") + client_manifest_json(v.manifest);
  if (v.write_manifest) write_host_file(dir / ".zumrek-manifest.json", manifest);
  if (v.write_signature) write_host_file(dir / ".zumrek-manifest.json.sig", dev_signature(manifest));
  return manifest;
}

void write_client_marker(const fs::path& client, std::string_view channel) {
  write_host_file(client / ".zumrek-client-preview", client_marker(channel));
}

std::string current_json(std::string_view channel, std::string_view generation, std::string_view version,
                         std::string_view digest) {
  nlohmann::ordered_json j{{"channel", channel}, {"generation", generation}, {"version", version}, {"digest", digest}};
  return j.dump();
}

void write_current_for(const fs::path& client, const ClientVersion& v, std::string_view manifest_bytes) {
  write_host_file(client / "current",
                  current_json(v.manifest.channel, v.name, v.manifest.version, sha256_hex(manifest_bytes)));
}

void write_current_client(const fs::path& client, const ClientVersion& version) {
  write_client_marker(client, version.manifest.channel);
  write_current_for(client, version, write_client_version(client, version));
}

std::vector<std::string> tree_of(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory() && !it->is_symlink()) {
      if (fs::is_empty(it->path())) out.push_back(rel + "/");
    } else {
      out.push_back(rel);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zumrek::testkit
