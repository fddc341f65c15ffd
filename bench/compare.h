#pragma once
// What every benchmark of the project shares: sides that do the same work, run interleaved
// (one run of each side in turn, then again), and a report of min and median per side and the
// ratio of medians, with a line saying what each side does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One side of a comparison: `run` does the work once and returns its time in seconds (it
// throws when the work fails, so that a failed side never counts as a fast one).
struct Side {
  Side(std::string n, std::string d, std::function<double()> r)
      : name(std::move(n)), does(std::move(d)), run(std::move(r)) {}
  std::string name;
  std::string does;
  std::function<double()> run;
  std::vector<double> seconds;
};

inline double min_of(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

inline double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// `repetitions` rounds, each running every side once in the given order.
inline void run_interleaved(std::vector<Side>& sides, int repetitions) {
  for (int r = 0; r < repetitions; ++r)
    for (Side& s : sides) s.seconds.push_back(s.run());
}

// What each side does, then its min and median; `bytes` > 0 adds the rate of the median.
inline void print(const std::vector<Side>& sides, double bytes = 0) {
  for (const Side& s : sides) std::printf("  %-9s %s\n", s.name.c_str(), s.does.c_str());
  std::printf("  %-9s %12s %12s", "", "min", "median");
  if (bytes > 0) std::printf(" %14s", "median rate");
  std::printf("   (%zu interleaved runs each)\n", sides.empty() ? std::size_t{0} : sides.front().seconds.size());
  for (const Side& s : sides) {
    const double mn = min_of(s.seconds), md = median_of(s.seconds);
    std::printf("  %-9s %9.1f ms %9.1f ms", s.name.c_str(), mn * 1e3, md * 1e3);
    if (bytes > 0) std::printf(" %9.0f MB/s", bytes / md / 1e6);
    std::printf("\n");
  }
}

// "ours / anchor (medians): 1.23", the first side over each of the others.
inline void print_ratios(const std::vector<Side>& sides) {
  if (sides.empty()) return;
  const double ours = median_of(sides.front().seconds);
  for (std::size_t i = 1; i < sides.size(); ++i)
    std::printf("  %s / %s (ratio of medians, below 1 is faster): %.2f\n", sides.front().name.c_str(),
                sides[i].name.c_str(), ours / median_of(sides[i].seconds));
}

struct ProcessRun {
  double seconds = 0;
  long max_rss_kib = 0;  // the child's peak resident set
};

// Starts `argv` (looked up in PATH) with its standard output going to `out` (and its errors to
// `err`, when given) and waits for it: its wall time from before the start to after the wait,
// and its peak RSS. A failure throws.
inline ProcessRun run_process(const std::vector<std::string>& argv, const std::string& out = "/dev/null",
                              const std::string& err = "") {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost " + argv[0]);
  ProcessRun run{seconds_since(start), usage.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return run;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first 64 characters of a file (a digest that openssl dgst -r wrote), or "".
inline std::string digest_in(const std::string& path) { return read_text(path).substr(0, 64); }

// `openssl speed -evp sha256` on one core at `block` bytes per call for `seconds`: bytes/s.
inline double openssl_sha256_rate(std::size_t block, int seconds, const std::string& out_file) {
  run_process({"openssl", "speed", "-evp", "sha256", "-bytes", std::to_string(block), "-seconds",
               std::to_string(seconds), "-mr"},
              out_file, "/dev/null");
  std::istringstream text(read_text(out_file));
  for (std::string line; std::getline(text, line);) {
    // +F:<n>:sha256:<bytes per second>
    if (line.rfind("+F:", 0) == 0) return std::stod(line.substr(line.rfind(':') + 1));
  }
  throw std::runtime_error("openssl speed gave no rate");
}

inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace bench
