/*
 * Checks which documents the JSON reader accepts, and for a refusal the kind of fault and in
 * places its exact message. A document takes one of two routes: parse_json_value_legacy builds a
 * generic nlohmann value, while parse_sample fills a Sample as directed by a Form, which holds the
 * field table and the rules for unknown keys and the array form. Tables of cases pass through
 * kind(), where no fault means the document was read. The tests share constants only, so their
 * order is free.
 */
#include "base/json_reader.h"

#include "json_faults.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zumrek::json {

// A record of every field kind, to test the machinery on its own.
struct Sample {
  std::string text;
  // An 8-bit field among wider ones shows that the range check follows the member's type: 255 is
  // read and 256 is OutOfRange.
  std::uint8_t small = 0;
  std::uint64_t big = 0;
  double real = 0;
  // A null and an absent key both leave this empty in the object form; in the array form its place
  // must still be filled.
  std::optional<std::string> maybe;
  std::vector<std::string> list;
  bool flag = true;  // has a default
};

namespace {
// The order matters: it is the order of the values in the array form and of the names in the
// unknown-field message. Only the last entry is defaulted, so an array may stop after six values,
// but not after four, because maybe still needs its place.
constexpr Field kSampleFields[] = {
    field<&Sample::text>("text"),     field<&Sample::small>("small"), field<&Sample::big>("big"),
    field<&Sample::real>("real"),     field<&Sample::maybe>("maybe"), field<&Sample::list>("list"),
    defaulted<&Sample::flag>("flag"),
};
// The third argument decides whether a record may also be written as an array. The forms share one
// table, so a different result for the same document comes from the form's switches alone.
constexpr Form kIgnoring{"Sample", UnknownKeys::Ignore, true, kSampleFields};
constexpr Form kRefusing{"Sample", UnknownKeys::Refuse, true, kSampleFields};
constexpr Form kObjectOnly{"Sample", UnknownKeys::Ignore, false, kSampleFields};

// Sample{} supplies the starting values, so a defaulted field that the document leaves out keeps
// its initializer.
Result<Sample> parse_sample(std::string_view doc, const Form& form) {
  return parse_document(doc, Sample{}, [&](Reader& in, Sample& s) { return read_record(in, s, form); });
}

// flag is false here, the opposite of its default.
const std::string kFull = R"({"text":"a","small":1,"big":2,"real":0.5,"maybe":null,"list":[],"flag":false})";

// Builds brackets around a value: nested(2) gives [[1]]. The innermost number is no level of its
// own, so 127 brackets pass and 128 are TooDeep. An object counts like an array: 127 brackets
// around {"a":1} also make 128.
std::string nested(int levels, std::string_view inner = "1") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// doc is a std::string rather than a char pointer so that a case can hold a NUL byte, with its
// length given explicitly.
struct Case {
  const char* name;
  std::string doc;
  std::optional<FaultKind> fault;  // none: accepted
};

TEST(JsonFraming, GenericDocuments) {
  // EndOfData means the text stopped where more was needed, Syntax that a byte there cannot fit,
  // TrailingCharacters that a whole value was already read. So 1e ends early, [1.] has a bracket
  // where a digit must be, and 01 is the value 0 with a 1 left over. Some literals are split in
  // two because a hex escape in C++ swallows every hex digit after it: \xA0 followed directly by 1
  // would be a single escape.
  const Case cases[] = {
      {"empty", "", FaultKind::EndOfData},
      {"only white space", " \t\r\n ", FaultKind::EndOfData},
      {"value with trailing line breaks", "{\"a\":1}\r\n\n \t", std::nullopt},
      {"leading white space", "\n\t 1", std::nullopt},
      {"second value", "{} {}", FaultKind::TrailingCharacters},
      {"trailing byte", "1x", FaultKind::TrailingCharacters},
      {"trailing NUL", std::string("true\0", 5), FaultKind::TrailingCharacters},
      {"byte-order mark", "\xEF\xBB\xBF{}", FaultKind::Syntax},
      {"form feed is no white space", "\f1", FaultKind::Syntax},
      {"no-break space is no white space",
       "\xC2\xA0"
       "1",
       FaultKind::Syntax},
      {"comment", "{} // c", FaultKind::TrailingCharacters},
      {"trailing comma in array", "[1,]", FaultKind::Syntax},
      {"trailing comma in object", "{\"a\":1,}", FaultKind::Syntax},
      {"single quotes", "'a'", FaultKind::Syntax},
      {"bare word", "nul", FaultKind::Syntax},
      {"unclosed object", "{\"a\":1", FaultKind::EndOfData},
      {"unclosed string", "\"abc", FaultKind::EndOfData},
      {"raw control character", "\"a\tb\"", FaultKind::Syntax},
      {"raw DEL is allowed",
       "\"a\x7F"
       "b\"",
       std::nullopt},
      {"bad escape", R"("\x")", FaultKind::Syntax},
      {"lone high surrogate", R"("\ud800")", FaultKind::Syntax},
      {"lone low surrogate", R"("\udc00x")", FaultKind::Syntax},
      {"surrogate pair", R"("\ud83d\ude00")", std::nullopt},
      {"invalid UTF-8", "\"\xC0\xAF\"", FaultKind::Syntax},
      {"UTF-8 surrogate", "\"\xED\xA0\x80\"", FaultKind::Syntax},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", FaultKind::Syntax},
      {"truncated UTF-8", "\"\xD0\"", FaultKind::Syntax},
      {"leading zero", "01", FaultKind::TrailingCharacters},
      {"plus sign", "+1", FaultKind::Syntax},
      {"bare fraction point", "[1.]", FaultKind::Syntax},
      {"empty exponent", "1e", FaultKind::EndOfData},
      {"1e400 is out of range", "1e400", FaultKind::OutOfRange},
      {"-1e400 is out of range", "[-1e400]", FaultKind::OutOfRange},
      {"a huge integer is out of range", "1" + std::string(400, '0'), FaultKind::OutOfRange},
      {"1e-400 underflows to zero", "1e-400", std::nullopt},
      {"127 levels", nested(127), std::nullopt},
      {"128 levels", nested(128), FaultKind::TooDeep},
      {"128 levels of objects", std::string(127, '[') + "{\"a\":1}" + std::string(127, ']'), FaultKind::TooDeep},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_json_value_legacy(c.doc)), c.fault) << c.name;
}

