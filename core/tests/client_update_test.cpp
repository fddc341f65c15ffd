#include "client_update.h"

#include <gtest/gtest.h>

#include <string>

#include "json_faults.h"

namespace zumrek::client_update {
namespace {

using json::FaultKind;
using json::kind;

const std::string kDigest(64, 'e');
const std::string kRest = R"("generation": "g1", "version": "0.9.1", "digest": ")" + kDigest + "\"";

std::string current_with(std::string_view channel) { return "{" + std::string(channel) + kRest + "}"; }

TEST(ParseCurrent, Channels) {
  const struct {
    const char* name;
    std::string doc;
    std::optional<ClientChannel> channel;  // none: refused
    std::optional<FaultKind> fault;
  } cases[] = {
      {"absent gives rc", current_with(""), ClientChannel::rc, std::nullopt},
      {"rc", current_with(R"("channel": "rc", )"), ClientChannel::rc, std::nullopt},
      {"dev", current_with(R"("channel": "dev", )"), ClientChannel::dev, std::nullopt},
      {"escaped dev", current_with(R"("channel": "d\u0065v", )"), ClientChannel::dev, std::nullopt},
      {"object form dev", current_with(R"("channel": {"dev": null}, )"), ClientChannel::dev, std::nullopt},
      {"null", current_with(R"("channel": null, )"), std::nullopt, FaultKind::InvalidType},
      {"beta", current_with(R"("channel": "beta", )"), std::nullopt, FaultKind::UnknownVariant},
      {"RC", current_with(R"("channel": "RC", )"), std::nullopt, FaultKind::UnknownVariant},
      {"rc with a space", current_with(R"("channel": " rc", )"), std::nullopt, FaultKind::UnknownVariant},
      {"number", current_with(R"("channel": 1, )"), std::nullopt, FaultKind::InvalidType},
      {"object with an empty object", current_with(R"("channel": {"dev": {}}, )"), std::nullopt, FaultKind::InvalidType},
      {"object with two keys", current_with(R"("channel": {"dev": null, "rc": null}, )"), std::nullopt,
       FaultKind::InvalidType},
      {"empty object", current_with(R"("channel": {}, )"), std::nullopt, FaultKind::InvalidType},
      {"object with an unknown name", current_with(R"("channel": {"beta": null}, )"), std::nullopt,
       FaultKind::UnknownVariant},
      {"channel twice", current_with(R"("channel": "rc", "channel": "rc", )"), std::nullopt, FaultKind::DuplicateField},
  };
  for (const auto& c : cases) {
    auto r = parse_current(c.doc);
    EXPECT_EQ(kind(r), c.fault) << c.name;
    if (r && c.channel) {
      EXPECT_EQ(r->channel, *c.channel) << c.name;
    }
  }
}

TEST(ParseCurrent, FormsAndRefusals) {
  const Current expected{ClientChannel::dev, "g1", "0.9.1", kDigest};
  for (const std::string& doc : {current_with(R"("channel": "dev", )"),
                                 R"(["dev", "g1", "0.9.1", ")" + kDigest + "\"] \n",
                                 R"({"digest": ")" + kDigest + R"(", "version": "0.9.1", "generation": "g1", "channel": "dev"})"}) {
    auto r = parse_current(doc);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, expected);
  }
  const struct {
    const char* name;
    std::string doc;
    FaultKind fault;
  } cases[] = {
      {"extra key", current_with(R"("x": 1, )"), FaultKind::UnknownField},
      {"three values", R"(["dev", "g1", "0.9.1"])", FaultKind::InvalidLength},
      {"five values", R"(["dev", "g1", "0.9.1", "d", 1])", FaultKind::InvalidLength},
      {"missing generation", R"({"version": "v", "digest": "d"})", FaultKind::MissingField},
      {"version a number", R"({"generation": "g", "version": 1, "digest": "d"})", FaultKind::InvalidType},
      {"byte-order mark", "\xEF\xBB\xBF" + current_with(""), FaultKind::Syntax},
      {"trailing byte", current_with("") + ";", FaultKind::TrailingCharacters},
  };
  for (const auto& c : cases) EXPECT_EQ(kind(parse_current(c.doc)), c.fault) << c.name;

  auto r = parse_current(R"(["dev"])");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("invalid length 1, expected struct Current with 4 elements"), std::string::npos)
      << r.error().message();
  auto m = parse_current(R"({"generation": "g", "digest": "d"})");
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().message().find("missing field `version`"), std::string::npos) << m.error().message();
  auto t = parse_current("[]x");
  ASSERT_FALSE(t);
  auto n = parse_current("null");
  ASSERT_FALSE(n);
  EXPECT_NE(n.error().message().find("expected struct Current"), std::string::npos);
}

TEST(ParseVersionIdentity, KeepsOnlyTheVersion) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  auto r = parse_version_identity(R"({"package": "p", "files": [{"path": "a"}], "deep": )" + deep +
                                  R"(, "version": "0.9.1", "build": 7})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->version, "0.9.1");
  auto a = parse_version_identity(R"(["0.9.1"])");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->version, "0.9.1");
  EXPECT_EQ(kind(parse_version_identity(R"({"version": "1", "version": "1"})")), FaultKind::DuplicateField);
  EXPECT_EQ(kind(parse_version_identity(R"({"package": "p"})")), FaultKind::MissingField);
  EXPECT_EQ(kind(parse_version_identity(R"(["1", "2"])")), FaultKind::InvalidLength);
  EXPECT_EQ(kind(parse_version_identity(R"({"x": [}, "version": "1"})")), FaultKind::Syntax);
  EXPECT_EQ(kind(parse_version_identity("\"1\"")), FaultKind::InvalidType);
  auto e = parse_version_identity("[]");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().message().find("expected struct Identity with 1 element "), std::string::npos)
      << e.error().message();
}

TEST(CurrentFieldOf, MatchesExactly) {
  EXPECT_EQ(current_field_of("digest"), CurrentField::digest);
  EXPECT_EQ(current_field_of("channel"), CurrentField::channel);
  EXPECT_EQ(current_field_of("Digest"), std::nullopt);
}

}  // namespace
}  // namespace zumrek::client_update
