// The GTA V folder check beside what it can be measured against, in three figures:
//  1. whole processes on the tests' stand-in folder (eight files, 49 MB): gta-check-once, one
//     verify_gta_folder in a process of its own, against `openssl dgst -sha256` over the same
//     eight files, a process that only reads and hashes them;
//  2. in-process steady state on the same folder: verify_gta_folder again and again in this
//     process, against the time the single-core SHA-256 rate of `openssl speed` gives for the
//     same bytes (the limit: hashing alone, no reading);
//  3. the same on a large stand-in of the real layout's proportions (every file
//     GTA_BENCH_SCALE times its size, default 100, about 4.9 GB; 0 skips it), written once under
//     the build tree and kept for the next run: check_pinned_file of the eight files in turn,
//     against the same rate.
// Every figure is the min and median of interleaved runs; the files are in the page cache.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compare.h"
#include "testkit/gta_fixture.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/game/game.h"

namespace {

namespace fs = std::filesystem;
using zumrek::testkit::kGtaFixtureFiles;

constexpr std::size_t kBlock = 131072;  // the check's read size, also openssl speed's block

std::uint64_t fixture_bytes(std::uint64_t scale = 1) {
  std::uint64_t n = 0;
  for (const auto& f : kGtaFixtureFiles) n += f.size * scale;
  return n;
}

// The Windows path of a host path on the drive Z:, which the os layer maps to the host's root.
std::string on_z(const fs::path& host) {
  std::string out = "Z:";
  for (char c : host.string()) out += c == '/' ? '\\' : c;
  return out;
}

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

struct BigFile {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

// The large stand-in: the eight files at `scale` times their sizes, with their digests in
// "digests"; made once and reused while the sizes agree.
std::vector<BigFile> big_stand_in(const fs::path& dir, std::uint64_t scale) {
  std::vector<BigFile> files;
  {
    std::ifstream in(dir / "digests");
    BigFile f;
    while (in >> f.name >> f.size >> f.sha256) files.push_back(f);
    bool whole = files.size() == kGtaFixtureFiles.size();
    for (std::size_t i = 0; whole && i < files.size(); ++i) {
      std::error_code ec;
      whole = files[i].name == kGtaFixtureFiles[i].name && files[i].size == kGtaFixtureFiles[i].size * scale &&
              fs::file_size(dir / files[i].name, ec) == files[i].size;
    }
    if (whole) return files;
  }
  std::printf("  writing the large stand-in (%.1f GB) to %s ...\n", static_cast<double>(fixture_bytes(scale)) / 1e9,
              dir.c_str());
  std::fflush(stdout);
  fs::remove_all(dir);
  fs::create_directories(dir);
  files.clear();
  std::vector<std::uint8_t> chunk(1 << 20);
  for (const auto& pinned : kGtaFixtureFiles) {
    BigFile f{std::string(pinned.name), pinned.size * scale, {}};
    const int fd = ::open((dir / f.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + (dir / f.name).string());
    zumrek::Sha256 hash;
    std::uint64_t state = f.size ^ 0x5a554d52454b3338ull, left = f.size;
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t word = splitmix64(state);
        std::memcpy(chunk.data() + i, &word, std::min<std::size_t>(8, n - i));
      }
      hash.update(std::span(chunk).first(n));
      if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) throw std::runtime_error("short write");
      left -= n;
    }
    ::close(fd);
    f.sha256 = zumrek::to_hex(hash.finish());
    files.push_back(f);
  }
  std::ofstream out(dir / "digests");
  for (const BigFile& f : files) out << f.name << ' ' << f.size << ' ' << f.sha256 << '\n';
  return files;
}

// The limit as a side: the time `bytes` take at the rate openssl speed measures in this run.
bench::Side sha256_limit(std::uint64_t bytes, const std::string& scratch) {
  return {"limit",
          "openssl speed -evp sha256 -bytes 131072 -seconds 1: the single-core SHA-256 rate, as the time the same "
          "bytes take at it (hashing only, nothing read)",
          [bytes, scratch] { return static_cast<double>(bytes) / bench::openssl_sha256_rate(kBlock, 1, scratch); }};
}

}  // namespace

