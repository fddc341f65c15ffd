#include "zumrek/core/release/download.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <thread>

#include "release/download_detail.h"
#include "testkit/https_server.h"
#include "testkit/release_tree.h"
#include "testkit/zip_fixtures.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/release_trust.h"

namespace zumrek {
namespace {

using namespace std::chrono_literals;
using testkit::Reply;
using testkit::ZipEntry;

std::string text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Bytes that deflate does not shrink, so sizes stay what a test chose.
std::string noise(std::size_t n, std::uint32_t seed = 1) {
  std::string out(n, '\0');
  std::uint32_t x = seed;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

Release release_of(const std::string& archive, const std::string& launcher) {
  Release r;
  r.version = "1.0.0";
  r.schemaVersion = 2;
  r.channel = "rc";
  r.size = archive.size();
  r.sha256 = sha256_hex(archive);
  r.cdnPath = "_objects/sha256/" + r.sha256;
  r.zip = "zumrek-launcher-1.0.0-win.zip";
  r.files = {{"Zumrek.exe", launcher.size(), sha256_hex(launcher)}};
  return r;
}

const std::string kSizeCondition = Error::condition("archive of the release's size and sha256").message();
const std::string kEntryCondition = Error::condition("\"Zumrek.exe\" a regular file of the release's size").message();
const std::string kEntryDigestCondition = Error::condition("\"Zumrek.exe\" of the release's size and sha256").message();

class Download : public ::testing::Test {
 protected:
  Download() : launcher_(noise(400000)) {}

  // Serves `body` at the release's content address.
  void serve(const Release& r, Reply reply) {
    server_.set_reply("/channels/rc/launcher/" + r.cdnPath, std::move(reply));
  }
  void serve(const Release& r, std::string body) {
    Reply reply;
    reply.body = std::move(body);
    serve(r, std::move(reply));
  }

  // The production path where the build reads the dev overrides, else the same code with this
  // run's host and authority given directly.
  Result<std::vector<std::uint8_t>> download(const Release& r) {
    if constexpr (trust::dev_overrides) {
      const testkit::DevReleaseServer dev(server_);
      return download_launcher(r, cancel_, progress_);
    }
    return detail::download_launcher_from(settings(120000ms), server_.host(), r, cancel_, progress_);
  }

  http::Settings settings(std::chrono::milliseconds wait) const {
    return {5000ms, wait, std::nullopt, server_.ca_file().string()};
  }

  std::uint64_t done() const { return progress_.done_bytes.load(); }
  std::uint64_t total() const { return progress_.total_bytes.load(); }

  const std::string launcher_;
  testkit::HttpsServer server_;
  std::atomic<bool> cancel_{false};
  InstallProgress progress_;
};

TEST_F(Download, ArchiveOfExactlyItsSizeGivesTheLauncher) {
  for (auto [method, zip64] :
       {std::pair{ZipEntry::Method::stored, false}, std::pair{ZipEntry::Method::deflated, false},
        std::pair{ZipEntry::Method::stored, true}, std::pair{ZipEntry::Method::deflated, true}}) {
    SCOPED_TRACE(std::string(method == ZipEntry::Method::stored ? "stored" : "deflated") + (zip64 ? " zip64" : ""));
    ZipEntry entry = ZipEntry::file("Zumrek.exe", launcher_);
    entry.method = method;
    const std::string archive = testkit::make_zip({entry}, zip64);
    const Release r = release_of(archive, launcher_);
    serve(r, archive);
    report(progress_, 0, 0);
    auto got = download(r);
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_EQ(text(*got), launcher_);
    EXPECT_EQ(done(), archive.size());
    EXPECT_EQ(total(), archive.size());
  }
  // The archive request carries no User-Agent.
  EXPECT_EQ(server_.last_header("User-Agent"), std::nullopt);
}

TEST_F(Download, WrongLengthOrContentFailsAndCountsWhatWasAccepted) {
  const std::string archive = testkit::make_zip({ZipEntry::file("Zumrek.exe", launcher_)});
  const std::uint64_t n = archive.size();
  ASSERT_GT(n, 2 * TRANSFER_CHUNK);  // several reads
  const Release r = release_of(archive, launcher_);
  std::string other = archive;
  other[n / 2] = static_cast<char>(other[n / 2] ^ 0x40);
  const struct {
    const char* why;
    std::string body;
    std::uint64_t done_at_most;
    std::uint64_t done_at_least;
  } cases[] = {
      // Stopped at the read that crosses the size: that read is neither kept nor reported.
      {"one byte more", archive + "x", n, n - TRANSFER_CHUNK},
      {"one byte less", archive.substr(0, n - 1), n - 1, n - 1},
      {"right length, other content", other, n, n},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    serve(r, c.body);
    report(progress_, 0, 0);
    auto got = download(r);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), kSizeCondition);
    EXPECT_EQ(got.error().kind(), ErrorKind::integrity);
    EXPECT_LE(done(), c.done_at_most);
    EXPECT_GE(done(), c.done_at_least);
    EXPECT_EQ(total(), n);
  }
}

TEST_F(Download, UpperCaseDigestNeverMatches) {
  const std::string archive = testkit::make_zip({ZipEntry::file("Zumrek.exe", launcher_)});
  Release r = release_of(archive, launcher_);
  for (char& c : r.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r.cdnPath = "_objects/sha256/" + r.sha256;
  ASSERT_TRUE(zumrek::archive(r));  // the release check lets it through
  serve(r, archive);
  auto got = download(r);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), kSizeCondition);
  EXPECT_EQ(done(), archive.size());
  EXPECT_EQ(total(), archive.size());
}