TEST(JsonFraming, FaultCarriesLineAndColumn) {
  // Lines and columns count from 1. On the third line two spaces, "b", the colon and a space fill
  // columns 1 to 7, so column 8 is the t that begins the bad word, not the place where the word
  // breaks off.
  auto r = parse_json_value_legacy("{\n  \"a\": 1,\n  \"b\": tru\n}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "malformed JSON: expected value at line 3 column 8");
  auto t = parse_json_value_legacy("[1]\n  x");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "trailing characters at line 2 column 3");
}

TEST(JsonGeneric, LaterDuplicateWinsAndValuesAreKept) {
  auto r =
      parse_json_value_legacy(R"({"k": 1, "k": 2, "s": "\u0416\n", "n": [null, true, -5, 2.5, 18446744073709551615]})");
  ASSERT_TRUE(r) << r.error().message();
  // The generic reader lets the later of two equal keys win, whereas the record reader refuses
  // them as DuplicateField.
  EXPECT_EQ((*r)["k"], 2);
  EXPECT_EQ((*r)["s"], "\xD0\x96\n");
  const nlohmann::json n = (*r)["n"];
  EXPECT_TRUE(n[0].is_null());
  EXPECT_EQ(n[1], true);
  EXPECT_TRUE(n[2].is_number_integer());
  EXPECT_EQ(n[2].get<std::int64_t>(), -5);
  EXPECT_DOUBLE_EQ(n[3].get<double>(), 2.5);
  // This is 2^64 - 1, too large for a signed 64-bit integer and not exact in a double, so equality
  // shows that the number was kept as unsigned.
  EXPECT_EQ(n[4].get<std::uint64_t>(), 18446744073709551615ull);
}