int main() {
  // ZUMREK_BENCH_DATA puts the stand-ins elsewhere (another disk, or one shared by two builds).
  const char* data_env = std::getenv("ZUMREK_BENCH_DATA");
  const fs::path data = data_env && *data_env ? fs::path(data_env) : fs::path(ZUMREK_BINARY_DIR) / "bench-data";
  const fs::path game = data / "fixture/SteamLibrary/steamapps/common/Grand Theft Auto V";
  fs::create_directories(data);
  const std::string scratch = (data / "openssl-speed.out").string();
  fs::remove_all(game);
  zumrek::testkit::place_gta_fixture(game);  // hard links to the tests' shared copy
  const std::string win = on_z(game);
  const std::string once = std::string(ZUMREK_BINARY_DIR) + "/bench/gta-check-once";
  const double bytes = static_cast<double>(fixture_bytes());

  std::vector<std::string> dgst = {"openssl", "dgst", "-sha256"};
  for (const auto& f : kGtaFixtureFiles) dgst.push_back((game / f.name).string());
  // One untimed run of each: the files and both programs in the page cache.
  bench::run_process({once, win});
  bench::run_process(dgst);

  std::printf("== Folder check, whole processes: the tests' stand-in folder (8 files, %.1f MB)\n", bytes / 1e6);
  std::vector<bench::Side> processes = {
      {"ours",
       "gta-check-once: one process that runs verify_gta_folder once (list digest and signature, safe folder "
       "opening, the 7 pinned files and steam_api64.dll opened, checked, read in 128 KiB reads and hashed)",
       [&] {
         return bench::run_process({once, win}).seconds;
       }},
      {"anchor", "openssl dgst -sha256 over the same 8 files: one process that reads and hashes them",
       [&] { return bench::run_process(dgst).seconds; }},
  };
  bench::run_interleaved(processes, 11);
  bench::print(processes, bytes);
  bench::print_ratios(processes);

  std::printf("\n== Folder check in this process, steady state: the same folder\n");
  auto t = bench::Clock::now();
  if (auto first = zumrek::verify_gta_folder(win); !first || first->store() != zumrek::GameStore::Steam) {
    std::fprintf(stderr, "the stand-in folder fails: %s\n",
                 first ? "not judged a Steam folder" : first.error().describe().c_str());
    return 1;
  }
  std::printf("  (the first call in this process took %.1f ms)\n", bench::seconds_since(t) * 1e3);
  std::vector<bench::Side> steady = {
      {"ours", "verify_gta_folder called again in this process (the whole check, handles closed inside the time)",
       [&] {
         const auto start = bench::Clock::now();
         if (!zumrek::verify_gta_folder(win)) throw std::runtime_error("the check failed");
         return bench::seconds_since(start);
       }},
      sha256_limit(fixture_bytes(), scratch),
  };
  bench::run_interleaved(steady, 7);
  bench::print(steady, bytes);
  bench::print_ratios(steady);

  std::uint64_t scale = 100;
  if (const char* s = std::getenv("GTA_BENCH_SCALE"); s && *s) scale = std::strtoull(s, nullptr, 10);
  if (scale == 0) return 0;
  const fs::path big_dir = data / ("gta-x" + std::to_string(scale));
  const double big_bytes = static_cast<double>(fixture_bytes(scale));
  std::printf(
      "\n== Folder check in this process, steady state: a large stand-in, every file %llu times its size "
      "(%.2f GB under %s, kept for the next run)\n",
      static_cast<unsigned long long>(scale), big_bytes / 1e9, big_dir.c_str());
  const std::vector<BigFile> big = big_stand_in(big_dir, scale);
  const std::string big_win = on_z(big_dir);
  auto check_big = [&] {
    const auto start = bench::Clock::now();
    for (const BigFile& f : big) {
      if (!zumrek::check_pinned_file(big_win, {f.name, f.size, f.sha256})) throw std::runtime_error("check failed");
    }
    return bench::seconds_since(start);
  };
  check_big();  // into the page cache
  std::vector<bench::Side> large = {
      {"ours",
       "check_pinned_file of the 8 large files in turn (the per-file part of verify_gta_folder: open, check "
       "type and size, read in 128 KiB reads and hash, compare)",
       check_big},
      sha256_limit(fixture_bytes(scale), scratch),
  };
  bench::run_interleaved(large, 5);
  bench::print(large, big_bytes);
  bench::print_ratios(large);
  return 0;
}
