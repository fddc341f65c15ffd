#pragma once
// One test's world for the whole program: a user's folders, registry and drive C:, a display of
// its own, the GTA V stand-in folder registered where the game's installer puts it, and a content
// server on 127.0.0.1 publishing signed launcher releases.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "harness.h"
#include "testkit/env.h"
#include "testkit/https_server.h"
#include "testkit/release_tree.h"
#include "testkit/user_world.h"

namespace zumrek::e2e {

class World {
 public:
  World();

  const testkit::UserWorld& user() const { return user_; }
  testkit::HttpsServer& server() { return *server_; }
  // Host path of the launcher's record: the folder it started in, one line per start.
  std::filesystem::path launch_record() const { return record_; }

  // Puts the stand-in game into the world and registers it; returns its Windows path.
  std::string add_game();
  static constexpr const char* kManifestPath = "/channels/rc/launcher/launcher-manifest.json";
  // Publishes a release of a launcher that records its starts, or of the given image.
  testkit::PublishedRelease publish(const std::string& version);
  testkit::PublishedRelease publish(const std::string& version, const std::string& image);
  // The content server stops (connections are refused), or starts afresh at the same port and
  // with the same certificate, serving the published tree without any fault.
  void server_down();
  void server_up();
  // Host path of a published file ("/channels/...").
  std::filesystem::path published(const std::string& path) const { return tree_.path() / path.substr(1); }

  // Host path of a Windows path.
  std::filesystem::path host(const std::string& win) const;
  // The application-local data folder (settings, launcher.lock, session file).
  std::filesystem::path app_data() const;
  std::string read(const std::filesystem::path& path) const;

 private:
  testkit::UserWorld user_;
  testkit::TempDir home_;
  testkit::EnvVar cache_, state_home_;
  VirtualDisplay display_;
  testkit::TempDir tree_;
  std::unique_ptr<testkit::HttpsServer> server_;
  int port_ = 0;
  // The program reads these at start: they outlast any one server.
  std::optional<testkit::EnvVar> release_host_, ca_file_;
  std::filesystem::path record_;
  testkit::TlsIdentity identity_;
};

}  // namespace zumrek::e2e
