#include "client_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "json_faults.h"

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
      {"channel object with a non-empty object", replaced(manifest(), "\"channel\": \"rc\"", R"("channel": {"dev": {"a": 1}})"),
       FaultKind::InvalidType},
      {"channel object given one key twice", replaced(manifest(), "\"channel\": \"rc\"", R"("channel": {"rc": null, "rc": null})"),
       FaultKind::InvalidType},
      {"channel beta", replaced(manifest(), "\"channel\": \"rc\"", "\"channel\": \"beta\""), FaultKind::UnknownVariant},
      {"channel null", replaced(manifest(), "\"channel\": \"rc\"", "\"channel\": null"), FaultKind::InvalidType},
      {"written as an array", R"([null, [], "zumrek-client", "rc", true, false, "0.9.1", "77", "x"])", FaultKind::InvalidType},
      {"record with an extra key", manifest("", R"({"path": "a", "size": 1, "sha256": "", "cdnPath": "", "x": 1})"),
       FaultKind::UnknownField},
      {"record without delta", manifest("", R"({"path": "a", "size": 1, "sha256": "", "cdnPath": ""})"), std::nullopt},
      {"record with two delta keys, the first null",
       manifest("", R"({"path": "a", "size": 1, "sha256": "", "cdnPath": "", "delta": null, "delta": 1})"),
       FaultKind::DuplicateField},
      {"record without cdnPath", manifest("", R"({"path": "a", "size": 1, "sha256": ""})"), FaultKind::MissingField},
      {"record size max", manifest("", R"({"path": "a", "size": 18446744073709551615, "sha256": "", "cdnPath": ""})"),
       std::nullopt},
      {"record size -1", manifest("", R"({"path": "a", "size": -1, "sha256": "", "cdnPath": ""})"), FaultKind::OutOfRange},
      {"record size 1.5", manifest("", R"({"path": "a", "size": 1.5, "sha256": "", "cdnPath": ""})"), FaultKind::InvalidType},
      {"record size 1e3", manifest("", R"({"path": "a", "size": 1e3, "sha256": "", "cdnPath": ""})"), FaultKind::InvalidType},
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
    auto r = parse_client_manifest(
        manifest("", std::string(R"({"path": "a", "size": 1, "sha256": "", "cdnPath": "", "delta": )") + c.delta + "}"));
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

}  // namespace
}  // namespace zumrek::client_manifest