TEST_F(Download, FailingStatusBeforeAnyByteIsCounted) {
  const std::string archive = testkit::make_zip({ZipEntry::file("Zumrek.exe", launcher_)});
  const Release r = release_of(archive, launcher_);
  for (int status : {404, 500, 503}) {
    Reply reply;
    reply.status = status;
    reply.body = archive;  // a body that would pass, were the status not refused
    serve(r, reply);
    auto got = download(r);
    ASSERT_FALSE(got) << status;
    EXPECT_NE(got.error().describe().find(std::to_string(status)), std::string::npos) << got.error().describe();
    EXPECT_EQ(got.error().kind(), ErrorKind::network) << status;
    EXPECT_EQ(done(), 0u);
    EXPECT_EQ(total(), 0u);
  }
  // Nothing at the address at all.
  Release elsewhere = r;
  elsewhere.cdnPath = "_objects/sha256/" + std::string(64, '0');
  auto missing = download(elsewhere);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().describe().find("404"), std::string::npos);
  EXPECT_EQ(done(), 0u);
}

TEST_F(Download, SetCancelFlagStopsBeforeTheFirstByte) {
  const std::string archive = testkit::make_zip({ZipEntry::file("Zumrek.exe", launcher_)});
  const Release r = release_of(archive, launcher_);
  serve(r, archive);
  cancel_ = true;
  auto got = download(r);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "Загрузка отменена.");
  EXPECT_EQ(got.error().kind(), ErrorKind::cancelled);
  EXPECT_EQ(done(), 0u);
  EXPECT_EQ(total(), 0u);
}

TEST_F(Download, ACancelDuringAStalledReadEndsItAtOnce) {
  const std::string archive = testkit::make_zip({ZipEntry::file("Zumrek.exe", launcher_)});
  const Release r = release_of(archive, launcher_);
  Reply stalled;
  stalled.body = archive;
  stalled.stall_after = archive.size() / 2;
  stalled.stall = 60s;
  serve(r, stalled);
  Result<std::vector<std::uint8_t>> got;
  std::thread install([&] { got = download(r); });
  // Once half the archive is in, the download waits for the rest; then the window closes.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (done() < archive.size() / 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  const auto closed = std::chrono::steady_clock::now();
  cancel_ = true;
  install.join();
  // A generous bound: only a wait that the cancel did not end misses it.
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 10s);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::cancelled) << got.error().describe();
  EXPECT_EQ(done(), archive.size() / 2);
}

TEST_F(Download, TheEntryIsFoundExactlyAndCheckedBeforeAndWhileItIsRead) {
  using M = ZipEntry::Method;
  ZipEntry broken_other = ZipEntry::file("data/other.bin", "other entries are not extracted");
  broken_other.method = M::stored;
  broken_other.crc = 0xdeadbeef;
  ZipEntry grows = ZipEntry::file("Zumrek.exe", launcher_);
  grows.declared_size = launcher_.size() - 1;
  const std::string short_launcher = launcher_.substr(0, launcher_.size() - 1);

  const struct {
    const char* why;
    std::string archive;
    std::string listed;  // the launcher the release lists
    const char* error;   // nullptr: the launcher comes out; else a part of the description
  } cases[] = {
      {"beside an entry with a wrong CRC", testkit::make_zip({broken_other, ZipEntry::file("Zumrek.exe", launcher_)}),
       launcher_, nullptr},
      {"decompresses past its size", testkit::make_zip({grows}), short_launcher, kEntryDigestCondition.c_str()},
      {"central directory size differs from the release", testkit::make_zip({grows}), launcher_,
       kEntryCondition.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Release r = release_of(c.archive, c.listed);
    serve(r, c.archive);
    auto got = download(r);
    if (!c.error) {
      ASSERT_TRUE(got) << got.error().describe();
      EXPECT_EQ(text(*got), c.listed);
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().describe().find(c.error), std::string::npos) << got.error().describe();
    }
  }
}

