#include "zumrek/core/release/release_manifest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "release/release_manifest_detail.h"
#include "testkit/https_server.h"
#include "testkit/release_tree.h"
#include "zumrek/release_trust.h"

namespace zumrek {
namespace {

using namespace std::chrono_literals;

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

const std::string kSha(64, 'a');

File file(std::string path, std::uint64_t size, std::string sha256 = kSha) {
  return {std::move(path), size, std::move(sha256)};
}

TEST(ParseVersion, PartsDigitsAndNumbers) {
  const struct {
    const char* text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"1.2.3", nullptr},
      {"0.0.0", nullptr},
      {"01.002.0003", nullptr},
      {"18446744073709551615.18446744073709551615.18446744073709551615", nullptr},
      {"1.2", "Нет номера сборки клиента."},
      {"1", "Нет номера сборки клиента."},
      {"1.2.3.4", "Неверная версия клиента."},
      {"1.2.3.", "Неверная версия клиента."},
      {"1.a.3", "Неверная версия клиента."},
      {"1.2.3a", "Неверная версия клиента."},
      {"+1.2.3", "Неверная версия клиента."},
      {" 1.2.3", "Неверная версия клиента."},
      {"1.2.3 ", "Неверная версия клиента."},
      {"1.\xD9\xA3.3", "Неверная версия клиента."},  // an Arabic-Indic digit is no ASCII digit
      {"1..3", "cannot parse integer from empty string"},
      {"", "cannot parse integer from empty string"},
      {".1.2", "cannot parse integer from empty string"},
      {"1.2.", "cannot parse integer from empty string"},
      {"1.18446744073709551616.3", "number too large to fit in target type"},
      {"1.2.99999999999999999999", "number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    auto got = parse_version(c.text);
    if (!c.error) {
      EXPECT_TRUE(got) << c.text << ": " << got.error().describe();
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().message(), c.error) << c.text;
    }
  }
}

TEST(CheckReleaseFile, SizeAndDigestBounds) {
  const std::string upper(64, 'F');
  const struct {
    std::uint64_t size;
    std::string sha256;
    bool ok;
  } cases[] = {
      {1, kSha, true},
      {LIMIT, kSha, true},
      {0, kSha, false},
      {LIMIT + 1, kSha, false},
      {10, upper, true},
      {10, "0123456789abcdefABCDEF" + std::string(42, '0'), true},
      {10, std::string(63, 'a'), false},
      {10, std::string(65, 'a'), false},
      {10, std::string(63, 'a') + "g", false},
      {10, std::string(63, 'a') + " ", false},
      {10, "", false},
  };
  for (const auto& c : cases) {
    auto got = check_release_file("x.zip", c.size, c.sha256);
    EXPECT_EQ(got.has_value(), c.ok) << c.size << " " << c.sha256;
    if (got) {
      EXPECT_EQ(got->name, "x.zip");
      EXPECT_EQ(got->size, c.size);
      EXPECT_EQ(got->sha256, c.sha256);
    } else {
      EXPECT_TRUE(got.error().message().starts_with("Condition failed")) << got.error().describe();
    }
  }
}

TEST(FindLauncherEntry, ExactPathOnceAndOtherEntriesUnchecked) {
  Release r;
  r.files = {file("readme.txt", 0, "not a digest"), file("Zumrek.exe", 42)};
  auto entry = find_launcher_entry(r);
  ASSERT_TRUE(entry) << entry.error().describe();
  EXPECT_EQ(entry->name, "Zumrek.exe");
  EXPECT_EQ(entry->size, 42u);
  EXPECT_EQ(entry->sha256, kSha);

  for (const char* near : {"zumrek.exe", "ZUMREK.EXE", "bin/Zumrek.exe", "./Zumrek.exe", "Zumrek.exe ", "Zumrek.ex"}) {
    r.files = {file(near, 42)};
    auto none = find_launcher_entry(r);
    ASSERT_FALSE(none) << near;
    EXPECT_EQ(none.error().message(), "Нет лаунчера в выпуске.") << near;
  }
  r.files = {};
  EXPECT_EQ(find_launcher_entry(r).error().message(), "Нет лаунчера в выпуске.");

  r.files = {file("Zumrek.exe", 42), file("other", 1), file("Zumrek.exe", 42)};
  auto twice = find_launcher_entry(r);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().message().starts_with("Condition failed")) << twice.error().describe();

  r.files = {file("Zumrek.exe", 0)};
  EXPECT_FALSE(find_launcher_entry(r));
  r.files = {file("Zumrek.exe", LIMIT + 1)};
  EXPECT_FALSE(find_launcher_entry(r));
}

