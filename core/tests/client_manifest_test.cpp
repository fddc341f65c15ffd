#include "client/client_manifest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "json_faults.h"
#include "testkit/client_folder.h"
#include "testkit/release_tree.h"
#include "zumrek/core/base/hex.h"

namespace zumrek::client_manifest {
namespace {

using json::FaultKind;
using json::kind;

const std::string kIdentity =
    R"("package": "zumrek-client", "channel": "rc", "production": true, "encrypted": false, "version": "0.9.1", )"
    R"("build": "77", "builtAtUtc": "2026-01-01T00:00:00Z")";
const std::string kRecord = R"({"path": "a.dll", "size": 5, "sha256": "ab", "cdnPath": "_objects/sha256/ab"})";

std::string manifest(std::string_view extra = "", std::string_view files = "") {
  return "{" + kIdentity + ", \"files\": [" + std::string(files.empty() ? std::string_view(kRecord) : files) + "]" +
         std::string(extra) + "}";
}

std::string replaced(std::string doc, std::string_view from, std::string_view to) {
  return doc.replace(doc.find(from), from.size(), to);
}

TEST(ParseClientManifest, ReadsRecordsAndIdentity) {
  auto r = parse_client_manifest(manifest());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->component);
  const Identity id{"zumrek-client", ClientChannel::rc, true, false, "0.9.1", "77", "2026-01-01T00:00:00Z"};
  EXPECT_EQ(r->identity, id);
  ASSERT_EQ(r->files.size(), 1u);
  EXPECT_EQ(r->files[0], (Record{"a.dll", 5, "ab", "_objects/sha256/ab", std::nullopt}));

  // The identity's keys may stand anywhere around the other keys.
  auto o = parse_client_manifest(R"({"files": [], "builtAtUtc": "x", "unknown": [1], "build": "77", "version": "0.9.1",
      "encrypted": false, "production": true, "channel": {"rc": {}}, "package": "zumrek-client", "component": "c"})");
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->component, "c");
  EXPECT_EQ(o->identity.builtAtUtc, "x");
  EXPECT_TRUE(o->files.empty());
}

