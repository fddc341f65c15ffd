// Writes the seeds of fuzz_client_manifest into the folder it is given: manifests from the
// testkit's client folder builder, valid ones of both channels and near misses of each check.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit/client_folder.h"
#include "testkit/testkit.h"

namespace tk = zumrek::testkit;

// Edits copies of one rc manifest, turns them all into JSON, adds two documents built by hand,
// then writes everything in one call.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  tk::ClientManifestFields base;
  base.files = {tk::client_record("Zumrek.Client.exe", "exe"), tk::client_record("bin/a.dll", "a"),
                tk::client_record("bin/sub/b y_1.2", "b")};
  std::vector<std::pair<std::string, tk::ClientManifestFields>> fields = {{"rc", base}};
  auto with = [&](const char* name, auto edit) {
    // A fresh copy of base for each seed, so edits never add up.
    tk::ClientManifestFields f = base;
    edit(f);
    fields.emplace_back(name, f);
  };
  with("dev", [](auto& f) { f.channel = "dev"; });
  // 2000 divides by 400, so it has a 29 February.
  with("fraction", [](auto& f) { f.built_at = "2000-02-29T00:00:00.123456789Z"; });
  // 1900 divides by 100 but not by 400, so this day does not exist.
  with("bad-date", [](auto& f) { f.built_at = "1900-02-29T00:00:00Z"; });
  with("no-files", [](auto& f) { f.files.clear(); });
  // base already has bin/a.dll as a file, so it cannot also be a folder.
  with("folder-taken", [](auto& f) { f.files.push_back(tk::client_record("bin/a.dll/c", "c")); });
  // Differs from bin/a.dll only in letter case; the fuzz target aborts if an accepted manifest
  // holds both.
  with("duplicate", [](auto& f) { f.files.push_back(tk::client_record("BIN/A.dll", "a")); });
  // Windows reserves COM1 even with an extension.
  with("device-name", [](auto& f) { f.files.push_back(tk::client_record("sub/COM1.txt", "c")); });
  // 2^53 - 1, the end of the range in which a double holds every integer exactly.
  with("big-sizes", [](auto& f) { f.files[0].size = 9007199254740991; });
  // Each size is 2^63, so their sum, 2^64, wraps to 0 in 64 bits.
  with("overflow", [](auto& f) { f.files[0].size = f.files[1].size = 9223372036854775808u; });
  with("component", [](auto& f) { f.component = "x"; });
  std::vector<std::pair<std::string, std::string>> seeds;
  for (const auto& [name, f] : fields) seeds.emplace_back(name, tk::client_manifest_json(f));
  seeds.emplace_back("bom", "\xEF\xBB\xBF" + tk::client_manifest_json(base));
  // The file record is an array, its values told apart by position, and the channel is an object
  // keyed by its name; x and the trailing object are extras.
  seeds.emplace_back(
      "array-records",
      R"({"package":"Zumrek-Client","channel":{"rc":{}},"production":false,"encrypted":false,)"
      R"("version":"1","build":"1","builtAtUtc":"2024-01-01T00:00:00Z","x":[1,{"y":null}],)"
      R"("files":[["a",1,"ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb",)"
      R"("_objects/sha256/ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb",{"d":1}]]})");

  const std::filesystem::path dir = argv[1];
  const bool ok = tk::write_seed_files(dir, seeds);
  if (!ok) std::fprintf(stderr, "%s: could not write every seed into %s\n", argv[0], dir.c_str());
  return ok ? 0 : 1;
}
