// The launcher download beside tools doing the same work, on archives of about 16, 64 and
// 128 MiB (the largest close to LIMIT) served by the loopback HTTPS server of the tests:
//   ours      download-once: a process that runs download_launcher once (the archive received,
//             counted and hashed as it arrives, kept in memory, opened, Zumrek.exe extracted,
//             counted, hashed and checked);
//   anchor    the same steps by the usual tools, one after the other: curl into a file in
//             memory (tmpfs), openssl dgst -sha256 of it, bsdtar -xOf extracting the entry into
//             openssl dgst -sha256;
//   pipeline  the best the tools do, everything at once: curl | tee >(openssl dgst) |
//             bsdtar -xOf - | openssl dgst, the limit.
// Every side is a whole process (or a shell running them), started the same way; the runs
// are interleaved, and both digests of every anchor run are checked. Our side's peak RSS is
// printed beside the bound 2 x archive + 32 MiB.
//
// The server and its fixtures live in a child process, so that the numbers of the sides are
// theirs alone.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "testkit/https_server.h"
#include "testkit/release_tree.h"
#include "testkit/testkit.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/release/release_manifest.h"

namespace {

namespace fs = std::filesystem;
namespace tk = zumrek::testkit;

constexpr double kMiB = 1024.0 * 1024.0;

// One published release of the run.
struct Published {
  std::string label;  // "128 MiB"
  std::string manifest_file, signature_file, url_path, archive_sha256, launcher_sha256;
  std::uint64_t archive_size = 0;
};

// Incompressible content, as a packed executable nearly is; the archive then is close to the
// launcher's size.
std::string launcher_bytes(std::size_t n, std::uint64_t seed) {
  std::string out(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out.data() + i, &x, 8);
  }
  return out;
}

// Child: publishes one release per size under `root` (the archives side by side at their
// content addresses, each manifest and signature also kept under its size), lists them in
// root/releases, serves the tree and sends host and CA file up the pipe; it stops when the
// parent closes its end.
[[noreturn]] void serve(const fs::path& root, int to_parent, int from_parent) {
  int status = 0;
  {
    std::ofstream list(root / "releases");
    const std::pair<const char*, std::uint64_t> sizes[] = {
        {"16 MiB", 16u << 20}, {"64 MiB", 64u << 20}, {"128 MiB", zumrek::LIMIT}};
    for (const auto& [label, size] : sizes) {
      const std::string launcher = launcher_bytes(size - 512 * 1024, size);
      const tk::PublishedRelease release = tk::make_release(launcher, "1.0.0", tk::dev_private_key_pem());
      if (release.archive.size() > zumrek::LIMIT) {
        std::fprintf(stderr, "archive of %zu bytes is over LIMIT\n", release.archive.size());
        std::_Exit(1);
      }
      tk::write_release_tree(root, release);
      const fs::path own = root / ("release-" + std::to_string(size));
      fs::create_directories(own);
      std::ofstream(own / "manifest", std::ios::binary) << release.manifest;
      std::ofstream(own / "signature", std::ios::binary) << release.signature;
      list << label << '\t' << (own / "manifest").string() << '\t' << (own / "signature").string() << '\t'
           << "/channels/rc/launcher/_objects/sha256/" << release.archive_sha256 << '\t' << release.archive_sha256
           << '\t' << zumrek::sha256_hex(launcher) << '\t' << release.archive.size() << '\n';
    }
  }
  tk::HttpsServer server;
  server.serve_tree(root);
  const std::string line = server.host() + "\n" + server.ca_file().string() + "\n";
  if (write(to_parent, line.data(), line.size()) != static_cast<ssize_t>(line.size())) status = 1;
  close(to_parent);
  char c;
  while (read(from_parent, &c, 1) > 0) {
  }
  std::_Exit(status);
}

std::vector<Published> releases_in(const fs::path& list_file) {
  std::vector<Published> out;
  std::ifstream in(list_file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Published p;
    std::string size;
    std::getline(fields, p.label, '\t');
    std::getline(fields, p.manifest_file, '\t');
    std::getline(fields, p.signature_file, '\t');
    std::getline(fields, p.url_path, '\t');
    std::getline(fields, p.archive_sha256, '\t');
    std::getline(fields, p.launcher_sha256, '\t');
    std::getline(fields, size, '\t');
    p.archive_size = std::stoull(size);
    out.push_back(p);
  }
  return out;
}

// A folder in memory for the anchor's archive file: tmpfs where there is one.
fs::path memory_dir() {
  std::error_code ec;
  const fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                          : fs::temp_directory_path();
  std::string templ = (base / "zumrek-bench-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed under " + base.string());
  return templ;
}

