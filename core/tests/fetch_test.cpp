#include "release/fetch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "slow_lookup.h"
#include "testkit/https_server.h"
#include "testkit/testkit.h"
#include "zumrek/release_trust.h"

extern char** environ;

namespace zumrek {
namespace {

using namespace std::chrono_literals;
using testkit::Reply;

std::string text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

Reply body_of(std::string body) {
  Reply r;
  r.body = std::move(body);
  return r;
}

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(init_http()); }

  // The production fetch, trusting this run's authority: through the dev override where the
  // build has it, else through the same call with the authority given directly.
  Result<std::vector<std::uint8_t>> fetch(const std::string& path, std::uint64_t limit) {
    if constexpr (trust::dev_overrides) {
      const testkit::EnvVar ca("ZUMREK_DEV_CA_FILE", server_.ca_file().c_str());
      return limited_fetch(server_.url(path), limit);
    }
    return http::limited_fetch_with(settings(12000ms), server_.url(path), limit);
  }

  http::Settings settings(std::chrono::milliseconds wait) const {
    return {5000ms, wait, std::string("ZUMREK/1.0"), server_.ca_file().string()};
  }

  // Two waits of `stall`: "/late" before the response, "/stops" in the middle of its body.
  void serve_stalls(std::chrono::milliseconds stall) {
    Reply before = body_of("late");
    before.stall_before_headers = stall;
    server_.set_reply("/late", before);
    Reply middle = body_of(std::string(4000, 'a'));
    middle.stall_after = 1000;
    middle.stall = stall;
    server_.set_reply("/stops", middle);
  }

  testkit::HttpsServer server_;
};

TEST_F(Fetch, BodyUpToTheLimitIsReturnedWhateverItsFraming) {
  const std::string exact(1000, 'x');
  for (bool close_delimited : {false, true}) {
    SCOPED_TRACE(close_delimited ? "without a length" : "with a length");
    Reply r = body_of(exact);
    r.close_delimited = close_delimited;
    server_.set_reply("/exact", r);
    r.body += "y";
    server_.set_reply("/over", r);
    r.body = std::string(50000, 'z');
    server_.set_reply("/far-over", r);

    auto got = fetch("/exact", 1000);
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_EQ(text(*got), exact);
    for (const char* path : {"/over", "/far-over"}) {
      auto over = fetch(path, 1000);
      ASSERT_FALSE(over) << path;
      EXPECT_EQ(over.error().message(), "Ответ превышает лимит");
    }
  }
  server_.set_reply("/empty", body_of(""));
  auto empty = fetch("/empty", 1000);
  ASSERT_TRUE(empty) << empty.error().describe();
  EXPECT_TRUE(empty->empty());
  auto zero = fetch("/exact", 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "Ответ превышает лимит");
}

TEST_F(Fetch, AnnouncedLengthDecidesNothing) {
  // A length far beyond the cap, while the body itself fits: the body is taken, then the
  // connection ends early, which the HTTP layer reports.
  Reply big = body_of("small");
  big.announced_length = 1u << 30;
  server_.set_reply("/claims-more", big);
  auto claims_more = fetch("/claims-more", 100);
  ASSERT_FALSE(claims_more);
  EXPECT_NE(claims_more.error().message(), "Ответ превышает лимит");

  // More sent than announced: only the announced body counts, the rest is not part of it.
  Reply more = body_of(std::string(5000, 'm'));
  more.announced_length = 10;
  server_.set_reply("/sends-more", more);
  auto sends_more = fetch("/sends-more", 100);
  ASSERT_TRUE(sends_more) << sends_more.error().describe();
  EXPECT_EQ(text(*sends_more), std::string(10, 'm'));
}