TEST(JsonRecord, ObjectAndArrayForms) {
  // 200 levels would be TooDeep for the generic reader. Under an ignored key they are accepted, so
  // skipping a value is not bound by that limit, though the skipped value must still be well
  // formed: [1,,2] is Syntax.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const Case cases[] = {
      {"object", kFull, std::nullopt},
      {"keys in another order", R"({"flag":false,"list":[],"maybe":null,"real":0.5,"big":2,"small":1,"text":"a"})",
       std::nullopt},
      {"escaped key matches", R"({"t\u0065xt":"a","small":1,"big":2,"real":0.5,"list":[]})", std::nullopt},
      {"key differing in case is unknown, so text is missing", R"({"Text":"a","small":1,"big":2,"real":0.5,"list":[]})",
       FaultKind::MissingField},
      {"repeated key with equal values", R"({"text":"a","text":"a","small":1,"big":2,"real":0.5,"list":[]})",
       FaultKind::DuplicateField},
      {"repeated optional key, first null",
       R"({"maybe":null,"maybe":"x","text":"a","small":1,"big":2,"real":0.5,"list":[]})", FaultKind::DuplicateField},
      {"ignored key repeated", R"({"x":1,"x":{"y":[1,2]},"text":"a","small":1,"big":2,"real":0.5,"list":[]})",
       std::nullopt},
      {"ignored key 200 levels deep", R"({"x":)" + deep + R"(,"text":"a","small":1,"big":2,"real":0.5,"list":[]})",
       std::nullopt},
      {"ignored key malformed", R"({"x":[1,,2],"text":"a","small":1,"big":2,"real":0.5,"list":[]})", FaultKind::Syntax},
      {"array form", R"(["a",1,2,0.5,null,["x"],false])", std::nullopt},
      {"array form without the defaulted last value", R"(["a",1,2,0.5,null,["x"]])", std::nullopt},
      {"array form without the optional value", R"(["a",1,2,0.5])", FaultKind::InvalidLength},
      {"array form with one value too many", R"(["a",1,2,0.5,null,[],false,1])", FaultKind::InvalidLength},
      {"null record", "null", FaultKind::InvalidType},
      {"string record", "\"a\"", FaultKind::InvalidType},
      {"text from null", R"({"text":null,"small":1,"big":2,"real":0.5,"list":[]})", FaultKind::InvalidType},
      {"list from object", R"({"text":"a","small":1,"big":2,"real":0.5,"list":{}})", FaultKind::InvalidType},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_sample(c.doc, kIgnoring)), c.fault) << c.name;

  EXPECT_EQ(kind(parse_sample(R"({"x":1,"text":"a","small":1,"big":2,"real":0.5,"list":[]})", kRefusing)),
            FaultKind::UnknownField);
  // All seven values fit their fields, so the form's ban on arrays is the only possible ground for
  // the refusal.
  EXPECT_EQ(kind(parse_sample(R"(["a",1,2,0.5,null,[],false])", kObjectOnly)), FaultKind::InvalidType);
}

TEST(JsonRecord, ReadsValuesAndSettlesAbsentFields) {
  auto r =
      parse_sample(R"({"text":"\"q\"","small":255,"big":18446744073709551615,"real":1,"list":["x","y"]})", kIgnoring);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->text, "\"q\"");
  EXPECT_EQ(r->small, 255);
  EXPECT_EQ(r->big, 18446744073709551615ull);
  // An integer is accepted for a double field; the reverse is refused, as the grammar test shows
  // with 1.0 for small.
  EXPECT_EQ(r->real, 1.0);
  EXPECT_FALSE(r->maybe);
  EXPECT_EQ(r->list, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(r->flag);  // the default stays
}

TEST(JsonRecord, IntegerAndFloatGrammar) {
  // Swaps the value of one key in a valid record, so that the value under test is the only
  // possible fault. The key must be present and its old value a plain scalar. with("small", "256")
  // finds "small": and replaces the 1 up to the next comma with 256.
  auto with = [](std::string_view key, std::string_view value) {
    std::string doc = R"({"text":"a","small":1,"big":2,"real":0.5,"list":[]})";
    // GCC 12 at -O3 sees an overlapping copy of 2^63 bytes inside std::string (its bug 105329,
    // a false positive in the library's headers); nothing here overlaps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string k = "\"" + std::string(key) + "\":";
#pragma GCC diagnostic pop
    // The search includes the quotes and the colon, so it stops at a key and not at the same
    // letters inside a value.
    const auto at = doc.find(k) + k.size();
    const auto end = doc.find_first_of(",}", at);
    return doc.replace(at, end - at, value);
  };
  // The spelling decides, not the numeric value: 1.0 and 1e0 are InvalidType for an integer field,
  // and -0 is OutOfRange for an unsigned one. Here 01 is Syntax, not TrailingCharacters, because
  // inside an object a comma or brace must follow the 0.
  const struct {
    const char* key;
    const char* value;
    std::optional<FaultKind> fault;
  } cases[] = {
      {"small", "0", std::nullopt},
      {"small", "255", std::nullopt},
      {"small", "256", FaultKind::OutOfRange},
      {"small", "-1", FaultKind::OutOfRange},
      {"small", "-0", FaultKind::OutOfRange},
      {"small", "1.0", FaultKind::InvalidType},
      {"small", "1e0", FaultKind::InvalidType},
      {"small", "\"1\"", FaultKind::InvalidType},
      {"small", "true", FaultKind::InvalidType},
      {"small", "null", FaultKind::InvalidType},
      {"small", "01", FaultKind::Syntax},
      {"big", "18446744073709551615", std::nullopt},
      {"big", "18446744073709551616", FaultKind::OutOfRange},
      {"big", "99999999999999999999999", FaultKind::OutOfRange},
      {"big", "1e3", FaultKind::InvalidType},
      {"real", "-2.5e-3", std::nullopt},
      {"real", "7", std::nullopt},
      {"real", "1e400", FaultKind::OutOfRange},
      {"real", "\"1\"", FaultKind::InvalidType},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kind(parse_sample(with(c.key, c.value), kIgnoring)), c.fault) << c.key << "=" << c.value;
}

