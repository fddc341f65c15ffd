/*
 * Tests the settings record in memory, from JSON text to record, from record to text, and through
 * the rules for its values. Parsing is strict about structure and types but lets through values
 * that the checks refuse, so a record may parse well and still fail check_settings. Formatting
 * gives one fixed text that parses back to an equal record. The later tests take the checks apart:
 * nickname, frame limit, game values and device id.
 */
#include "zumrek/core/settings/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json_faults.h"

namespace zumrek {
namespace {

using json::FaultKind;
using json::kind;

// Two bytes a letter makes counts of characters and bytes differ: 24 letters are 48 bytes. A
// length rule that counted bytes where it should count characters would fail on these.
std::string cyrillic(std::size_t letters) {
  std::string s;
  for (std::size_t i = 0; i < letters; ++i) s += "Ж";  // two bytes each
  return s;
}

// With three bytes a character the byte bound is met before the character bound: 22 of them are
// fewer than 24 characters but already 66 bytes.
std::string euros(std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += "€";  // three bytes each
  return s;
}

// Shows where parsing ends and checking begins. A voiceVolume of 201 fits the field's type and is
// read, though the check refuses it; 256 does not fit and is a fault. Unknown keys are skipped,
// but their values must still be well formed.
TEST(ParseSettings, DocumentsAndFaults) {
  const struct {
    const char* name;
    std::string doc;
    // No value means that the document has to parse.
    std::optional<FaultKind> fault;
  } cases[] = {
      {"empty document", "", FaultKind::EndOfData},
      {"byte-order mark", "\xEF\xBB\xBF{}", FaultKind::Syntax},
      {"game null", R"({"game": null})", FaultKind::InvalidType},
      {"player null", R"({"player": null})", FaultKind::InvalidType},
      {"voiceVolume 256", R"({"game": {"voiceVolume": 256}})", FaultKind::OutOfRange},
      {"voiceVolume 201 is read", R"({"game": {"voiceVolume": 201}})", std::nullopt},
      {"cacheLimitGib 45 is read", R"({"cacheLimitGib": 45})", std::nullopt},
      {"cacheLimitGib -1", R"({"cacheLimitGib": -1})", FaultKind::OutOfRange},
      {"cacheLimitGib 30.0", R"({"cacheLimitGib": 30.0})", FaultKind::InvalidType},
      {"volume text", R"({"volume": "0.5"})", FaultKind::InvalidType},
      {"volume 1e400", R"({"volume": 1e400})", FaultKind::OutOfRange},
      {"favorites with a number", R"({"favorites": ["a", 1]})", FaultKind::InvalidType},
      {"key given twice with equal values", R"({"sounds": true, "sounds": true})", FaultKind::DuplicateField},
      {"game key given twice", R"({"game": {"fpsLimit": "0", "fpsLimit": "0"}})", FaultKind::DuplicateField},
      {"unknown key with a nested object", R"({"theme": {"dark": [1, {"x": null}]}, "sounds": true})", std::nullopt},
      {"unknown key 200 levels deep", "{\"theme\": " + std::string(200, '[') + std::string(200, ']') + "}",
       std::nullopt},
      {"unknown key with malformed value", R"({"theme": {"dark" 1}})", FaultKind::Syntax},
      {"a list document", "[]", std::nullopt},
      {"a string document", "\"x\"", FaultKind::InvalidType},
      {"surplus array value", R"(["", 30, true, true, "Player", 0.4, "ru", [], false, false, {}, 1])",
       FaultKind::InvalidLength},
      {"trailing bytes", "{} x", FaultKind::TrailingCharacters},
  };
  // The kind of fault is compared and not its message, so rewording an error does not break the
  // table. A list document is read by position: the record has eleven fields, so a twelfth element
  // is an invalid length.
  for (const auto& c : cases) EXPECT_EQ(kind(parse_settings(c.doc)), c.fault) << c.name;
}

TEST(ParseSettings, DefaultsAndValues) {
  auto e = parse_settings("{}");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, default_settings());
  auto g = parse_settings(R"({"game": {}})");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->game, default_game_settings());
  // Elements fill the fields in the order in which they are written, gtaPath and then
  // cacheLimitGib. Fields beyond the end of the list keep their defaults.
  auto a = parse_settings(R"(["C:\\Games\\GTA V", 60])");
  ASSERT_TRUE(a) << a.error().message();
  Settings expected = default_settings();
  expected.gtaPath = "C:\\Games\\GTA V";
  expected.cacheLimitGib = 60;
  EXPECT_EQ(*a, expected);