TEST(LauncherEntryOf, FirstEntryOrNothing) {
  Release r;
  r.files = {file("zumrek.exe", 5), file("Zumrek.exe", 7, "first"), file("Zumrek.exe", 9, "second")};
  const auto got = launcher_entry_of(r);
  EXPECT_EQ(got.size, 7u);
  EXPECT_EQ(got.sha256, "first");
  r.files = {file("zumrek.exe", 5)};
  const auto none = launcher_entry_of(r);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.sha256, "");
}

TEST(ReleaseAddresses, UnderTheChannelFolder) {
  EXPECT_EQ(manifest_url("cdn.example:8443"), "https://cdn.example:8443/channels/rc/launcher/launcher-manifest.json");
}

// Releases signed with the development key, which a dev build carries.
class SignedRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::dev_key_is_built_in()) GTEST_SKIP() << "this build's release key is not the development key";
    key_ = testkit::dev_private_key_pem();
    archive_ = std::string(1000, 'z');
    fields_ = testkit::manifest_fields("1.4.20", archive_, std::string(300, 'L'));
  }

  Result<Release> parse(const testkit::ManifestFields& f) const {
    const std::string doc = testkit::manifest_json(f);
    return parse_launcher_release(bytes(doc), bytes(testkit::sign_document(key_, doc) + "\n"));
  }

  std::string key_, archive_;
  testkit::ManifestFields fields_;
};

TEST_F(SignedRelease, ACorrectReleaseIsReadWhole) {
  auto got = parse(fields_);
  ASSERT_TRUE(got) << got.error().describe();
  EXPECT_EQ(got->version, "1.4.20");
  EXPECT_EQ(got->schemaVersion, 2u);
  EXPECT_EQ(got->channel, "rc");
  EXPECT_EQ(got->size, 1000u);
  EXPECT_EQ(got->sha256, fields_.sha256);
  EXPECT_EQ(got->cdnPath, "_objects/sha256/" + fields_.sha256);
  EXPECT_EQ(got->zip, "zumrek-launcher-1.4.20-win.zip");
  ASSERT_EQ(got->files.size(), 1u);
  EXPECT_EQ(got->files[0].size, 300u);
  auto image = archive(*got);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->name, got->zip);
  EXPECT_EQ(image->size, 1000u);
}

TEST_F(SignedRelease, TheSignatureIsCheckedBeforeAnythingIsRead) {
  // Not JSON at all: a bad signature is what fails, not the reader.
  const std::string junk = "{ not json";
  auto unsigned_junk = parse_launcher_release(bytes(junk), bytes(testkit::sign_document(key_, "other") + "\n"));
  ASSERT_FALSE(unsigned_junk);
  EXPECT_NE(unsigned_junk.error().describe().find("signature"), std::string::npos) << unsigned_junk.error().describe();
  // Signed junk gets as far as the reader.
  auto signed_junk = parse_launcher_release(bytes(junk), bytes(testkit::sign_document(key_, junk)));
  ASSERT_FALSE(signed_junk);
  EXPECT_EQ(signed_junk.error().describe().find("signature"), std::string::npos) << signed_junk.error().describe();
  // The manifest is verified exactly as received: one more byte is another document.
  const std::string doc = testkit::manifest_json(fields_);
  EXPECT_FALSE(parse_launcher_release(bytes(doc + " "), bytes(testkit::sign_document(key_, doc))));
}

