#include "session.h"

#include <gtest/gtest.h>

#include <string>

#include "json_faults.h"

namespace zumrek {
namespace {

using json::FaultKind;
using json::kind;

const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";

TEST(ParseSaved, ObjectAndArrayForms) {
  for (const std::string& doc : {R"({"refreshToken":")" + kToken + R"(","channel":"rc"})",
                                 R"({"channel":"rc","refreshToken":")" + kToken + R"("})",
                                 R"([")" + kToken + R"(","rc"])" + "\n"}) {
    auto r = parse_saved(doc);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->refreshToken, kToken);
    EXPECT_EQ(r->channel, "rc");
  }
}

TEST(ParseSaved, Refusals) {
  const struct {
    const char* name;
    std::string doc;
    FaultKind fault;
  } cases[] = {
      {"third key", R"({"refreshToken":"t","channel":"rc","x":1})", FaultKind::UnknownField},
      {"key given twice", R"({"refreshToken":"t","channel":"rc","channel":"rc"})", FaultKind::DuplicateField},
      {"without channel", R"({"refreshToken":"t"})", FaultKind::MissingField},
      {"one-value array", R"(["t"])", FaultKind::InvalidLength},
      {"three-value array", R"(["t","rc",1])", FaultKind::InvalidLength},
      {"channel null", R"({"refreshToken":"t","channel":null})", FaultKind::InvalidType},
      {"byte-order mark", "\xEF\xBB\xBF[\"t\",\"rc\"]", FaultKind::Syntax},
      {"trailing bytes", "[\"t\",\"rc\"]x", FaultKind::TrailingCharacters},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_saved(c.doc)), c.fault) << c.name;
  auto r = parse_saved(R"(["t"])");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("expected struct Saved with 2 elements"), std::string::npos);
}

}  // namespace
}  // namespace zumrek