  // Locale "de", limit "off" and key 0 would all fail the checks. They must come back as they
  // stand, since parsing neither corrects nor refuses them. The whole number 1 is accepted for the
  // fractional volume.
  auto r = parse_settings(R"({"volume": 1, "locale": "de", "game": {"fpsLimit": "off", "voiceActivationKey": 0}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->volume, 1.0);
  EXPECT_EQ(r->locale, "de");
  EXPECT_EQ(r->game.fpsLimit, "off");
  EXPECT_EQ(r->game.voiceActivationKey, 0);
  EXPECT_EQ(r->game.voiceVolume, 100);  // absent inside game: its default

  // The defaults are spelled out here because the comparisons above use default_settings() on
  // their expected side and would not notice a changed value.
  const Settings d = default_settings();
  EXPECT_EQ(d.cacheLimitGib, 30u);
  EXPECT_EQ(d.player, "Player");
  EXPECT_EQ(d.volume, 0.4);
  EXPECT_EQ(d.game.fpsLimit, "display");
  EXPECT_EQ(d.game.voiceActivationKey, 78);
  EXPECT_EQ(d.game.voiceActivationKeyLabel, "N");
  EXPECT_EQ(d.game.voiceInputSensitivity, 50);
}

TEST(ParseGameSettings, ReadsTheNestedRecordAlone) {
  // The document is the game record itself, without the outer "game" key.
  auto g = parse_game_settings(R"({"voiceEnabled": false, "voiceOutputDevice": "id"})");
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->voiceEnabled);
  EXPECT_EQ(g->voiceOutputDevice, "id");
  EXPECT_EQ(kind(parse_game_settings(R"({"voiceInputSensitivity": 1.5})")), FaultKind::InvalidType);
}

TEST(FormatSettingsJson, DefaultsWrittenExactly) {
  // Fixes the order of the keys, the indentation of two spaces and the missing line end after the
  // last brace. The lines start at the margin because spaces inside a raw string belong to the
  // text.
  const std::string expected = R"({
  "gtaPath": "",
  "cacheLimitGib": 30,
  "discordRpc": true,
  "minimizeToTray": true,
  "player": "Player",
  "volume": 0.4,
  "locale": "ru",
  "favorites": [],
  "reducedMotion": false,
  "sounds": false,
  "game": {
    "fpsLimit": "display",
    "netgraphPersistent": false,
    "voiceEnabled": true,
    "voiceVolume": 100,
    "voiceInputVolume": 100,
    "voiceActivationEnabled": false,
    "voiceActivationKey": 78,
    "voiceActivationKeyLabel": "N",
    "voiceInputSensitivity": 50,
    "voiceNoiseSuppression": true,
    "voiceInputNormalization": true,
    "voiceInputDevice": "",
    "voiceOutputDevice": "",
    "voiceInputDeviceName": "",
    "voiceOutputDeviceName": ""
  }
})";
  EXPECT_EQ(format_settings_json(default_settings()), expected);
}