TEST_F(SignedRelease, IdentityAndFileConditions) {
  const std::string upper_sha = [&] {
    std::string s = fields_.sha256;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  const struct {
    const char* why;
    std::function<void(testkit::ManifestFields&)> change;
    const char* error;  // nullptr: accepted; "" any condition failure
  } cases[] = {
      {"schemaVersion 1", [](auto& f) { f.schema_version = 1; }, ""},
      {"schemaVersion 3", [](auto& f) { f.schema_version = 3; }, ""},
      {"channel RC", [](auto& f) { f.channel = "RC"; }, ""},
      {"channel beta", [](auto& f) { f.channel = "beta"; }, ""},
      {"zip from the version text with a leading zero",
       [](auto& f) {
         f.version = "1.04.20";
         f.zip = "zumrek-launcher-1.04.20-win.zip";
       },
       nullptr},
      {"zip from the numbers, not the text", [](auto& f) { f.version = "1.04.20"; }, ""},
      {"zip of another form", [](auto& f) { f.zip = "zumrek-launcher-1.4.20.zip"; }, ""},
      {"cdnPath with the digest upper-cased", [&](auto& f) { f.cdn_path = "_objects/sha256/" + upper_sha; }, ""},
      {"upper-case digest throughout",
       [&](auto& f) {
         f.sha256 = upper_sha;
         f.cdn_path = "_objects/sha256/" + upper_sha;
       },
       nullptr},
      {"cdnPath in another folder", [&](auto& f) { f.cdn_path = "objects/sha256/" + f.sha256; }, ""},
      {"two-part version",
       [](auto& f) {
         f.version = "1.4";
         f.zip = "zumrek-launcher-1.4-win.zip";
       },
       "Нет номера сборки клиента."},
      {"archive size 0", [](auto& f) { f.size = 0; }, ""},
      {"archive size over LIMIT", [](auto& f) { f.size = LIMIT + 1; }, ""},
      {"archive size LIMIT", [](auto& f) { f.size = LIMIT; }, nullptr},
      {"digest of 63 digits",
       [](auto& f) {
         f.sha256.pop_back();
         f.cdn_path = "_objects/sha256/" + f.sha256;
       },
       ""},
      {"no launcher", [](auto& f) { f.files[0].path = "zumrek.exe"; }, "Нет лаунчера в выпуске."},
      {"launcher of size 0", [](auto& f) { f.files[0].size = 0; }, ""},
      {"launcher twice", [](auto& f) { f.files.push_back(f.files[0]); }, ""},
      {"other entries of any size",
       [](auto& f) {
         f.files.push_back({"data/big.bin", LIMIT * 4, "x"});
       },
       nullptr},
  };
  for (const auto& c : cases) {
    testkit::ManifestFields f = fields_;
    c.change(f);
    auto got = parse(f);
    if (!c.error) {
      EXPECT_TRUE(got) << c.why << ": " << got.error().describe();
    } else if (*c.error == '\0') {
      ASSERT_FALSE(got) << c.why;
      EXPECT_TRUE(got.error().message().starts_with("Condition failed")) << c.why << ": " << got.error().describe();
    } else {
      ASSERT_FALSE(got) << c.why;
      EXPECT_EQ(got.error().message(), c.error) << c.why;
    }
  }
}

// The fetch of both documents from the loopback content server.
class FetchRelease : public SignedRelease {
 protected:
  void SetUp() override {
    SignedRelease::SetUp();
    if (IsSkipped()) return;
    server_.serve_tree(tree_.path());
  }

  // The production path where the build reads the dev overrides, else the same code with this
  // run's host and authority given directly.
  Result<Release> fetch() {
    if constexpr (trust::dev_overrides) {
      const testkit::DevReleaseServer dev(server_);
      return load_launcher_release();
    }
    return detail::fetch_launcher_release_from({5000ms, 12000ms, std::string("ZUMREK/1.0"), server_.ca_file().string()},
                                               server_.host());
  }

  // A signed manifest padded with trailing spaces to `size` bytes, and its signature padded with
  // trailing white space to `signature_size` bytes.
  void publish(std::size_t size, std::size_t signature_size) {
    std::string doc = testkit::manifest_json(fields_);
    ASSERT_LE(doc.size(), size);
    doc.insert(doc.size() - 1, size - doc.size(), ' ');
    std::string sig = testkit::sign_document(key_, doc);
    ASSERT_LE(sig.size(), signature_size);
    sig.append(signature_size - sig.size(), '\n');
    testkit::PublishedRelease r;
    r.manifest = doc;
    r.signature = sig;
    r.archive = archive_;
    r.archive_sha256 = fields_.sha256;
    testkit::write_release_tree(tree_.path(), r);
  }

  testkit::TempDir tree_;
  testkit::HttpsServer server_;
};

TEST_F(FetchRelease, DocumentsUpToTheirCapsAreAccepted) {
  publish(16384, 4096);
  auto got = fetch();
  ASSERT_TRUE(got) << got.error().describe();
  EXPECT_EQ(got->version, "1.4.20");
  EXPECT_EQ(server_.requests(), 2u);
  EXPECT_EQ(server_.last_header("User-Agent"), "ZUMREK/1.0");
}

TEST_F(FetchRelease, ADocumentOverItsCapIsRefused) {
  for (auto [manifest, signature] : {std::pair{16385, 4096}, std::pair{16384, 4097}, std::pair{40000, 100}}) {
    publish(manifest, signature);
    auto got = fetch();
    ASSERT_FALSE(got) << manifest << " " << signature;
    EXPECT_EQ(got.error().message(), "Ответ превышает лимит");
  }
}

TEST_F(FetchRelease, AMissingDocumentIsAnError) {
  publish(1000, 100);
  std::filesystem::remove(tree_.path() / "channels/rc/launcher/launcher-manifest.json.sig");
  auto no_signature = fetch();
  ASSERT_FALSE(no_signature);
  EXPECT_NE(no_signature.error().describe().find("404"), std::string::npos);
  std::filesystem::remove(tree_.path() / "channels/rc/launcher/launcher-manifest.json");
  auto nothing = fetch();
  ASSERT_FALSE(nothing);
  EXPECT_EQ(server_.requests(), 3u);  // no signature is asked for without a manifest
}

}  // namespace
}  // namespace zumrek