TEST(ParseClientManifest, Cases) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const struct {
    const char* name;
    std::string doc;
    std::optional<FaultKind> fault;
  } cases[] = {
      {"extra top-level key", manifest(R"(, "extra": {"a": [1, 2]})"), std::nullopt},
      {"same extra key twice", manifest(R"(, "extra": 1, "extra": 1)"), std::nullopt},
      {"extra key holding a 200-level value is held, so refused", manifest(", \"extra\": " + deep), FaultKind::TooDeep},
      {"extra key holding malformed JSON", manifest(R"(, "extra": {"a" 1})"), FaultKind::Syntax},
      {"component null", manifest(R"(, "component": null)"), std::nullopt},
      {"component text", manifest(R"(, "component": "x")"), std::nullopt},
      {"component a number", manifest(R"(, "component": 1)"), FaultKind::InvalidType},
      {"component twice", manifest(R"(, "component": null, "component": null)"), FaultKind::DuplicateField},
      {"without files", "{" + kIdentity + "}", FaultKind::MissingField},
      {"without files and builtAtUtc: files reported", R"({"package": "p"})", FaultKind::MissingField},
      {"files twice", manifest(R"(, "files": [])"), FaultKind::DuplicateField},
      {"without builtAtUtc", replaced(manifest(), R"(, "builtAtUtc": "2026-01-01T00:00:00Z")", ""),
       FaultKind::MissingField},
      {"builtAtUtc any text", replaced(manifest(), "2026-01-01T00:00:00Z", "whenever"), std::nullopt},
      {"builtAtUtc a number", replaced(manifest(), "\"2026-01-01T00:00:00Z\"", "1"), FaultKind::InvalidType},
      {"two version keys", manifest(R"(, "version": "0.9.1")"), FaultKind::DuplicateField},
      {"production a string", replaced(manifest(), "\"production\": true", "\"production\": \"true\""),
       FaultKind::InvalidType},
      {"channel dev object with null", replaced(manifest(), "\"channel\": \"rc\"", R"("channel": {"dev": null})"),
       std::nullopt},
      {"channel object with an empty object", replaced(manifest(), "\"channel\": \"rc\"", R"("channel": {"dev": {}})"),
       std::nullopt},
      {"channel object with a non-empty object",
       replaced(manifest(), "\"channel\": \"rc\"", R"("channel": {"dev": {"a": 1}})"), FaultKind::InvalidType},
      {"channel object given one key twice",
       replaced(manifest(), "\"channel\": \"rc\"", R"("channel": {"rc": null, "rc": null})"), FaultKind::InvalidType},
      {"channel beta", replaced(manifest(), "\"channel\": \"rc\"", "\"channel\": \"beta\""), FaultKind::UnknownVariant},
      {"channel null", replaced(manifest(), "\"channel\": \"rc\"", "\"channel\": null"), FaultKind::InvalidType},
      {"written as an array", R"([null, [], "zumrek-client", "rc", true, false, "0.9.1", "77", "x"])",
       FaultKind::InvalidType},
      {"record with an extra key", manifest("", R"({"path": "a", "size": 1, "sha256": "", "cdnPath": "", "x": 1})"),
       FaultKind::UnknownField},
      {"record without delta", manifest("", R"({"path": "a", "size": 1, "sha256": "", "cdnPath": ""})"), std::nullopt},
      {"record with two delta keys, the first null",
       manifest("", R"({"path": "a", "size": 1, "sha256": "", "cdnPath": "", "delta": null, "delta": 1})"),
       FaultKind::DuplicateField},
      {"record without cdnPath", manifest("", R"({"path": "a", "size": 1, "sha256": ""})"), FaultKind::MissingField},
      {"record size max", manifest("", R"({"path": "a", "size": 18446744073709551615, "sha256": "", "cdnPath": ""})"),
       std::nullopt},
      {"record size -1", manifest("", R"({"path": "a", "size": -1, "sha256": "", "cdnPath": ""})"),
       FaultKind::OutOfRange},
      {"record size 1.5", manifest("", R"({"path": "a", "size": 1.5, "sha256": "", "cdnPath": ""})"),
       FaultKind::InvalidType},
      {"record size 1e3", manifest("", R"({"path": "a", "size": 1e3, "sha256": "", "cdnPath": ""})"),
       FaultKind::InvalidType},
      {"record size 2^64", manifest("", R"({"path": "a", "size": 18446744073709551616, "sha256": "", "cdnPath": ""})"),
       FaultKind::OutOfRange},
      {"record as five values", manifest("", R"(["a", 1, "", "", null])"), std::nullopt},
      {"record as four values", manifest("", R"(["a", 1, "", ""])"), FaultKind::InvalidLength},
      {"record as six values", manifest("", R"(["a", 1, "", "", null, 1])"), FaultKind::InvalidLength},
      {"files an object", replaced(manifest(), "[" + kRecord + "]", "{}"), FaultKind::InvalidType},
      {"a second byte-order mark", "\xEF\xBB\xBF" + manifest(), FaultKind::Syntax},
      {"white space after it", manifest() + "\r\n ", std::nullopt},
      {"a byte after it", manifest() + "0", FaultKind::TrailingCharacters},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_client_manifest(c.doc)), c.fault) << c.name;
}