TEST_F(Fetch, StatusFrom400To599IsAnErrorNamingIt) {
  for (int status : {400, 404, 500, 503, 599}) {
    Reply r = body_of("failure page");
    r.status = status;
    server_.set_reply("/s", r);
    auto got = fetch("/s", 100);
    ASSERT_FALSE(got) << status;
    EXPECT_NE(got.error().describe().find(std::to_string(status)), std::string::npos) << got.error().describe();
  }
  for (int status : {204, 304, 302}) {
    Reply r;
    r.status = status;
    server_.set_reply("/s", r);
    auto got = fetch("/s", 100);
    ASSERT_TRUE(got) << status << ": " << got.error().describe();
    EXPECT_TRUE(got->empty());
  }
  auto missing = fetch("/nothing-here", 100);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().describe().find("404"), std::string::npos);
}

TEST_F(Fetch, SendsItsUserAgent) {
  server_.set_reply("/ua", body_of("ok"));
  ASSERT_TRUE(fetch("/ua", 100));
  EXPECT_EQ(server_.last_header("User-Agent"), "ZUMREK/1.0");
}

TEST_F(Fetch, OnlyHttpsAndNoConnectionOtherwise) {
  testkit::ConnectionProbe probe;
  const std::string port = std::to_string(probe.port());
  for (const std::string& url : {"http://127.0.0.1:" + port + "/x", "HTTP://127.0.0.1:" + port + "/x",
                                 "ftp://127.0.0.1:" + port + "/x", "127.0.0.1:" + port + "/x"}) {
    auto got = limited_fetch(url, 100);
    EXPECT_FALSE(got) << url;
  }
  EXPECT_FALSE(probe.was_connected());
  EXPECT_FALSE(limited_fetch("https://exa mple/", 100));
  EXPECT_FALSE(limited_fetch("", 100));
}

TEST_F(Fetch, UntrustedCertificateIsRefused) {
  server_.set_reply("/x", body_of("secret"));
  // Another authority than the one that signed the server's certificate.
  testkit::HttpsServer other;
  auto with_other =
      http::limited_fetch_with({5000ms, 12000ms, std::nullopt, other.ca_file().string()}, server_.url("/x"), 100);
  EXPECT_FALSE(with_other);
  // The system's store does not know this run's authority either.
  auto with_system = http::limited_fetch_with({5000ms, 12000ms, std::nullopt, ""}, server_.url("/x"), 100);
  EXPECT_FALSE(with_system);
  EXPECT_TRUE(http::limited_fetch_with(settings(12000ms), server_.url("/x"), 100));
}

TEST_F(Fetch, EachWaitIsBoundedButNotTheirSum) {
  serve_stalls(5000ms);
  for (const char* path : {"/late", "/stops"}) {
    const auto start = std::chrono::steady_clock::now();
    auto got = http::limited_fetch_with(settings(300ms), server_.url(path), 10000);
    EXPECT_FALSE(got) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms) << path;
  }
  // Five pauses of 200 ms each: every wait is under 400 ms, their sum is not.
  Reply slow = body_of(std::string(5000, 's'));
  slow.stall_every = 1000;
  slow.stall = 200ms;
  slow.stall_after = 0;
  server_.set_reply("/slow", slow);
  auto got = http::limited_fetch_with(settings(400ms), server_.url("/slow"), 10000);
  ASSERT_TRUE(got) << got.error().describe();
  EXPECT_EQ(got->size(), 5000u);
}