int run_benchmarks(const std::string& host, const std::string& ca_file, const std::vector<Published>& releases) {
  const std::string once = std::string(ZUMREK_BINARY_DIR) + "/bench/download-once";
  const fs::path mem = memory_dir();
  const std::string archive_file = (mem / "archive.zip").string();
  const std::string archive_sum = (mem / "archive.sha256").string(), launcher_sum = (mem / "launcher.sha256").string();
  const std::string curl = "curl -sS --fail --cacert " + bench::quote(ca_file);
  int failures = 0;
  for (const Published& p : releases) {
    const std::string url = bench::quote("https://" + host + p.url_path);
    const std::string anchor_script = curl + " -o " + bench::quote(archive_file) + " " + url +
                                      " && openssl dgst -sha256 -r " + bench::quote(archive_file) + " > " +
                                      bench::quote(archive_sum) + " && bsdtar -xOf " + bench::quote(archive_file) +
                                      " Zumrek.exe | openssl dgst -sha256 -r > " + bench::quote(launcher_sum);
    const std::string pipeline_script = curl + " " + url + " | tee >(openssl dgst -sha256 -r > " +
                                        bench::quote(archive_sum) + ") | bsdtar -xOf - Zumrek.exe | openssl dgst " +
                                        "-sha256 -r > " + bench::quote(launcher_sum) + "; wait $!";
    // Both digests of a tool run must be the release's, or the run does not count.
    auto checked = [&](const std::string& script) {
      fs::remove(archive_sum);
      fs::remove(launcher_sum);
      const double seconds = bench::run_process({"bash", "-c", "set -o pipefail; " + script}).seconds;
      if (bench::digest_in(archive_sum) != p.archive_sha256 || bench::digest_in(launcher_sum) != p.launcher_sha256)
        throw std::runtime_error("the tools gave other digests");
      fs::remove(archive_file);
      return seconds;
    };
    long peak_rss_kib = 0;
    std::vector<bench::Side> sides = {
        {"ours",
         "download-once: one process that runs download_launcher (receive, count, hash and keep the archive in "
         "memory, open it, extract, count, hash and check Zumrek.exe)",
         [&] {
           const bench::ProcessRun run = bench::run_process({once, host, ca_file, p.manifest_file, p.signature_file});
           peak_rss_kib = std::max(peak_rss_kib, run.max_rss_kib);
           return run.seconds;
         }},
        {"anchor",
         "curl into a file in " + mem.parent_path().string() +
             ", then openssl dgst -sha256 of it, then bsdtar -xOf "
             "of the entry into openssl dgst -sha256 (our steps, one after the other)",
         [&] { return checked(anchor_script); }},
        {"pipeline",
         "curl | tee >(openssl dgst -sha256) | bsdtar -xOf - Zumrek.exe | openssl dgst -sha256 (all at once)",
         [&] { return checked(pipeline_script); }},
    };
    const double archive = static_cast<double>(p.archive_size);
    std::printf("== Download, archive of %s (%.1f MiB), loopback HTTPS\n", p.label.c_str(), archive / kMiB);
    try {
      for (bench::Side& s : sides) s.run();  // one untimed run of each
      bench::run_interleaved(sides, 7);
    } catch (const std::exception& e) {
      std::printf("  failed: %s\n\n", e.what());
      ++failures;
      continue;
    }
    bench::print(sides, archive);
    bench::print_ratios(sides);
    const double peak = static_cast<double>(peak_rss_kib) / 1024.0, bound = 2 * archive / kMiB + 32;
    std::printf("  ours: peak RSS %.1f MiB = 2 x archive + %.1f MiB (bound 2 x archive + 32 MiB = %.1f MiB)%s\n\n",
                peak, peak - 2 * archive / kMiB, bound, peak <= bound ? "" : "  OVER THE BOUND");
  }
  fs::remove_all(mem);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main() {
  // The server first, before this process has any thread or any large allocation.
  tk::TempDir dir;
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(up[0]);
    close(down[1]);
    serve(dir.path(), up[1], down[0]);
  }
  close(up[1]);
  close(down[0]);
  std::string info;
  char buf[512];
  for (ssize_t n; (n = read(up[0], buf, sizeof buf)) > 0;) info.append(buf, static_cast<std::size_t>(n));
  close(up[0]);
  const auto a = info.find('\n'), b = info.find('\n', a + 1);
  int status = 1;
  if (b != std::string::npos) {
    try {
      status = run_benchmarks(info.substr(0, a), info.substr(a + 1, b - a - 1), releases_in(dir.path() / "releases"));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "download benchmark: %s\n", e.what());
    }
  } else {
    std::fprintf(stderr, "the loopback server did not start\n");
  }
  close(down[1]);
  waitpid(child, nullptr, 0);
  return status;
}
