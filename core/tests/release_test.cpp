#include "zumrek/core/release/release.h"

#include <gtest/gtest.h>

#include <string>

#include "json_faults.h"
#include "release/release_readers.h"

namespace zumrek {
namespace {

using json::FaultKind;
using json::kind;

const std::string kSha = std::string(64, 'a');
const std::string kManifest = R"({
  "version": "1.0.34",
  "schemaVersion": 2,
  "channel": "rc",
  "size": 1234,
  "sha256": ")" + kSha + R"(",
  "cdnPath": "_objects/sha256/)" +
                              kSha + R"(",
  "zip": "Zumrek-1.0.34.zip",
  "files": [{"path": "Zumrek.exe", "size": 99, "sha256": ")" +
                              kSha + R"("}]
})";

// The manifest with the value of `key` (first occurrence) replaced by `value`.
std::string with(std::string_view key, std::string_view value) {
  std::string doc = kManifest;
  // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
  // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::string k = "\"" + std::string(key) + "\": ";
#pragma GCC diagnostic pop
  const auto at = doc.find(k) + k.size();
  const auto end = doc[at] == '[' ? doc.rfind(']') + 1 : doc.find_first_of(",\n}", at);
  return doc.replace(at, end - at, value);
}

TEST(ParseRelease, ReadsTheObjectForm) {
  auto r = parse_release(kManifest);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->version, "1.0.34");
  EXPECT_EQ(r->schemaVersion, 2u);
  EXPECT_EQ(r->channel, "rc");
  EXPECT_EQ(r->size, 1234u);
  EXPECT_EQ(r->sha256, kSha);
  EXPECT_EQ(r->cdnPath, "_objects/sha256/" + kSha);
  EXPECT_EQ(r->zip, "Zumrek-1.0.34.zip");
  ASSERT_EQ(r->files.size(), 1u);
  EXPECT_EQ(r->files[0], (File{"Zumrek.exe", 99, kSha}));
}

TEST(ParseRelease, OtherFormsReadTheSame) {
  const auto expected = parse_release(kManifest);
  ASSERT_TRUE(expected);
  const std::string forms[] = {
      // keys in another order
      R"({"files":[{"sha256":")" + kSha +
          R"(","size":99,"path":"Zumrek.exe"}],"zip":"Zumrek-1.0.34.zip","cdnPath":"_objects/sha256/)" + kSha +
          R"(","sha256":")" + kSha + R"(","size":1234,"channel":"rc","schemaVersion":2,"version":"1.0.34"})",
      // the eight-value array with the file as a three-value array
      R"(["1.0.34",2,"rc",1234,")" + kSha + R"(","_objects/sha256/)" + kSha +
          R"(","Zumrek-1.0.34.zip",[["Zumrek.exe",99,")" + kSha + R"("]]])",
      // extra keys holding objects, at both levels, and repeated
      with("files", R"([{"path":"Zumrek.exe","x":{"y":[1]},"size":99,"x":2,"sha256":")" + kSha + R"("}])") +
          "\n\t \r\n",
      with("zip", R"("Zumrek-1.0.34.zip", "extra": {"a": [1, {"b": null}]}, "extra": 3)"),
  };
  for (const auto& doc : forms) {
    auto r = parse_release(doc);
    ASSERT_TRUE(r) << r.error().message() << "\n" << doc;
    EXPECT_EQ(*r, *expected) << doc;
  }
}

TEST(ParseRelease, Refusals) {
  const struct {
    const char* name;
    std::string doc;
    std::optional<FaultKind> fault;
  } cases[] = {
      {"empty files read", with("files", "[]"), std::nullopt},
      {"size 0 read", with("size", "0"), std::nullopt},
      {"schemaVersion 2.0", with("schemaVersion", "2.0"), FaultKind::InvalidType},
      {"schemaVersion as text", with("schemaVersion", "\"2\""), FaultKind::InvalidType},
      {"schemaVersion 4294967296", with("schemaVersion", "4294967296"), FaultKind::OutOfRange},
      {"schemaVersion 4294967295", with("schemaVersion", "4294967295"), std::nullopt},
      {"size -1", with("size", "-1"), FaultKind::OutOfRange},
      {"size null", with("size", "null"), FaultKind::InvalidType},
      {"channel a number", with("channel", "1"), FaultKind::InvalidType},
      {"files an object", with("files", "{}"), FaultKind::InvalidType},
      {"file with a missing sha256", with("files", R"([{"path":"a","size":1}])"), FaultKind::MissingField},
      {"file as a two-value array", with("files", R"([["a",1]])"), FaultKind::InvalidLength},
      {"file with size twice", with("files", R"([{"path":"a","size":1,"size":1,"sha256":""}])"),
       FaultKind::DuplicateField},
      {"extra key holding malformed JSON", with("zip", R"("z", "extra": {"a": })"), FaultKind::Syntax},
      {"two version keys with the same text", with("channel", R"("rc", "version": "1.0.34")"),
       FaultKind::DuplicateField},
      {"lacking files", with("zip", R"("z"})"), FaultKind::MissingField},
      {"key in another case", std::string(kManifest).replace(kManifest.find("version"), 7, "Version"),
       FaultKind::MissingField},
      {"second value after it", kManifest + " {}", FaultKind::TrailingCharacters},
      {"byte-order mark", "\xEF\xBB\xBF" + kManifest, FaultKind::Syntax},
      {"seven-value array", R"(["1",2,"rc",1,"","","z"])", FaultKind::InvalidLength},
      {"nine-value array", R"(["1",2,"rc",1,"","","z",[],0])", FaultKind::InvalidLength},
      {"a string document", "\"x\"", FaultKind::InvalidType},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_release(c.doc)), c.fault) << c.name;
}

TEST(ParseRelease, MissingKeyIsTheFirstInDeclarationOrder) {
  auto r = parse_release(R"({"files":[],"size":1})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "missing field `version` at line 1 column 22");
  auto t = parse_release("7");
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().message().find("expected struct Release"), std::string::npos);
}

TEST(ReleaseFieldOf, MatchesExactly) {
  EXPECT_EQ(release_field_of("cdnPath"), ReleaseField::cdnPath);
  EXPECT_EQ(release_field_of("files"), ReleaseField::files);
  EXPECT_EQ(release_field_of("version"), ReleaseField::version);
  EXPECT_EQ(release_field_of("cdnpath"), std::nullopt);
  EXPECT_EQ(release_field_of("version "), std::nullopt);
}

TEST(ReadRelease, ReadsOneValueInsideALargerDocument) {
  const std::string doc = R"([["Zumrek.exe", 5, "ab"], 1])";
  json::Reader in(doc);
  ASSERT_TRUE(in.begin_array());
  ASSERT_TRUE(*in.next_element());
  File f;
  ASSERT_TRUE(read_release_file(in, f));
  EXPECT_EQ(f, (File{"Zumrek.exe", 5, "ab"}));
}

}  // namespace
}  // namespace zumrek