TEST_F(Fetch, ACancelCutsAWaitInProgressShort) {
  serve_stalls(60s);
  for (const char* path : {"/late", "/stops"}) {
    SCOPED_TRACE(path);
    std::atomic<bool> cancel{false};
    http::Settings s = settings(120000ms);
    s.cancel = &cancel;
    std::thread closer([&cancel] {
      std::this_thread::sleep_for(300ms);
      cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    auto got = http::limited_fetch_with(s, server_.url(path), 10000);
    const auto took = std::chrono::steady_clock::now() - start;
    closer.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().describe(), "HTTP: cancelled");
    // A generous bound: only a wait that the cancel did not end misses it.
    EXPECT_LT(took, 10s);
  }
  // limited_fetch itself takes the flag too: one already set ends it before any byte.
  std::atomic<bool> cancel{true};
  server_.set_reply("/x", body_of("x"));
  EXPECT_FALSE(limited_fetch(server_.url("/x"), 100, &cancel));
}

TEST_F(Fetch, CutConnectionIsAnError) {
  Reply r = body_of(std::string(3000, 'c'));
  r.cut_after = 1000;
  server_.set_reply("/cut", r);
  EXPECT_FALSE(fetch("/cut", 10000));
}

TEST_F(Fetch, StatusIsKnownBeforeTheBodyArrives) {
  Reply r = body_of(std::string(300000, 'b'));
  r.stall_after = 0;
  r.stall = 1000ms;
  server_.set_reply("/body-later", r);
  const auto start = std::chrono::steady_clock::now();
  auto response = http::Response::open(settings(5000ms), server_.url("/body-later"));
  ASSERT_TRUE(response) << response.error().describe();
  EXPECT_EQ(response->status(), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  std::vector<std::uint8_t> buffer(131072);
  std::size_t total = 0;
  for (;;) {
    auto n = response->read(buffer);
    ASSERT_TRUE(n) << n.error().describe();
    if (*n == 0) break;
    EXPECT_LE(*n, buffer.size());
    total += *n;
  }
  EXPECT_EQ(total, 300000u);
}

// Reads a response to its end in reads of 128 KiB: the bytes, or the first error.
Result<std::string> read_all(http::Response& response) {
  std::vector<std::uint8_t> buffer(131072);
  std::string all;
  for (;;) {
    auto n = response.read(buffer);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return all;
    all.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131) ^ (i >> 12));
  return out;
}

// Received ahead, the body comes whole and in order although the queue (2 MiB) fills up and the
// transfer pauses while the reader waits, and also when the server pauses now and then.
TEST_F(Fetch, ABodyReceivedAheadArrivesWhole) {
  const std::string body = pattern(6 << 20);
  server_.set_reply("/big", body_of(body));
  Reply slow = body_of(pattern(600000));
  slow.stall_every = 100000;
  slow.stall = 50ms;
  slow.stall_after = 0;
  server_.set_reply("/slow", slow);
  for (const char* path : {"/big", "/slow"}) {
    SCOPED_TRACE(path);
    auto response = http::Response::open(settings(5000ms), server_.url(path));
    ASSERT_TRUE(response) << response.error().describe();
    response->receive_ahead();
    std::this_thread::sleep_for(300ms);  // the queue fills before the first read
    auto got = read_all(*response);
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_TRUE(*got == (std::string(path) == "/big" ? body : slow.body)) << got->size();
  }
}

// Received ahead, every wait of a read stays bounded, a cut connection is an error after the
// bytes that came, and dropping the response ends its receiving thread at once, whether that
// thread waits for the server or for room in the queue.
TEST_F(Fetch, ReceivedAheadWaitsAreBoundedAndDroppingStopsTheReceiver) {
  Reply stalled = body_of(pattern(4000));
  stalled.stall_after = 1000;
  stalled.stall = 5000ms;
  server_.set_reply("/stalls", stalled);
  Reply cut = body_of(pattern(300000));
  cut.cut_after = 200000;
  server_.set_reply("/cut", cut);
  server_.set_reply("/big", body_of(pattern(20 << 20)));
  std::vector<std::uint8_t> buffer(131072);

  auto start = std::chrono::steady_clock::now();
  auto response = http::Response::open(settings(300ms), server_.url("/stalls"));
  ASSERT_TRUE(response) << response.error().describe();
  response->receive_ahead();
  auto first = response->read(buffer);
  ASSERT_TRUE(first) << first.error().describe();
  EXPECT_EQ(*first, 1000u);
  auto late = response->read(buffer);
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().message().find("no data within 300 ms"), std::string::npos) << late.error().describe();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);

  auto cut_off = http::Response::open(settings(5000ms), server_.url("/cut"));
  ASSERT_TRUE(cut_off) << cut_off.error().describe();
  cut_off->receive_ahead();
  std::size_t before_cut = 0;
  for (;;) {
    auto n = cut_off->read(buffer);
    if (!n) break;
    ASSERT_NE(*n, 0u) << "a cut body must not end as a whole one";
    before_cut += *n;
  }
  EXPECT_EQ(before_cut, 200000u);

  for (const char* path : {"/stalls", "/big"}) {
    SCOPED_TRACE(path);
    auto dropped = http::Response::open(settings(120000ms), server_.url(path));
    ASSERT_TRUE(dropped) << dropped.error().describe();
    dropped->receive_ahead();
    std::this_thread::sleep_for(200ms);  // waiting for the server, or paused with a full queue
    start = std::chrono::steady_clock::now();
    dropped = std::unexpected(Error("dropped"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
  }
}

// How a probe child ended: its output, and whether it exited (with code 0) before the bound.
struct ProbeEnd {
  bool exited = false;
  int status = 0;
  std::string output;
};

// Runs the lookup probe, one limited_fetch of a host whose lookup takes a minute, with the slow
// lookup shim preloaded into it (never into this process), and its cancel flag set after
// `cancel_after` when given. A probe still running after `bound` is killed.
ProbeEnd run_slow_lookup_probe(std::optional<std::chrono::milliseconds> cancel_after, std::chrono::seconds bound) {
  std::vector<std::string> env;
  std::string asan_options;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("LD_PRELOAD=")) continue;
    if (entry.starts_with("ASAN_OPTIONS=")) {
      asan_options = std::string(entry.substr(std::strlen("ASAN_OPTIONS="))) + ":";
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back(std::string("LD_PRELOAD=") + ZUMREK_SLOW_LOOKUP_SHIM);
  // The shim is loaded before the sanitizer's runtime, which otherwise refuses to start.
  env.push_back("ASAN_OPTIONS=" + asan_options + "verify_asan_link_order=0");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv{ZUMREK_LOOKUP_PROBE,
                                "https://" + std::string(testkit::kSlowLookupHost) + "/launcher-manifest.json"};
  if (cancel_after) argv.push_back(std::to_string(cancel_after->count()));

  ProbeEnd end;
  testkit::WatchedChild child(std::move(argv), envp.data(), true, false);
  if (!child.started()) {
    end.output = "the probe could not be started";
    return end;
  }
  // Its output to the end, which comes when the process has gone, then its exit status; one
  // still running at the bound is killed when `child` goes.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  child.read_until([](const std::string&) { return false; }, bound);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const std::optional<int> status = child.wait(std::max(left, std::chrono::milliseconds(0)));
  end.exited = status.has_value();
  end.status = status.value_or(0);
  end.output = child.output();
  return end;
}

// A lookup that never ends in time is bounded by the connect time-out, and a cancel during it ends
// the request at once; in both the process then exits without waiting for the lookup. The lookup
// takes a minute, so a probe that is still running after 20 s was held by it.
TEST(SlowLookup, TheConnectTimeOutAndACancelEndItAndTheProcessExits) {
  using namespace std::chrono_literals;
  {
    SCOPED_TRACE("no cancel");
    const ProbeEnd end = run_slow_lookup_probe(std::nullopt, 20s);
    ASSERT_TRUE(end.exited) << "the probe was still running after 20 s: the lookup held the request or the exit\n"
                            << end.output;
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.output;
    EXPECT_TRUE(end.output.starts_with("network: ")) << end.output;
    EXPECT_NE(end.output.find("Resolving timed out"), std::string::npos) << end.output;
  }
  {
    SCOPED_TRACE("cancel after 300 ms");
    const ProbeEnd end = run_slow_lookup_probe(300ms, 20s);
    ASSERT_TRUE(end.exited) << "the probe was still running after 20 s: the lookup held the cancel or the exit\n"
                            << end.output;
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.output;
    EXPECT_EQ(end.output, "cancelled: HTTP: cancelled\n");
  }
}

TEST(ReleaseHost, DevOverrideOnlyInADevBuild) {
  {
    const testkit::EnvVar host("ZUMREK_DEV_RELEASE_HOST", "127.0.0.1:1234");
    EXPECT_EQ(release_host(), trust::dev_overrides ? "127.0.0.1:1234" : trust::release_host);
  }
  const testkit::EnvVar none("ZUMREK_DEV_RELEASE_HOST", nullptr);
  EXPECT_EQ(release_host(), trust::release_host);
}

}  // namespace
}  // namespace zumrek
