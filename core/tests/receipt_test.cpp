#include "install/receipt.h"

#include <gtest/gtest.h>

#include <string>

#include "json_faults.h"

namespace zumrek {
namespace {

using json::FaultKind;
using json::kind;

const std::string kSha(64, 'c');
const std::string kReceipt = R"({"schemaVersion": 2, "version": "1.0.75", "packageSha256": ")" + kSha +
                             R"(", "files": [{"path": "Zumrek.exe", "size": 10, "sha256": ")" + kSha + R"("}]})";

std::string replaced(std::string doc, std::string_view from, std::string_view to) {
  return doc.replace(doc.find(from), from.size(), to);
}

TEST(ParseReceipt, FormsReadTheSame) {
  const Receipt expected{2, "1.0.75", kSha, {{"Zumrek.exe", 10, kSha}}};
  const std::string forms[] = {
      kReceipt,
      kReceipt + "\n\r\n\t ",
      R"({"files": [{"sha256": ")" + kSha + R"(", "size": 10, "path": "Zumrek.exe"}], "packageSha256": ")" + kSha +
          R"(", "version": "1.0.75", "schemaVersion": 2})",
      R"([2, "1.0.75", ")" + kSha + R"(", [["Zumrek.exe", 10, ")" + kSha + R"("]]])",
      replaced(replaced(kReceipt, "\"version\"", "\"extra\": [1, {\"a\": null}], \"extra\": 1, \"version\""),
               "\"size\"", "\"note\": {\"x\": true}, \"size\""),
  };
  for (const auto& doc : forms) {
    auto r = parse_receipt(doc);
    ASSERT_TRUE(r) << r.error().message() << "\n" << doc;
    EXPECT_EQ(*r, expected) << doc;
  }
}

TEST(ParseReceipt, Refusals) {
  const struct {
    const char* name;
    std::string doc;
    std::optional<FaultKind> fault;
  } cases[] = {
      {"empty files read", replaced(kReceipt, kReceipt.substr(kReceipt.find('[')), "[]}"), std::nullopt},
      {"entry size 0 read", replaced(kReceipt, "\"size\": 10", "\"size\": 0"), std::nullopt},
      {"extra key with malformed value", replaced(kReceipt, "\"version\"", "\"extra\": [1 2], \"version\""),
       FaultKind::Syntax},
      {"lacking files", R"({"schemaVersion": 2, "version": "1.0.75", "packageSha256": ""})", FaultKind::MissingField},
      {"schemaVersion 2.0", replaced(kReceipt, "2,", "2.0,"), FaultKind::InvalidType},
      {"schemaVersion \"2\"", replaced(kReceipt, "2,", "\"2\","), FaultKind::InvalidType},
      {"schemaVersion 4294967296", replaced(kReceipt, "2,", "4294967296,"), FaultKind::OutOfRange},
      {"entry size -1", replaced(kReceipt, "\"size\": 10", "\"size\": -1"), FaultKind::OutOfRange},
      {"two version keys with the same text", replaced(kReceipt, "\"version\"", "\"version\": \"1.0.75\", \"version\""),
       FaultKind::DuplicateField},
      {"schemaVersion with a capital first letter", replaced(kReceipt, "schemaVersion", "SchemaVersion"),
       FaultKind::MissingField},
      {"second value after it", kReceipt + "[]", FaultKind::TrailingCharacters},
      {"byte-order mark", "\xEF\xBB\xBF" + kReceipt, FaultKind::Syntax},
      {"three-value array", R"([2, "1.0.75", ""])", FaultKind::InvalidLength},
      {"five-value array", R"([2, "1.0.75", "", [], 1])", FaultKind::InvalidLength},
      {"entry as a four-value array", R"([2, "1.0.75", "", [["a", 1, "", 2]]])", FaultKind::InvalidLength},
      {"a number document", "2", FaultKind::InvalidType},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_receipt(c.doc)), c.fault) << c.name;
}

TEST(ParseReceipt, TypeErrorsNameTheRecord) {
  auto r = parse_receipt("true");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("expected struct Receipt"), std::string::npos) << r.error().message();
  auto e = parse_receipt(R"([2, "1.0.75", "", [null]])");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().message().find("expected struct Entry"), std::string::npos) << e.error().message();
}

}  // namespace
}  // namespace zumrek
