#include "zumrek/core/game/gta_pin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_faults.h"

namespace zumrek {
namespace {

using json::FaultKind;
using json::kind;

struct Pin {
  const char* path;
  std::uint64_t size;
};
constexpr Pin kPins[] = {{"GTA5.exe", 47467128}, {"libtox.dll", 269800}, {"fvad.dll", 34280}, {"libcurl.dll", 545256},
                         {"opusenc.dll", 59368}, {"zlib1.dll", 99304},   {"opus.dll", 407016}};

std::string digest(int i) { return std::string(63, '0') + static_cast<char>('a' + i); }

// The list in its stored layout: two-space indentation, a line feed after the closing brace.
std::string pin_text(std::size_t count = 7) {
  std::string s =
      "{\n  \"schemaVersion\": 1,\n  \"package\": \"Zumrek-GTA-Pin\",\n  \"build\": \"3889\",\n"
      "  \"version\": \"1.0.3889.0\",\n  \"files\": [\n";
  for (std::size_t i = 0; i < count; ++i) {
    const Pin& p = kPins[i % 7];
    s += "    {\n      \"path\": \"" + std::string(p.path) + "\",\n      \"size\": " + std::to_string(p.size) +
         ",\n      \"sha256\": \"" + digest(static_cast<int>(i)) + "\"\n    }" + (i + 1 < count ? "," : "") + "\n";
  }
  return s + "  ]\n}\n";
}

std::string entry_array(std::size_t i) {
  return "[\"" + std::string(kPins[i].path) + "\"," + std::to_string(kPins[i].size) + ",\"" +
         digest(static_cast<int>(i)) + "\"]";
}

std::string replaced(std::string doc, std::string_view from, std::string_view to) {
  return doc.replace(doc.find(from), from.size(), to);
}

TEST(ParseGtaPin, ReadsTheStoredLayout) {
  const std::string text = pin_text();
  EXPECT_EQ(text.size(), 1135u);  // the stored layout with 64-digit digests
  auto r = parse_gta_pin(text);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->schemaVersion, 1);
  EXPECT_EQ(r->package, "Zumrek-GTA-Pin");
  EXPECT_EQ(r->build, "3889");
  EXPECT_EQ(r->version, "1.0.3889.0");
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(r->files[i].path, kPins[i].path);
    EXPECT_EQ(r->files[i].size, kPins[i].size);
    EXPECT_EQ(r->files[i].sha256, digest(static_cast<int>(i)));
  }
  // The texts are views of the document's bytes.
  EXPECT_GE(r->package.data(), text.data());
  EXPECT_LT(r->package.data(), text.data() + text.size());
}

TEST(ParseGtaPin, OtherFormsReadTheSame) {
  const std::string text = pin_text();
  auto expected = parse_gta_pin(text);
  ASSERT_TRUE(expected);
  std::string arrays = "[";
  // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
  // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (std::size_t i = 0; i < 7; ++i) arrays += (i ? "," : "") + entry_array(i);
#pragma GCC diagnostic pop
  arrays += "]";
  const std::string files_first =
      "{\"files\": " +
      text.substr(text.find('[', text.find("\"files\"")),
                  text.rfind(']') - text.find('[', text.find("\"files\"")) + 1) +
      ", \"version\": \"1.0.3889.0\", \"build\": \"3889\", \"package\": \"Zumrek-GTA-Pin\", \"schemaVersion\": 1}";
  const std::string forms[] = {
      files_first,
      replaced(text, "\"path\": \"GTA5.exe\",\n      \"size\": 47467128,\n      \"sha256\": \"" + digest(0) + "\"",
               "\"sha256\": \"" + digest(0) + "\", \"size\": 47467128, \"path\": \"GTA5.exe\""),
      "[1, \"Zumrek-GTA-Pin\", \"3889\", \"1.0.3889.0\", " + arrays + "]",
      "[1, \"Zumrek-GTA-Pin\", \"3889\", \"1.0.3889.0\", " +
          text.substr(text.find('[', text.find("\"files\"")),
                      text.rfind(']') - text.find('[', text.find("\"files\"")) + 1) +
          "]",
  };
  for (const auto& doc : forms) {
    auto r = parse_gta_pin(doc);
    ASSERT_TRUE(r) << r.error().message() << "\n" << doc;
    EXPECT_EQ(*r, *expected);
  }
}

TEST(ParseGtaPin, Refusals) {
  const std::string text = pin_text();
  const struct {
    const char* name;
    std::string doc;
    FaultKind fault;
  } cases[] = {
      {"extra key at the top", replaced(text, "\"build\"", "\"extra\": 0, \"build\""), FaultKind::UnknownField},
      {"extra key in an entry", replaced(text, "\"path\": \"fvad.dll\"", "\"x\": 1, \"path\": \"fvad.dll\""),
       FaultKind::UnknownField},
      {"key given twice", replaced(text, "\"build\"", "\"package\": \"Zumrek-GTA-Pin\", \"build\""),
       FaultKind::DuplicateField},
      {"entry key given twice", replaced(text, "\"size\": 34280", "\"size\": 34280, \"size\": 34280"),
       FaultKind::DuplicateField},
      {"six files", pin_text(6), FaultKind::InvalidLength},
      {"eight files", pin_text(8), FaultKind::InvalidLength},
      {"files an object", R"({"schemaVersion":1,"package":"a","build":"b","version":"c","files":{}})",
       FaultKind::InvalidType},
      {"schemaVersion 1.0", replaced(text, "\"schemaVersion\": 1", "\"schemaVersion\": 1.0"), FaultKind::InvalidType},
      {"schemaVersion 256", replaced(text, "\"schemaVersion\": 1", "\"schemaVersion\": 256"), FaultKind::OutOfRange},
      {"size -1", replaced(text, "47467128", "-1"), FaultKind::OutOfRange},
      {"path with an escape that decodes to plain text", replaced(text, "GTA5.exe", "GTA5\\u002eexe"),
       FaultKind::InvalidType},
      {"package with an escaped slash", replaced(text, "Zumrek-GTA-Pin", "Zumrek\\/Pin"), FaultKind::InvalidType},
      {"text after the closing brace", text + "x", FaultKind::TrailingCharacters},
      {"missing build", replaced(text, "  \"build\": \"3889\",\n", ""), FaultKind::MissingField},
      {"byte-order mark", "\xEF\xBB\xBF" + text, FaultKind::Syntax},
      {"four-value array", "[1, \"Zumrek-GTA-Pin\", \"3889\", \"1.0.3889.0\"]", FaultKind::InvalidLength},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_gta_pin(c.doc)), c.fault) << c.name;
}

TEST(ParseGtaPin, FaultsNameWhatWasExpected) {
  auto r = parse_gta_pin(pin_text(6));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("invalid length 6, expected an array of length 7"), std::string::npos)
      << r.error().message();
  auto u = parse_gta_pin(replaced(pin_text(), "\"build\"", "\"extra\": 0, \"build\""));
  ASSERT_FALSE(u);
  EXPECT_NE(u.error().message().find("unknown field `extra`, expected one of `schemaVersion`, `package`, `build`, "
                                     "`version` or `files`"),
            std::string::npos)
      << u.error().message();
  auto m = parse_gta_pin("{\"files\": [], \"version\": \"1\"}");
  ASSERT_FALSE(m);
  EXPECT_EQ(kind(m), FaultKind::InvalidLength);
}

}  // namespace
}  // namespace zumrek