TEST(ParseClientManifest, DeltaKeepsAnyValue) {
  const struct {
    const char* delta;
    std::optional<nlohmann::json> expected;
  } cases[] = {
      {"null", std::nullopt},
      {"{\"from\": \"0.9.0\", \"n\": [1]}", nlohmann::json{{"from", "0.9.0"}, {"n", {1}}}},
      {"3", nlohmann::json(3)},
      {"[true, \"x\"]", nlohmann::json{true, "x"}},
  };
  for (const auto& c : cases) {
    auto r = parse_client_manifest(manifest(
        "", std::string(R"({"path": "a", "size": 1, "sha256": "", "cdnPath": "", "delta": )") + c.delta + "}"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->files[0].delta, c.expected) << c.delta;
  }
}

TEST(ParseClientManifest, DescriptionsAndMissingOrder) {
  auto a = parse_client_manifest("[]");
  ASSERT_FALSE(a);
  EXPECT_NE(a.error().message().find("expected struct Manifest"), std::string::npos) << a.error().message();
  auto f = parse_client_manifest(R"({"package": 1})");
  ASSERT_FALSE(f);
  EXPECT_NE(f.error().message().find("missing field `files`"), std::string::npos) << f.error().message();
  auto p = parse_client_manifest(R"({"files": [], "channel": "rc"})");
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message().find("missing field `package`"), std::string::npos) << p.error().message();
  auto r = parse_client_manifest(manifest("", R"(["a", 1, "", ""])"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("invalid length 4, expected struct Record with 5 elements"), std::string::npos)
      << r.error().message();
  auto n = parse_client_manifest(manifest("", "null"));
  ASSERT_FALSE(n);
  EXPECT_NE(n.error().message().find("expected struct Record"), std::string::npos) << n.error().message();
}

TEST(FieldOf, MatchExactly) {
  EXPECT_EQ(identity_field_of("builtAtUtc"), IdentityField::builtAtUtc);
  EXPECT_EQ(identity_field_of("files"), std::nullopt);
  EXPECT_EQ(record_field_of("delta"), RecordField::delta);
  EXPECT_EQ(record_field_of("cdnpath"), std::nullopt);
}

// ---- verify_client_manifest ----

using testkit::ClientManifestFields;
using testkit::ClientRecordFields;

ClientManifestFields valid_fields() {
  ClientManifestFields f;
  f.files = {testkit::client_record("Zumrek.Client.exe", "exe"), testkit::client_record("bin/a.dll", "a")};
  return f;
}

// The manifest of `f`, signed with the development key (over the mark too when there is one).
Result<Manifest> check(const ClientManifestFields& f, ClientChannel channel = ClientChannel::rc, bool bom = false) {
  const std::string doc = (bom ? "\xEF\xBB\xBF" : "") + testkit::client_manifest_json(f);
  return verify_client_manifest(doc, channel, testkit::dev_signature(doc));
}

// The message of the result's error, or "" when it passed.
std::string message_of(const Result<Manifest>& r) { return r ? std::string() : r.error().message(); }

const std::string kUnknown = "Неизвестный формат или канал клиента ZUMREK";

TEST(VerifyClientManifest, AcceptsASignedManifestAndReturnsIt) {
  ASSERT_TRUE(testkit::dev_key_is_built_in());
  auto r = check(valid_fields());
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->identity.package, "Zumrek-Client");
  ASSERT_EQ(r->files.size(), 2u);
  EXPECT_EQ(r->files[1].path, "bin/a.dll");
  EXPECT_EQ(r->files[1].sha256, sha256_hex(std::string_view("a")));

  ClientManifestFields dev = valid_fields();
  dev.channel = "dev";
  EXPECT_TRUE(check(dev, ClientChannel::dev));
  // A manifest of the channel dev checked for client-rc, and the other way round.
  EXPECT_EQ(message_of(check(dev, ClientChannel::rc)), kUnknown);
  EXPECT_EQ(message_of(check(valid_fields(), ClientChannel::dev)), kUnknown);
}

