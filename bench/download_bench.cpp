// The launcher download at its largest: a 128 MiB archive fetched from the loopback HTTPS server,
// counted, hashed, opened in memory and its entry extracted and checked, beside the same work
// done by the usual tools on the same files in the same run:
//   curl -o /dev/null <archive url>  +  openssl dgst -sha256 <archive>  +  unzip -p <archive> Zumrek.exe
// Counters: our time, the anchor's, their ratio (ours / anchor), and the peak memory of the
// download (heap allocated by the downloading thread, and the growth of the process's peak RSS).
//
// The server and its fixture live in a child process, so that the numbers of this process are
// the download's alone.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "download.h"
#include "hex.h"
#include "release_manifest.h"
#include "testkit/https_server.h"
#include "testkit/release_tree.h"
#include "testkit/zip_fixtures.h"

// Live and peak bytes from operator new on each thread; the download allocates and frees its
// buffers on its own thread, the server is in another process.
namespace {
thread_local std::int64_t t_live = 0;
thread_local std::int64_t t_peak = 0;

void* counted(void* p) {
  if (!p) throw std::bad_alloc();
  t_live += static_cast<std::int64_t>(malloc_usable_size(p));
  t_peak = std::max(t_peak, t_live);
  return p;
}
// GCC pairs operator new with operator delete even where both are replaced by malloc and free
// here, and calls the pair mismatched once they are inlined into each other.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void uncounted(void* p) noexcept {
  if (!p) return;
  t_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
#pragma GCC diagnostic pop
}  // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t a) {
  return counted(std::aligned_alloc(static_cast<std::size_t>(a), (n + static_cast<std::size_t>(a) - 1) / static_cast<std::size_t>(a) * static_cast<std::size_t>(a)));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

namespace tk = zumrek::testkit;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

struct ServerInfo {
  std::string host, ca_file, archive_file;
};
ServerInfo g_server;  // set once in main, before any benchmark runs

// Incompressible content, as a packed executable nearly is; the archive then is close to LIMIT.
std::string launcher_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out.data() + i, &x, 8);
  }
  return out;
}

// Child: writes the release tree, serves it, and sends host, CA file and archive path up the
// pipe; it stops when the parent closes its end.
[[noreturn]] void serve(int to_parent, int from_parent) {
  int status = 0;
  {
    tk::TempDir dir;
    const std::string launcher = launcher_bytes(zumrek::LIMIT - 512 * 1024);
    tk::PublishedRelease release = tk::make_release(launcher, "1.0.0", tk::dev_private_key_pem());
    if (release.archive.size() > zumrek::LIMIT) {
      std::fprintf(stderr, "archive of %zu bytes is over LIMIT\n", release.archive.size());
      std::_Exit(1);
    }
    tk::write_release_tree(dir.path(), release);
    const auto archive_file = dir.path() / "channels/rc/launcher/_objects/sha256" / release.archive_sha256;
    release = {};
    tk::HttpsServer server;
    server.serve_tree(dir.path());
    const std::string line = server.host() + "\n" + server.ca_file().string() + "\n" + archive_file.string() + "\n";
    if (write(to_parent, line.data(), line.size()) != static_cast<ssize_t>(line.size())) status = 1;
    close(to_parent);
    char c;
    while (read(from_parent, &c, 1) > 0) {
    }
  }
  std::_Exit(status);
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_DownloadVerifyExtract(benchmark::State& state) {
  // The real fetch of the signed release, then the production download's settings.
  const zumrek::http::Settings fetch{5000ms, 12000ms, std::string("ZUMREK/1.0"), g_server.ca_file};
  auto release = zumrek::detail::fetch_launcher_release_from(fetch, g_server.host);
  if (!release) {
    state.SkipWithError(("release: " + release.error().describe()).c_str());
    return;
  }
  const zumrek::http::Settings download{5000ms, 120000ms, std::nullopt, g_server.ca_file};
  const std::string url = zumrek::detail::archive_url(g_server.host, *release);
  const std::string q = "'";
  const std::string curl = "curl -sS --fail --cacert " + q + g_server.ca_file + q + " -o /dev/null " + q + url + q;
  const std::string dgst = "openssl dgst -sha256 -r " + q + g_server.archive_file + q;
  const std::string unzip = "unzip -p " + q + g_server.archive_file + q + " Zumrek.exe > /dev/null";

  double ours = 0, anchor = 0, curl_s = 0, dgst_s = 0, unzip_s = 0;
  std::int64_t peak_heap = 0;
  long rss_growth_kib = 0;
  for (auto _ : state) {
    const long rss_before = max_rss_kib();
    const std::atomic<bool> cancel{false};
    zumrek::InstallProgress progress;
    t_peak = t_live;
    const std::int64_t live_before = t_live;
    auto t = Clock::now();
    auto launcher = zumrek::detail::download_launcher_from(download, g_server.host, *release, cancel, progress);
    const double took = seconds_since(t);
    peak_heap = std::max(peak_heap, t_peak - live_before);
    if (!launcher || launcher->size() != release->files[0].size) {
      state.SkipWithError(launcher ? "wrong launcher size" : launcher.error().describe().c_str());
      return;
    }
    launcher = {};
    rss_growth_kib = std::max(rss_growth_kib, max_rss_kib() - rss_before);
    state.SetIterationTime(took);
    ours += took;

    t = Clock::now();
    const bool fetched = run(curl);
    curl_s += seconds_since(t);
    t = Clock::now();
    const std::string digest = output_of(dgst);
    dgst_s += seconds_since(t);
    t = Clock::now();
    const bool unzipped = run(unzip);
    unzip_s += seconds_since(t);
    if (!fetched || !unzipped || digest.substr(0, 64) != release->sha256) {
      state.SkipWithError("the anchor tools failed");
      return;
    }
  }
  anchor = curl_s + dgst_s + unzip_s;
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["anchor_s"] = anchor / n;
  state.counters["curl_s"] = curl_s / n;
  state.counters["sha256_s"] = dgst_s / n;
  state.counters["unzip_s"] = unzip_s / n;
  state.counters["ratio"] = ours / anchor;  // below 1: faster than the three tools in a row
  state.counters["archive_MiB"] = static_cast<double>(release->size) / kMiB;
  state.counters["peak_heap_MiB"] = static_cast<double>(peak_heap) / kMiB;
  state.counters["rss_growth_MiB"] = static_cast<double>(rss_growth_kib) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(release->size));
}
BENCHMARK(BM_DownloadVerifyExtract)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The server first, before this process has any thread or any large allocation.
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(up[0]);
    close(down[1]);
    serve(up[1], down[0]);
  }
  close(up[1]);
  close(down[0]);
  std::string info;
  char buf[512];
  for (ssize_t n; (n = read(up[0], buf, sizeof buf)) > 0;) info.append(buf, static_cast<std::size_t>(n));
  close(up[0]);
  const auto a = info.find('\n'), b = info.find('\n', a + 1), c = info.find('\n', b + 1);
  int status = 1;
  if (c != std::string::npos) {
    g_server = {info.substr(0, a), info.substr(a + 1, b - a - 1), info.substr(b + 1, c - b - 1)};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    status = 0;
  } else {
    std::fprintf(stderr, "the loopback server did not start\n");
  }
  close(down[1]);
  waitpid(child, nullptr, 0);
  return status;
}
