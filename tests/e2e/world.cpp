#include "world.h"

#include <cstdlib>
#include <stdexcept>

#include "testkit/gta_fixture.h"
#include "testkit/testkit.h"
#include "zumrek/dev_signing_key.h"
#include "zumrek/os/path.h"

namespace zumrek::e2e {

World::World()
    : cache_("XDG_CACHE_HOME", (home_.path() / "cache").c_str()),
      state_home_("XDG_STATE_HOME", (home_.path() / "state").c_str()),
      record_(home_.path() / "launched.txt"),
      identity_(testkit::TlsIdentity::generate()) {
  std::filesystem::create_directories(home_.path() / "cache");
  std::filesystem::create_directories(home_.path() / "state");
  server_up();
  // Kept for later restarts: ZUMREK_DEV_RELEASE_HOST is set once below, so a server on another
  // port would not be found.
  port_ = server_->port();
  const auto ca = home_.path() / "ca.pem";
  testkit::write_host_file(ca, identity_.ca_pem());
  release_host_.emplace("ZUMREK_DEV_RELEASE_HOST", server_->host().c_str());
  ca_file_.emplace("ZUMREK_DEV_CA_FILE", ca.c_str());
}

std::filesystem::path World::host(const std::string& win) const {
  auto host = os::to_host(win);
  if (!host) throw std::runtime_error("no host path for " + win);
  return *host;
}

// XDG_DATA_HOME is looked up at each call and must be set, as a null result cannot form a path.
std::filesystem::path World::app_data() const {
  return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "net.zumrekmp.launcher";
}

std::string World::read(const std::filesystem::path& path) const { return testkit::read_host_file(path); }

std::string World::add_game() {
  // The program has no drive mapping of its own: a folder it sees is on Z:, the host's root.
  const auto dir = home_.path() / "Games" / "GTA V";
  testkit::place_gta_fixture(dir);
  auto win = os::from_host(dir.string());
  if (!win) throw std::runtime_error("no Windows path for " + dir.string());
  const std::string folder = *win;
  if (!testkit::register_gta_folder(folder)) throw std::runtime_error("cannot register the game folder");
  return folder;
}

testkit::PublishedRelease World::publish(const std::string& version) {
  // The launcher is a script: it notes the folder it was started in, so a test sees it ran.
  return publish(version, "#!/bin/sh\n# ZUMREK " + version + "\npwd >> '" + record_.string() + "'\n");
}

testkit::PublishedRelease World::publish(const std::string& version, const std::string& image) {
  // Published as a release manager would: tools/publish-release writes the signed tree.
  const auto exe = home_.path() / ("Zumrek-" + version + ".exe");
  testkit::write_host_file(exe, image);
  // Single quotes keep paths with spaces whole in the shell; no part may itself contain one.
  const std::string command = std::string("'") + ZUMREK_PUBLISH_RELEASE + "' '" + exe.string() + "' '" + version +
                              "' '" + trust::dev_private_key_file + "' '" + tree_.path().string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("publish-release failed for " + version);
  testkit::PublishedRelease release;
  release.version = version;
  release.launcher = image;
  release.manifest = read(published(kManifestPath));
  release.signature = read(published(std::string(kManifestPath) + ".sig"));
  const auto fields = json::parse(release.manifest);
  release.archive_sha256 = fields.at("sha256").get<std::string>();
  // cdnPath is relative to the manifest's folder; a missing field makes at() throw.
  release.archive = read(tree_.path() / "channels/rc/launcher" / fields.at("cdnPath").get<std::string>());
  return release;
}

void World::server_down() { server_.reset(); }

void World::server_up() {
  // The old server must go before the new one is built: assignment alone would construct the
  // second while the first still held the port.
  server_.reset();
  server_ = std::make_unique<testkit::HttpsServer>(identity_, port_);
  server_->serve_tree(tree_.path());
}

}  // namespace zumrek::e2e
