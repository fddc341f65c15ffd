// Writes the seeds of fuzz_pe_version into the folder it is given: small images from the
// testkit's PE builder, valid ones of both formats and every damaged variant, so the fuzzer
// starts from inputs that reach the version block.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit/pe_builder.h"

namespace tk = zumrek::testkit;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  for (tk::PeFormat format : {tk::PeFormat::Pe32, tk::PeFormat::Pe32Plus}) {
    const std::string tag = format == tk::PeFormat::Pe32 ? "pe32" : "pe32plus";
    tk::PeOptions o;
    o.format = format;
    o.manifest = false;
    seeds.emplace_back(tag + "-no-resources", tk::build_pe(o).bytes);
    o.manifest = true;
    seeds.emplace_back(tag + "-manifest-only", tk::build_pe(o).bytes);
    o.version = tk::PeVersion{{1, 2, 3, 4}, {5, 6, 7, 8}};
    seeds.emplace_back(tag + "-version", tk::build_pe(o).bytes);
    for (tk::PeDamage damage : tk::all_pe_damages()) {
      seeds.emplace_back(tag + "-" + tk::pe_damage_name(damage), tk::damaged_pe(o, damage));
    }
  }

  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  bool ok = !ec;
  for (const auto& [name, bytes] : seeds) ok = tk::write_pe(dir / ("seed-" + name), bytes) && ok;
  if (!ok) std::fprintf(stderr, "%s: could not write every seed into %s\n", argv[0], dir.c_str());
  return ok ? 0 : 1;
}
