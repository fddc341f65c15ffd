// Writes the seeds of fuzz_launcher_archive into the folder it is given: every ZIP fixture of
// the testkit (stored, deflated, other method, encrypted, wrong CRC, ZIP64...) around a small
// launcher, so the fuzzer starts from archives that reach the entry.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit/testkit.h"
#include "testkit/zip_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // Small and compressible, so that deflate has work to do and the seeds stay short.
  std::string launcher = "MZ";
  for (int i = 0; i < 64; ++i) launcher += "launcher block " + std::to_string(i * i) + "\n";
  std::vector<std::pair<std::string, std::string>> seeds;
  for (auto& f : zumrek::testkit::zip_fixtures(launcher)) seeds.emplace_back(std::move(f.name), std::move(f.bytes));
  const bool ok = zumrek::testkit::write_seed_files(dir, seeds);
  if (!ok) std::fprintf(stderr, "%s: could not write every seed into %s\n", argv[0], dir.c_str());
  return ok ? 0 : 1;
}
