// The GTA V folder check over the stand-in folder (eight files, about 49 MB, in the page cache)
// against its anchor, `openssl dgst -sha256` over the same eight files, in the same run. The
// counter vs_openssl is OpenSSL's time over ours: 1.0 is the same throughput, above it faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game.h"
#include "testkit/drive.h"
#include "testkit/gta_fixture.h"

namespace {

namespace fs = std::filesystem;
using zumrek::testkit::kGtaFixtureFiles;

constexpr const char* kFolder = "SteamLibrary\\steamapps\\common\\Grand Theft Auto V";

std::uint64_t total_bytes() {
  std::uint64_t n = 0;
  for (const auto& f : kGtaFixtureFiles) n += f.size;
  return n;
}

// One stand-in Steam folder on C: for the whole run.
struct World {
  zumrek::testkit::MappedDrive c{'C'};
  fs::path host = c.host("SteamLibrary/steamapps/common/Grand Theft Auto V");
  std::string win = c.win(kFolder);
  World() { zumrek::testkit::place_gta_fixture(host); }
};

World& world() {
  static World w;
  return w;
}

// Seconds per anchor run, measured by the first benchmark for the second.
double anchor_seconds = 0;

void BM_OpensslDgstSha256(benchmark::State& state) {
  std::string cmd = "openssl dgst -sha256";
  for (const auto& f : kGtaFixtureFiles) cmd += " '" + (world().host / f.name).string() + "'";
  cmd += " >/dev/null";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("openssl dgst failed");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  anchor_seconds = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}

void BM_VerifyGtaFolder(benchmark::State& state) {
  const std::string& path = world().win;
  {
    auto first = zumrek::verify_gta_folder(path);
    if (!first || first->store() != zumrek::GameStore::Steam) {
      const std::string why = first ? "not judged a Steam folder" : first.error().describe();
      state.SkipWithError(why.c_str());
      return;
    }
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = zumrek::verify_gta_folder(path);
    benchmark::DoNotOptimize(r);
    r = std::unexpected(zumrek::Error("dropped"));  // the handles close inside the timing
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double ours = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
  if (anchor_seconds > 0) state.counters["vs_openssl"] = anchor_seconds / ours;
}

BENCHMARK(BM_OpensslDgstSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VerifyGtaFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
