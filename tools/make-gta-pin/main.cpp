// make-gta-pin --folder DIR --key PRIVATE.pem --out DIR
//
// Writes the GTA V file list of the game folder DIR in its stored layout (gta-pin.json), the
// list's SHA-256 (gta-pin.json.sha256), its Ed25519 signature made with the private key
// (gta-pin.json.sig) and the digest of the folder's steam_api64.dll (steam_api64.dll.sha256):
// the four GTA V trust inputs of a build. The folder must hold the files of build 3889 at their
// sizes; the result is checked before anything is written (the list reads back, the signature
// verifies under the key's public half).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "testkit/gta_fixture.h"
#include "testkit/gta_pin_list.h"
#include "testkit/release_tree.h"
#include "testkit/testkit.h"
#include "zumrek/core/base/signature.h"
#include "zumrek/core/game/gta_pin.h"

namespace {

namespace fs = std::filesystem;
using zumrek::testkit::kGtaFixtureFiles;

std::string public_pem_of(const std::string& private_pem) {
  std::string pem = zumrek::testkit::ed25519_public_pem_of(private_pem);
  if (pem.empty()) throw std::runtime_error("the key is no Ed25519 private key");
  return pem;
}

// Each file present at the size of build 3889.
void check_sizes(const fs::path& folder) {
  for (const auto& f : kGtaFixtureFiles) {
    const fs::path p = folder / f.name;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) throw std::runtime_error(p.string() + " is no plain file");
    const auto size = fs::file_size(p);
    if (size != f.size)
      throw std::runtime_error(p.string() + " has " + std::to_string(size) + " bytes, build 3889 has " +
                               std::to_string(f.size));
  }
}

int run(const fs::path& folder, const fs::path& key_file, const fs::path& out) {
  check_sizes(folder);
  const std::string private_pem = zumrek::testkit::read_host_file(key_file);
  const auto signed_list = zumrek::testkit::sign_gta_pin(
      zumrek::testkit::gta_pin_text(zumrek::testkit::gta_pin_fields_of_folder(folder)), private_pem);
  const std::string steam_sha256 = zumrek::testkit::file_sha256(folder / "steam_api64.dll");

  if (auto parsed = zumrek::parse_gta_pin(signed_list.text); !parsed)
    throw std::runtime_error("the list does not read back: " + parsed.error().describe());
  const auto& sig = signed_list.signature;
  if (auto ok = zumrek::verify_signature_with_key(
          public_pem_of(private_pem),
          std::span(reinterpret_cast<const std::uint8_t*>(signed_list.text.data()), signed_list.text.size()),
          std::span(reinterpret_cast<const std::uint8_t*>(sig.data()), sig.size()));
      !ok)
    throw std::runtime_error("the signature does not verify: " + ok.error().describe());

  zumrek::testkit::write_host_file(out / "gta-pin.json", signed_list.text);
  zumrek::testkit::write_host_file(out / "gta-pin.json.sha256", signed_list.sha256 + "\n");
  zumrek::testkit::write_host_file(out / "gta-pin.json.sig", signed_list.signature + "\n");
  zumrek::testkit::write_host_file(out / "steam_api64.dll.sha256", steam_sha256 + "\n");
  std::printf("gta-pin.json: %zu bytes, sha256 %s\nsteam_api64.dll: sha256 %s\n", signed_list.text.size(),
              signed_list.sha256.c_str(), steam_sha256.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder, key, out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view opt = argv[i];
    if (opt == "--folder")
      folder = argv[i + 1];
    else if (opt == "--key")
      key = argv[i + 1];
    else if (opt == "--out")
      out = argv[i + 1];
    else
      folder.clear(), i = argc;
  }
  if (argc != 7 || folder.empty() || key.empty() || out.empty()) {
    std::fprintf(stderr, "usage: %s --folder GAME_DIR --key PRIVATE.pem --out DIR\n", argv[0]);
    return 2;
  }
  try {
    return run(folder, key, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-gta-pin: %s\n", e.what());
    return 1;
  }
}
