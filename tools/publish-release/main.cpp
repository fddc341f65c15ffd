// publish-release <Zumrek.exe> <version> <private-key.pem> <output folder>
//
// Writes the content tree of one launcher release under the output folder:
//   channels/rc/launcher/launcher-manifest.json       the manifest
//   channels/rc/launcher/launcher-manifest.json.sig   its detached Ed25519 signature
//   channels/rc/launcher/_objects/sha256/<digest>     the ZIP holding Zumrek.exe
// and checks the result the way the installer reads it before anything is written.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <string>

#include "testkit/release_tree.h"
#include "testkit/testkit.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/base/signature.h"
#include "zumrek/core/release/release_manifest.h"

namespace {

int refuse(const std::string& why) {
  std::fprintf(stderr, "publish-release: %s\n", why.c_str());
  return 1;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <Zumrek.exe> <version> <private-key.pem> <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path launcher_file = argv[1], key_file = argv[3], out = argv[4];
  const std::string version = argv[2];
  std::string launcher, key;
  try {
    launcher = zumrek::testkit::read_host_file(launcher_file);
    key = zumrek::testkit::read_host_file(key_file);
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  if (auto ok = zumrek::parse_version(version); !ok) return refuse("version " + version + ": " + ok.error().describe());
  const std::string public_pem = zumrek::testkit::ed25519_public_pem_of(key);
  if (public_pem.empty()) return refuse(key_file.string() + " is not a PEM Ed25519 private key");

  zumrek::testkit::PublishedRelease release;
  try {
    release = zumrek::testkit::make_release(launcher, version, key);
  } catch (const std::exception& e) {
    return refuse(e.what());
  }

  // The checks of the installer, before anything is written.
  if (auto ok = zumrek::verify_signature_with_key(public_pem, bytes(release.manifest), bytes(release.signature)); !ok)
    return refuse(ok.error().describe());
  if (public_pem == zumrek::PUBLIC_KEY_PEM) {
    if (auto ok = zumrek::parse_launcher_release(bytes(release.manifest), bytes(release.signature)); !ok)
      return refuse(ok.error().describe());
  } else {
    // Signed for another build: everything but the key is checked.
    auto parsed = zumrek::parse_release(release.manifest);
    if (!parsed) return refuse(parsed.error().describe());
    if (auto ok = zumrek::archive(*parsed); !ok) return refuse("archive: " + ok.error().describe());
    if (auto ok = zumrek::find_launcher_entry(*parsed); !ok) return refuse("Zumrek.exe: " + ok.error().describe());
  }
  if (release.manifest.size() > zumrek::MANIFEST_LIMIT) return refuse("the manifest is over its cap");

  try {
    zumrek::testkit::write_release_tree(out, release);
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  std::printf("version %s\narchive _objects/sha256/%s (%zu bytes)\nZumrek.exe %zu bytes, sha256 %s\n", version.c_str(),
              release.archive_sha256.c_str(), release.archive.size(), launcher.size(),
              zumrek::sha256_hex(launcher).c_str());
  if (public_pem != zumrek::PUBLIC_KEY_PEM) std::printf("note: signed with a key this build does not carry\n");
  return 0;
}