TEST(FormatSettingsJson, ValuesAndEscapes) {
  Settings s = default_settings();
  s.gtaPath = "C:\\Games\\\"GTA\"";
  // Holds a tab, two control characters and the delete character 0x7F, to cover the different ways
  // a character can be written.
  s.player = "Игрок\t\x01\x1f\x7f";
  s.favorites = {"one", "two"};
  s.volume = 1;
  const std::string out = format_settings_json(s);
  EXPECT_NE(out.find(R"(  "gtaPath": "C:\\Games\\\"GTA\"",)"), std::string::npos) << out;
  EXPECT_NE(out.find("  \"player\": \"Игрок\\t\\u0001\\u001f\x7f\",\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  \"favorites\": [\n    \"one\",\n    \"two\"\n  ],\n"), std::string::npos) << out;
  // A whole number still gets a fraction, so the value stays recognisable as a floating-point one.
  EXPECT_NE(out.find("  \"volume\": 1.0,\n"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '}');
  // The written form reads back as the same record.
  auto back = parse_settings(out);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
}

TEST(FormatSettingsJson, VolumeIsShortestRoundTripWithAFraction) {
  // 0.1 + 0.2 is not the double nearest to 0.3 and needs 17 digits to be told apart from it, while
  // 0.4 needs one. Very small and very large values switch to an exponent.
  const struct {
    double v;
    const char* text;
  } cases[] = {{0.4, "0.4"},   {1.0, "1.0"},           {0.0, "0.0"},     {0.1 + 0.2, "0.30000000000000004"},
               {1e-7, "1e-7"}, {123456.0, "123456.0"}, {1e300, "1e300"}, {1.5e-10, "1.5e-10"}};
  for (const auto& c : cases) {
    Settings s = default_settings();
    s.volume = c.v;
    const std::string out = format_settings_json(s);
    // The comma and line end belong to the search text, so a longer number that merely begins with
    // the same digits does not match.
    EXPECT_NE(out.find("\"volume\": " + std::string(c.text) + ",\n"), std::string::npos) << c.text << "\n" << out;
    auto back = parse_settings(out);
    ASSERT_TRUE(back);
    // Exact equality is right for these doubles: the shortest text must still lead back to the
    // very same value.
    EXPECT_EQ(back->volume, c.v);
  }
}

TEST(SerializeSettings, KeysSortedAndTyped) {
  Settings s = default_settings();
  s.favorites = {"x"};
  const nlohmann::json j = serialize_settings(s);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The JSON library keeps object keys sorted, so this order differs from the written text, where
  // gtaPath comes first.
  EXPECT_EQ(keys, (std::vector<std::string>{"cacheLimitGib", "discordRpc", "favorites", "game", "gtaPath", "locale",
                                            "minimizeToTray", "player", "reducedMotion", "sounds", "volume"}));
  EXPECT_TRUE(j["cacheLimitGib"].is_number_unsigned());
  EXPECT_TRUE(j["volume"].is_number_float());
  EXPECT_EQ(j["favorites"], nlohmann::json::array({"x"}));
  const nlohmann::json& g = j["game"];
  EXPECT_EQ(g.size(), 15u);
  EXPECT_EQ(g.begin().key(), "fpsLimit");
  EXPECT_EQ((--g.end()).key(), "voiceVolume");
  EXPECT_EQ(g["voiceActivationKey"], 78);
  // The game record must look the same whether serialized alone or as part of the whole settings.
  EXPECT_EQ(serialize_game_settings(s.game), g);
}

// One change made to the default record and the message it must lead to. The message is a view and
// does not own its text, so it has to refer to constants that outlive the table.
struct CheckCase {
  const char* name;
  void (*change)(Settings&);
  std::optional<std::string_view> message;  // none: passes
};

// Records with two faults pin the order of the rules, because just the first failure is reported:
// cache limit before locale, nickname before the game values, and frame limit before the voice
// values. Reordering the checks changes which message the user sees.
TEST(CheckSettings, RulesAndMessages) {
  const CheckCase cases[] = {
      {"defaults", [](Settings&) {}, std::nullopt},
      {"cache 45", [](Settings& s) { s.cacheLimitGib = 45; }, kCacheLimitMessage},
      {"cache 120", [](Settings& s) { s.cacheLimitGib = 120; }, std::nullopt},
      {"bad locale and bad cache: cache reported",
       [](Settings& s) {
         s.locale = "de";
         s.cacheLimitGib = 0;
       },
       kCacheLimitMessage},
      {"locale de", [](Settings& s) { s.locale = "de"; }, kSettingsMessage},
      {"locale en", [](Settings& s) { s.locale = "en"; }, std::nullopt},
      {"volume above 1", [](Settings& s) { s.volume = 1.0000001; }, kSettingsMessage},
      {"volume below 0", [](Settings& s) { s.volume = -0.1; }, kSettingsMessage},
      {"volume NaN", [](Settings& s) { s.volume = std::nan(""); }, kSettingsMessage},
      {"volume 1", [](Settings& s) { s.volume = 1.0; }, std::nullopt},
      {"voice volume 201", [](Settings& s) { s.game.voiceVolume = 201; }, kVoiceChatMessage},
      {"voice volume 200", [](Settings& s) { s.game.voiceVolume = 200; }, std::nullopt},
      {"input volume 201", [](Settings& s) { s.game.voiceInputVolume = 201; }, kVoiceChatMessage},
      {"sensitivity 101", [](Settings& s) { s.game.voiceInputSensitivity = 101; }, kVoiceChatMessage},
      {"activation key 0", [](Settings& s) { s.game.voiceActivationKey = 0; }, kVoiceChatMessage},
      {"empty key label", [](Settings& s) { s.game.voiceActivationKeyLabel = ""; }, std::nullopt},
      {"key label 65 bytes", [](Settings& s) { s.game.voiceActivationKeyLabel = std::string(65, 'a'); },
       kVoiceChatMessage},
      {"key label with a control character", [](Settings& s) { s.game.voiceActivationKeyLabel = "N\xC2\x85"; },
       kVoiceChatMessage},
      {"input device with a leading space", [](Settings& s) { s.game.voiceInputDevice = " id"; }, kVoiceChatMessage},
      {"output device with a number sign", [](Settings& s) { s.game.voiceOutputDevice = "a#b"; }, kVoiceChatMessage},
      {"device name 1025 bytes", [](Settings& s) { s.game.voiceInputDeviceName = std::string(1025, 'a'); },
       kVoiceChatMessage},
      {"device name with a tab", [](Settings& s) { s.game.voiceOutputDeviceName = "a\tb"; }, kVoiceChatMessage},
      {"fps off", [](Settings& s) { s.game.fpsLimit = "off"; }, kFpsLimitMessage},
      {"fps off and bad voice: fps reported",
       [](Settings& s) {
         s.game.fpsLimit = "off";
         s.game.voiceVolume = 250;
       },
       kFpsLimitMessage},
      {"fps 144", [](Settings& s) { s.game.fpsLimit = "144"; }, std::nullopt},
      {"nickname empty", [](Settings& s) { s.player = ""; }, kNicknameMessage},
      {"nickname and game bad: nickname reported",
       [](Settings& s) {
         s.player = " ";
         s.game.fpsLimit = "x";
       },
       kNicknameMessage},
      {"10000 favorites", [](Settings& s) { s.favorites.assign(10000, "a"); }, std::nullopt},
      {"10001 favorites", [](Settings& s) { s.favorites.assign(10001, "a"); }, kFavoritesMessage},
      {"one favorite of 513 bytes", [](Settings& s) { s.favorites = {std::string(513, 'a')}; }, kFavoritesMessage},
      {"one favorite of 512 bytes", [](Settings& s) { s.favorites = {std::string(512, 'a')}; }, std::nullopt},
      {"gtaPath is not checked", [](Settings& s) { s.gtaPath = std::string("\x01", 1); }, std::nullopt},
  };
  for (const auto& c : cases) {
    Settings s = default_settings();
    c.change(s);
    // The copy shows that checking leaves the record as it was, whether it passes or fails.
    const Settings before = s;
    auto r = check_settings(s);
    if (c.message) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), *c.message) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
    }
    // NaN is not equal even to itself, so a record with such a volume differs from its own copy
    // and needs the exception.
    EXPECT_TRUE(s == before || std::isnan(s.volume)) << c.name;
  }
}