TEST_F(Download, ArchiveFixtures) {
  // What each fixture of the testkit must come to; every one is also a fuzz seed.
  const std::map<std::string, const char*> expected = {
      {"stored", nullptr},
      {"deflated", nullptr},
      {"zip64", nullptr},
      {"zip64-stored", nullptr},
      {"other-method", "unsupported compression method 12"},
      {"encrypted", "password"},
      {"aes", "password"},
      {"wrong-crc", "CRC"},
      {"in-folder", "No such file"},
      {"case-different", "No such file"},
      {"symlink", kEntryCondition.c_str()},
      {"size-too-small", kEntryCondition.c_str()},
  };
  const auto fixtures = testkit::zip_fixtures(launcher_);
  ASSERT_EQ(fixtures.size(), expected.size());
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(expected.contains(f.name));
    const char* error = expected.at(f.name);
    const Release r = release_of(f.bytes, launcher_);
    serve(r, f.bytes);
    report(progress_, 0, 0);
    auto got = download(r);
    // The archive itself arrived whole in every case.
    EXPECT_EQ(done(), f.bytes.size());
    if (!error) {
      ASSERT_TRUE(got) << got.error().describe();
      EXPECT_EQ(text(*got), launcher_);
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().describe().find(error), std::string::npos) << got.error().describe();
    }
  }
}

TEST_F(Download, TransportFailures) {
  const std::string archive = testkit::make_zip({ZipEntry::file("Zumrek.exe", launcher_)});
  const Release r = release_of(archive, launcher_);
  Reply stalled;
  stalled.body = archive;
  stalled.stall_after = 1000;
  stalled.stall = 5000ms;
  serve(r, stalled);
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = detail::download_launcher_from(settings(300ms), server_.host(), r, cancel_, progress_);
  ASSERT_FALSE(timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
  EXPECT_EQ(done(), 1000u);

  Reply cut;
  cut.body = archive;
  cut.cut_after = 300000;
  serve(r, cut);
  auto cut_off = download(r);
  ASSERT_FALSE(cut_off);
  EXPECT_NE(cut_off.error().message(), kSizeCondition);  // a transport error, not a short archive

  serve(r, archive);
  testkit::HttpsServer stranger;
  auto untrusted = detail::download_launcher_from({5000ms, 120000ms, std::nullopt, stranger.ca_file().string()},
                                                  server_.host(), r, cancel_, progress_);
  ASSERT_FALSE(untrusted);
  auto system_store =
      detail::download_launcher_from({5000ms, 120000ms, std::nullopt, ""}, server_.host(), r, cancel_, progress_);
  ASSERT_FALSE(system_store);
  EXPECT_TRUE(download(r));
}

// A source of fixed chunks that counts its reads.
class Chunks final : public ByteSource {
 public:
  Chunks(std::deque<std::string> chunks, int* reads) : chunks_(std::move(chunks)), reads_(reads) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    ++*reads_;
    if (chunks_.empty()) return std::size_t{0};
    std::string c = std::move(chunks_.front());
    chunks_.pop_front();
    if (c == "!") return fail("read failed");
    EXPECT_LE(c.size(), out.size());
    std::copy(c.begin(), c.end(), out.begin());
    return c.size();
  }

 private:
  std::deque<std::string> chunks_;
  int* reads_;
};

TEST(Transfer, KeepsOnlyWhatFitsTheImageAndStopsAtTheCrossingRead) {
  const std::string data = "abcdefghij";
  const Image image{"x", 10, sha256_hex(data)};
  const std::atomic<bool> go{false};
  const struct {
    const char* why;
    std::deque<std::string> chunks;
    bool result;
    std::string kept;
    std::vector<std::uint64_t> reported;
    int reads;
  } cases[] = {
      {"whole", {"abcd", "efghij"}, true, data, {4, 10}, 3},
      {"crossing read", {"abcd", "efghijk", "more"}, false, "abcd", {4}, 2},
      {"short", {"abcd", "efghi"}, false, "abcdefghi", {4, 9}, 3},
      {"other content", {"abcd", "efghiJ"}, false, "abcdefghiJ", {4, 10}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    int reads = 0;
    std::vector<std::uint8_t> out;
    std::vector<std::uint64_t> reported;
    auto got = transfer(std::make_unique<Chunks>(c.chunks, &reads), out, image, go,
                        [&](std::uint64_t n) { reported.push_back(n); });
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_EQ(*got, c.result);
    EXPECT_EQ(text(out), c.kept);
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(reads, c.reads);
  }
}

TEST(Transfer, CancelAndReadFailureAreErrors) {
  const Image image{"x", 10, std::string(64, '0')};
  std::atomic<bool> cancel{true};
  int reads = 0;
  std::vector<std::uint8_t> out;
  auto cancelled = transfer(std::make_unique<Chunks>(std::deque<std::string>{"abc"}, &reads), out, image, cancel,
                            [](std::uint64_t) {});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "Загрузка отменена.");
  EXPECT_EQ(reads, 0);

  cancel = false;
  auto failed = transfer(std::make_unique<Chunks>(std::deque<std::string>{"abc", "!"}, &reads), out, image, cancel,
                         [](std::uint64_t) {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "read failed");
  EXPECT_TRUE(download_cancelled(cancel));
}

}  // namespace
}  // namespace zumrek