TEST(VerifyClientManifest, ByteOrderMarkIsSignedAndThenRemoved) {
  const std::string plain = testkit::client_manifest_json(valid_fields());
  const std::string marked = "\xEF\xBB\xBF" + plain;
  EXPECT_TRUE(verify_client_manifest(marked, ClientChannel::rc, testkit::dev_signature(marked)));
  // A signature over the bytes without the mark does not cover the stored file.
  EXPECT_EQ(message_of(verify_client_manifest(marked, ClientChannel::rc, testkit::dev_signature(plain))),
            "Не удалось проверить подпись манифеста клиента");
  // Only one mark is removed.
  const std::string twice = "\xEF\xBB\xBF" + marked;
  auto r = verify_client_manifest(twice, ClientChannel::rc, testkit::dev_signature(twice));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Некорректный формат документа клиента.");
  EXPECT_EQ(r.error().cause(), nullptr);
}

TEST(VerifyClientManifest, CapsAndSignature) {
  const std::string doc = testkit::client_manifest_json(valid_fields());
  const std::string sig = testkit::dev_signature(doc);
  // Exactly at the cap passes; white space after the document is allowed.
  const std::string full = doc + std::string(8388608 - doc.size(), ' ');
  EXPECT_TRUE(verify_client_manifest(full, ClientChannel::rc, testkit::dev_signature(full)));
  EXPECT_EQ(message_of(verify_client_manifest(full + " ", ClientChannel::rc, sig)),
            "Слишком большой документ обновления");
  EXPECT_TRUE(verify_client_manifest(doc, ClientChannel::rc, sig + std::string(16384 - sig.size(), ' ')));
  EXPECT_EQ(message_of(verify_client_manifest(doc, ClientChannel::rc, sig + std::string(16385 - sig.size(), ' '))),
            "Слишком большой документ обновления");

  std::string changed = doc;
  changed[changed.find("1400")] = '2';
  for (const auto& [document, signature] :
       {std::pair{changed, sig}, std::pair{doc, std::string("not base64")}, std::pair{doc, std::string()}}) {
    auto r = verify_client_manifest(document, ClientChannel::rc, signature);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Не удалось проверить подпись манифеста клиента");
    EXPECT_NE(r.error().cause(), nullptr);  // the verification failure is kept
  }
}

TEST(VerifyClientManifest, IdentityAndTexts) {
  const struct {
    const char* name;
    void (*edit)(ClientManifestFields&);
    bool passes;
  } cases[] = {
      {"package in other letter case", [](ClientManifestFields& f) { f.package = "zumrek-client"; }, false},
      {"production", [](ClientManifestFields& f) { f.production = true; }, false},
      {"encrypted", [](ClientManifestFields& f) { f.encrypted = true; }, false},
      {"a component", [](ClientManifestFields& f) { f.component = "game"; }, false},
      {"an empty component", [](ClientManifestFields& f) { f.component = ""; }, false},
      {"version of 256 bytes", [](ClientManifestFields& f) { f.version = std::string(256, '1'); }, true},
      {"version of 257 bytes", [](ClientManifestFields& f) { f.version = std::string(257, '1'); }, false},
      {"version with white space counted",
       [](ClientManifestFields& f) { f.version = " " + std::string(255, '1') + " "; }, false},
      {"version with white space around", [](ClientManifestFields& f) { f.version = " 1.4 "; }, true},
      {"empty version", [](ClientManifestFields& f) { f.version = ""; }, false},
      {"version of spaces", [](ClientManifestFields& f) { f.version = "   "; }, false},
      {"version of an ideographic space", [](ClientManifestFields& f) { f.version = "\xE3\x80\x80"; }, false},
      {"version with a tab", [](ClientManifestFields& f) { f.version = "1.4\t"; }, false},
      {"version with U+0085",
       [](ClientManifestFields& f) {
         f.version =
             "1\xC2\x85"
             "4";
       },
       false},
      {"version with U+009F", [](ClientManifestFields& f) { f.version = "1\xC2\x9F"; }, false},
      {"version with U+00A0 inside",
       [](ClientManifestFields& f) {
         f.version =
             "1\xC2\xA0"
             "4";
       },
       true},
      {"version with DEL", [](ClientManifestFields& f) { f.version = "1\x7F"; }, false},
      {"empty build", [](ClientManifestFields& f) { f.build = ""; }, false},
      {"build with a line feed", [](ClientManifestFields& f) { f.build = "14\n00"; }, false},
      {"build of non-ASCII text", [](ClientManifestFields& f) { f.build = "сборка"; }, true},
  };
  for (const auto& c : cases) {
    ClientManifestFields f = valid_fields();
    c.edit(f);
    EXPECT_EQ(message_of(check(f)), c.passes ? "" : kUnknown) << c.name;
  }
}