// The length is taken before trimming: 24 letters and a space are 25 characters and fail, though
// the trimmed name would fit. Unicode white space is trimmed too, but a tab is a control character
// and is refused even at an end.
TEST(CheckNickname, Lengths) {
  const struct {
    const char* name;
    std::string player;
    std::optional<std::string> trimmed;  // none: fails
  } cases[] = {
      {"24 Cyrillic letters (48 bytes)", cyrillic(24), cyrillic(24)},
      {"25 characters", cyrillic(25), std::nullopt},
      {"22 three-byte characters (66 bytes)", euros(22), std::nullopt},
      {"21 three-byte characters (63 bytes)", euros(21), euros(21)},
      {"spaces at the ends are trimmed", "  Игрок ", "Игрок"},
      {"ideographic space trimmed", "\xE3\x80\x80Pl\xE3\x80\x80", "Pl"},
      {"only Unicode white space", "\xE2\x80\x83 \xC2\xA0", std::nullopt},
      {"tab inside", "Pla\tyer", std::nullopt},
      {"tab at an end", "Player\t", std::nullopt},
      {"double quote", "Pl\"ayer", std::nullopt},
      {"backslash", "Pl\\ayer", std::nullopt},
      {"C1 control", "Pl\xC2\x9F", std::nullopt},
      {"24 characters with spaces at the ends", " " + std::string(22, 'a') + " ", std::string(22, 'a')},
      {"25 characters with a space at the end", std::string(24, 'a') + " ", std::nullopt},
  };
  for (const auto& c : cases) {
    Settings s = default_settings();
    s.player = c.player;
    auto r = check_nickname(s);
    if (!c.trimmed) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), kNicknameMessage);
    } else {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, *c.trimmed) << c.name;
    }
  }
}