TEST(JsonRecord, DescriptionsNameTheRecord) {
  auto r = parse_sample(R"(["a",1])", kIgnoring);
  ASSERT_FALSE(r);
  // The document has 7 characters, so column 8 is just past the closing bracket: the length is
  // known only once the array has ended.
  EXPECT_EQ(r.error().message(), "invalid length 2, expected struct Sample with 7 elements at line 1 column 8");
  auto t = parse_sample("42", kIgnoring);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "invalid type: integer `42`, expected struct Sample at line 1 column 1");
  auto u = parse_sample(R"({"bad":1})", kRefusing);
  ASSERT_FALSE(u);
  // Column 2 is the opening quote of the unknown key, so the position points at the key and not at
  // its value.
  EXPECT_EQ(u.error().message(),
            "unknown field `bad`, expected one of `text`, `small`, `big`, `real`, `maybe`, `list` or `flag` at line 1 "
            "column 2");
  auto m = parse_sample(R"({"text":"a"})", kIgnoring);
  ASSERT_FALSE(m);
  // big, real and list are absent too; the first missing field in table order is named. maybe
  // would not count, as it may be absent.
  EXPECT_EQ(m.error().message(), "missing field `small` at line 1 column 13");
}

// The value of a wrong-kind string is quoted from the document's raw bytes, which have not been
// checked yet: the quote must still be whole characters of valid UTF-8, or the answer that
// carries the message cannot be written as JSON.
TEST(JsonRecord, QuotedWrongKindStringIsValidText) {
  // This makes 60 bytes, and the expected quote keeps the first 40, which are 20 whole characters.
  // In the escape case 38 letters and a backslash take 39 bytes, so a cut at 40 would split the
  // three-byte character; the quote runs on to 42 instead. A quote that was cut short has no
  // closing quotation mark before the comma.
  std::string cyrillic;
  for (int i = 0; i < 30; ++i) cyrillic += "\xD0\x96";  // two bytes each
  const std::string euro = "\xE2\x82\xAC";              // three bytes
  const struct {
    const char* name;
    std::string value;
    std::string quoted;  // what the description quotes
  } cases[] = {
      {"short", "\"a\"", "string \"a\","},
      {"long two-byte text", "\"" + cyrillic + "\"", "string \"" + cyrillic.substr(0, 40) + ","},
      {"an escape before a three-byte character", "\"" + std::string(38, 'x') + "\\" + euro + "rest\"",
       "string \"" + std::string(38, 'x') + "\\" + euro + ","},
      {"a byte that is not UTF-8",
       "\"ab\xFF"
       "cd\"",
       "string \"ab,"},
  };
  for (const auto& c : cases) {
    auto r = parse_sample(R"({"small":)" + c.value + "}", kIgnoring);
    ASSERT_FALSE(r) << c.name;
    const std::string& message = r.error().message();
    // dump() throws on invalid UTF-8 by default, so this fails if a character was cut in half or a
    // bad byte was quoted.
    EXPECT_NO_THROW((void)nlohmann::json(message).dump()) << c.name;
    EXPECT_NE(message.find(c.quoted), std::string::npos) << c.name << ": " << message;
  }
}

}  // namespace
}  // namespace zumrek::json
