// One launcher download as a whole process, for the download benchmark: the release read from
// the manifest and signature files given and checked as a fetched one is, then
// download_launcher from the host given (the archive fetched, counted and hashed, opened in
// memory, Zumrek.exe extracted and checked), and exit 0 when the launcher came whole.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "release/download_detail.h"
#include "zumrek/core/release/download.h"
#include "zumrek/core/release/release_manifest.h"

namespace {
std::vector<std::uint8_t> bytes_of(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 5) {
    std::fprintf(stderr, "usage: download-once HOST CA_FILE MANIFEST SIGNATURE\n");
    return 2;
  }
  auto release = zumrek::parse_launcher_release(bytes_of(argv[3]), bytes_of(argv[4]));
  if (!release) {
    std::fprintf(stderr, "release: %s\n", release.error().describe().c_str());
    return 1;
  }
  // The production download's settings, with the run's own authority.
  const zumrek::http::Settings settings{5000ms, 120000ms, std::nullopt, argv[2]};
  const std::atomic<bool> cancel{false};
  zumrek::InstallProgress progress;
  auto launcher = zumrek::detail::download_launcher_from(settings, argv[1], *release, cancel, progress);
  if (!launcher) {
    std::fprintf(stderr, "download: %s\n", launcher.error().describe().c_str());
    return 1;
  }
  auto entry = zumrek::find_launcher_entry(*release);
  return entry && launcher->size() == entry->size ? 0 : 1;
}