// Numbers are brought into 30 to 1000, and just the exact text "0" means no number: "00" is read
// as zero and raised to 30. At most six digits are accepted, so "999999" becomes "1000" but
// "1000000" is refused. Words must match in case, and digits must be ASCII.
TEST(NormalizeFpsLimit, Table) {
  const struct {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"0", "0"},
      {"off", "0"},
      {"-1", "display"},
      {"display", "display"},
      {"monitor", "display"},
      {"Display", {}},
      {"5", "30"},
      {"00", "30"},
      {"060", "60"},
      {"999999", "1000"},
      {"144", "144"},
      {"1000", "1000"},
      {"1001", "1000"},
      {"", {}},
      {"+60", {}},
      {" 60", {}},
      {"60 ", {}},
      {"1000000", {}},
      {"6O", {}},
      {"٣٠", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_fps_limit(c.in), c.out) << c.in;
}

// The check does not normalize. It passes just those texts that normalize_fps_limit would return
// unchanged: "060" would become "60" and "2000" would become "1000", so both fail here.
TEST(CheckGameSettings, FpsLimitMustBeCanonical) {
  for (const char* ok : {"0", "display", "30", "144", "1000"}) {
    GameSettings g = default_game_settings();
    g.fpsLimit = ok;
    EXPECT_TRUE(check_game_settings(g)) << ok;
  }
  for (const char* bad : {"off", "monitor", "-1", "060", "25", "2000", ""}) {
    GameSettings g = default_game_settings();
    g.fpsLimit = bad;
    auto r = check_game_settings(g);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), kFpsLimitMessage);
  }
}

TEST(CheckDeviceId, Table) {
  // An empty id is valid. White space is allowed inside but not at the ends, where a no-break
  // space counts as well. The control character case is split into two literals because the b
  // would otherwise be read as part of the hex escape.
  const struct {
    std::string id;
    bool ok;
  } cases[] = {
      {"", true},
      {"{0.0.1.00000000}.{a-b}", true},
      {" id", false},
      {"id ", false},
      {"id\xC2\xA0", false},
      {"a#b", false},
      {"a\"b", false},
      {"a\x01"
       "b",
       false},
      {std::string(1024, 'a'), true},
      {std::string(1025, 'a'), false},
      {"in side", true},
  };
  for (const auto& c : cases) EXPECT_EQ(check_device_id(c.id), c.ok) << c.id;
}

}  // namespace
}  // namespace zumrek