TEST(VerifyClientManifest, BuiltAtUtc) {
  for (const char* good : {"2024-02-29T23:59:59Z", "2000-02-29T00:00:00Z", "2024-02-29T23:59:59.123456789Z",
                           "0000-02-29T00:00:00Z", "2023-12-31T00:00:00.0Z", "2024-04-30T12:00:00Z"}) {
    EXPECT_TRUE(is_valid_built_at(good)) << good;
  }
  for (const char* bad : {"2023-02-29T00:00:00Z",
                          "1900-02-29T00:00:00Z",
                          "2024-13-01T00:00:00Z",
                          "2024-00-01T00:00:00Z",
                          "2024-04-31T00:00:00Z",
                          "2024-01-00T00:00:00Z",
                          "2024-01-01T24:00:00Z",
                          "2024-01-01T00:60:00Z",
                          "2024-01-01T00:00:60Z",
                          "2024-01-01 00:00:00Z",
                          "2024-01-01T00:00:00.Z",
                          "2024-01-01T00:00:00.1234567890Z",
                          "2024-01-01t00:00:00z",
                          "2024-01-01t00:00:00Z",
                          "2024-01-01T00:00:00+00:00",
                          "2024-01-01T00:00:00",
                          "2024-01-01T00:00:00z",
                          "2024-1-01T00:00:00Z",
                          "+024-01-01T00:00:00Z",
                          "2024-01-01T00:00:00.1.2Z",
                          "2024-01-01T00:00:00.1aZ",
                          "2024/01/01T00:00:00Z",
                          "Z",
                          ""}) {
    EXPECT_FALSE(is_valid_built_at(bad)) << bad;
  }
  ClientManifestFields f = valid_fields();
  f.built_at = "2023-02-29T00:00:00Z";
  EXPECT_EQ(message_of(check(f)), kUnknown);
}

TEST(VerifyClientManifest, ClientPaths) {
  for (const std::string& good :
       {std::string("a/b.dll"), std::string("bin/x y-z_1.2"), std::string("sub/.zumrek-x"), std::string("COM10"),
        std::string(".zumre"), std::string("LPT"), std::string("conx.txt"), std::string("COMA.dll"),
        std::string("sub/lptx"), std::string(255, 'a') + "/" + std::string(255, 'b')}) {
    EXPECT_TRUE(is_valid_client_path(good)) << good;
  }
  for (const std::string& bad : {std::string("/a"),
                                 std::string("a//b"),
                                 std::string("a/"),
                                 std::string("a\\b"),
                                 std::string("a/../b"),
                                 std::string("a/b."),
                                 std::string("a/b "),
                                 std::string("."),
                                 std::string(""),
                                 std::string("nul.txt"),
                                 std::string("sub/COM1"),
                                 std::string("Lpt9.dll"),
                                 std::string("con"),
                                 std::string("Aux.x.y"),
                                 std::string("prn"),
                                 std::string(".zumrek-manifest.json"),
                                 std::string(".Zumrek-x/y"),
                                 std::string(".zumrek"),
                                 std::string("a:b"),
                                 std::string("a/b\xC3\xA9"),
                                 std::string(256, 'a'),
                                 std::string("a/") + std::string(256, 'b'),
                                 std::string("a*b"),
                                 std::string("a\tb")}) {
    EXPECT_FALSE(is_valid_client_path(bad)) << bad;
  }
  // The whole length: 32767 bytes pass, one more does not.
  std::string longest;
  while (longest.size() + 201 <= 32767) longest += std::string(200, 'x') + "/";
  longest += std::string(32767 - longest.size(), 'y');
  ASSERT_EQ(longest.size(), 32767u);
  EXPECT_TRUE(is_valid_client_path(longest));
  EXPECT_FALSE(is_valid_client_path(longest + "y"));
}

TEST(VerifyClientManifest, FileRecords) {
  const std::string dup = "Недопустимый или повторяющийся путь файла";
  const std::string address = "Адрес файла не соответствует его SHA-256";
  const std::string occupied = "Путь к папке занят файлом";
  const std::string digest = sha256_hex(std::string_view("a"));
  auto rec = [&](std::string path, std::uint64_t size = 1) {
    return ClientRecordFields{std::move(path), size, digest, "_objects/sha256/" + digest};
  };
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::uint64_t two53 = std::uint64_t{1} << 53;
  const struct {
    const char* name;
    std::vector<ClientRecordFields> files;
    std::string message;
  } cases[] = {
      {"no files", {}, "В манифесте клиента нет файлов"},
      {"a bad path", {rec("a/../b")}, dup},
      {"paths equal but for ASCII case", {rec("Bin/A.dll"), rec("bin/a.dll")}, dup},
      {"the same path twice", {rec("a"), rec("a")}, dup},
      {"a file where a folder is needed, file first", {rec("bin"), rec("bin/a.dll")}, occupied},
      {"a file where a folder is needed, file last", {rec("bin/a.dll"), rec("bin")}, occupied},
      {"a file where a deeper folder is needed, other case", {rec("A/B/c"), rec("a/b")}, occupied},
      {"a file and a longer name beside it", {rec("bin"), rec("binary/a")}, ""},
      {"capital digest", {{"a", 1, upper, "_objects/sha256/" + upper}}, address},
      {"short digest", {{"a", 1, digest.substr(1), "_objects/sha256/" + digest.substr(1)}}, address},
      {"content address in other case", {{"a", 1, digest, "_objects/sha256/" + upper}}, address},
      {"content address of another prefix", {{"a", 1, digest, "_objects/SHA256/" + digest}}, address},
      {"content address with a suffix", {{"a", 1, digest, "_objects/sha256/" + digest + "/"}}, address},
      {"sizes summing to 2^53 - 1", {rec("a", two53 - 2), rec("b", 1)}, ""},
      {"size 0", {rec("a", 0)}, ""},
      {"sizes summing to 2^53", {rec("a", two53 - 1), rec("b", 1)}, "Недопустимый размер клиента"},
      {"one size of 2^64 - 1", {rec("a", UINT64_MAX)}, "Недопустимый размер клиента"},
      {"two sizes of 2^63",
       {rec("a", std::uint64_t{1} << 63), rec("b", std::uint64_t{1} << 63)},
       "Переполнение размера клиента"},
      {"2^64 - 1 and 1", {rec("a", UINT64_MAX), rec("b", 1)}, "Переполнение размера клиента"},
  };
  for (const auto& c : cases) {
    ClientManifestFields f = valid_fields();
    f.files = c.files;
    EXPECT_EQ(message_of(check(f)), c.message) << c.name;
  }
}

TEST(VerifyClientManifest, UnreadableManifestKeepsNoDescription) {
  for (const std::string& doc : {std::string("[]"), std::string("{}"), std::string("not json"),
                                 testkit::client_manifest_json(valid_fields()) + "x"}) {
    auto r = verify_client_manifest(doc, ClientChannel::rc, testkit::dev_signature(doc));
    ASSERT_FALSE(r) << doc;
    EXPECT_EQ(r.error().describe(), "Некорректный формат документа клиента.") << doc;
  }
}

}  // namespace
}  // namespace zumrek::client_manifest
