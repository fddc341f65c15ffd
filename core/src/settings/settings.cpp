/*
 * Reads, writes and checks the launcher's settings, with the game settings nested inside. Parsing
 * fills a default record through the field tables and leaves ranges alone; check_settings and
 * check_game_settings judge the values afterwards. There are two ways out: a JSON object built
 * with nlohmann, and an indented text written by hand, in which key order and number form are
 * fixed here. The field tables and both writers name the same keys, so a new setting has to be
 * added in all three places.
 */
#include "zumrek/core/settings/settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/json_reader.h"
#include "base/unicode.h"

namespace zumrek {
namespace {

// These keys and their order match write_game; serialize_game_settings carries the same set. A key
// missing from a writer would be read but lost at the next save.
constexpr json::Field kGameFields[] = {
    json::defaulted<&GameSettings::fpsLimit>("fpsLimit"),
    json::defaulted<&GameSettings::netgraphPersistent>("netgraphPersistent"),
    json::defaulted<&GameSettings::voiceEnabled>("voiceEnabled"),
    json::defaulted<&GameSettings::voiceVolume>("voiceVolume"),
    json::defaulted<&GameSettings::voiceInputVolume>("voiceInputVolume"),
    json::defaulted<&GameSettings::voiceActivationEnabled>("voiceActivationEnabled"),
    json::defaulted<&GameSettings::voiceActivationKey>("voiceActivationKey"),
    json::defaulted<&GameSettings::voiceActivationKeyLabel>("voiceActivationKeyLabel"),
    json::defaulted<&GameSettings::voiceInputSensitivity>("voiceInputSensitivity"),
    json::defaulted<&GameSettings::voiceNoiseSuppression>("voiceNoiseSuppression"),
    json::defaulted<&GameSettings::voiceInputNormalization>("voiceInputNormalization"),
    json::defaulted<&GameSettings::voiceInputDevice>("voiceInputDevice"),
    json::defaulted<&GameSettings::voiceOutputDevice>("voiceOutputDevice"),
    json::defaulted<&GameSettings::voiceInputDeviceName>("voiceInputDeviceName"),
    json::defaulted<&GameSettings::voiceOutputDeviceName>("voiceOutputDeviceName"),
};
constexpr json::Form kGameForm{"GameSettings", json::UnknownKeys::Ignore, true, kGameFields};

}  // namespace
}  // namespace zumrek

// Has to come before kSettingsFields, whose game field is a GameSettings; specializing after the
// first instantiation is ill-formed. The unnamed namespace is closed around it because a
// specialization must be declared in a namespace enclosing the template.
template <>
struct zumrek::json::Value<zumrek::GameSettings> : zumrek::json::RecordValue<zumrek::GameSettings, zumrek::kGameForm> {
};

namespace zumrek {
namespace {

constexpr json::Field kSettingsFields[] = {
    json::defaulted<&Settings::gtaPath>("gtaPath"),
    json::defaulted<&Settings::cacheLimitGib>("cacheLimitGib"),
    json::defaulted<&Settings::discordRpc>("discordRpc"),
    json::defaulted<&Settings::minimizeToTray>("minimizeToTray"),
    json::defaulted<&Settings::player>("player"),
    json::defaulted<&Settings::volume>("volume"),
    json::defaulted<&Settings::locale>("locale"),
    json::defaulted<&Settings::favorites>("favorites"),
    json::defaulted<&Settings::reducedMotion>("reducedMotion"),
    json::defaulted<&Settings::sounds>("sounds"),
    json::defaulted<&Settings::game>("game"),
};
constexpr json::Form kSettingsForm{"Settings", json::UnknownKeys::Ignore, true, kSettingsFields};

std::unexpected<Error> fail_with(std::string_view message) {
  return fail(std::string(message), ErrorKind::invalid_data);
}

// --- The written form ---

void write_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char ch : s) {
    // Plain char may be signed. Without the cast a UTF-8 byte such as 0xD0 would be negative, fall
    // below 0x20 and be escaped as a control character.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          // Bytes from 0x80 up go out unchanged, so UTF-8 text stays readable in the file; its
          // validity is not checked here.
          out += ch;
        }
    }
  }
  out += '"';
}

// The shortest text that reads back as the same value, always with a fraction or an exponent.
std::string volume_text(double v) {
  if (!std::isfinite(v)) return "null";  // JSON has no such number; a checked record never has one
  char buf[64];
  // Without a format or precision, to_chars gives the shortest text that round-trips, and it
  // ignores the locale, so the separator is always a dot. It writes no terminator, hence the
  // length taken from r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // to_chars writes the exponent with a sign and two digits (1e-07); the shortest form has neither.
  if (auto e = s.find('e'); e != std::string::npos) {
    // Rewrites the exponent in place: 1e+20 becomes 1e20. For 1e-07 the minus is kept and stepped
    // over, then the zero goes, giving 1e-7. The loop stops at the last digit, so an exponent is
    // never left empty.
    std::size_t digits = e + 1;
    if (s[digits] == '+')
      s.erase(digits, 1);
    else if (s[digits] == '-')
      ++digits;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
  }
  // A whole number gets a fraction, so 1 is written as 1.0 and 0 as 0.0; 0.5 and 1e-7 stay as they
  // are.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// The key is a view, so its text has to outlive the line; the callers here pass literals. The
// value is copied into the output without escaping, so a string has to go through text() first.
struct Line {
  std::string_view key;
  std::string value;  // already written, for nested values with their inner lines
};

// Indents by two spaces a level. At level 1 the entries start at four spaces and the closing brace
// at two. The opening brace is not indented, because a nested object follows its key on the same
// line.
std::string write_object(const std::vector<Line>& lines, std::size_t level) {
  const std::string inner((level + 1) * 2, ' ');
  std::string out = "{\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += inner;
    write_string(out, lines[i].key);
    out += ": " + lines[i].value;
    // JSON allows no comma after the last entry.
    if (i + 1 < lines.size()) out += ',';
    out += '\n';
  }
  return out + std::string(level * 2, ' ') + "}";
}

std::string text(std::string_view s) {
  std::string out;
  write_string(out, s);
  return out;
}
std::string boolean(bool b) { return b ? "true" : "false"; }
std::string number(std::uint64_t n) { return std::to_string(n); }

// Same layout as write_object, one string a line, except that an empty list stays on one line as
// [].
std::string write_favorites(const std::vector<std::string>& list, std::size_t level) {
  if (list.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += std::string((level + 1) * 2, ' ');
    write_string(out, list[i]);
    if (i + 1 < list.size()) out += ',';
    out += '\n';
  }
  return out + std::string(level * 2, ' ') + "]";
}

std::string write_game(const GameSettings& g, std::size_t level) {
  return write_object(
      {
          {"fpsLimit", text(g.fpsLimit)},
          {"netgraphPersistent", boolean(g.netgraphPersistent)},
          {"voiceEnabled", boolean(g.voiceEnabled)},
          {"voiceVolume", number(g.voiceVolume)},
          {"voiceInputVolume", number(g.voiceInputVolume)},
          {"voiceActivationEnabled", boolean(g.voiceActivationEnabled)},
          {"voiceActivationKey", number(g.voiceActivationKey)},
          {"voiceActivationKeyLabel", text(g.voiceActivationKeyLabel)},
          {"voiceInputSensitivity", number(g.voiceInputSensitivity)},
          {"voiceNoiseSuppression", boolean(g.voiceNoiseSuppression)},
          {"voiceInputNormalization", boolean(g.voiceInputNormalization)},
          {"voiceInputDevice", text(g.voiceInputDevice)},
          {"voiceOutputDevice", text(g.voiceOutputDevice)},
          {"voiceInputDeviceName", text(g.voiceInputDeviceName)},
          {"voiceOutputDeviceName", text(g.voiceOutputDeviceName)},
      },
      level);
}

}  // namespace

Settings default_settings() { return Settings{}; }
GameSettings default_game_settings() { return GameSettings{}; }

// Success means only that the document fits the form. A volume of 5 parses, for instance, and is
// refused later by check_settings.
Result<Settings> parse_settings(std::string_view document) {
  return json::parse_document(document, default_settings(),
                              [](json::Reader& in, Settings& s) { return json::read_record(in, s, kSettingsForm); });
}

Result<GameSettings> parse_game_settings(std::string_view document) {
  return json::parse_document(document, default_game_settings(),
                              [](json::Reader& in, GameSettings& g) { return json::read_record(in, g, kGameForm); });
}

// nlohmann's default object keeps its keys sorted, so the order of these assignments does not show
// in its output.
nlohmann::json serialize_game_settings(const GameSettings& g) {
  nlohmann::json j = nlohmann::json::object();
  j["fpsLimit"] = g.fpsLimit;
  j["netgraphPersistent"] = g.netgraphPersistent;
  j["voiceEnabled"] = g.voiceEnabled;
  j["voiceVolume"] = g.voiceVolume;
  j["voiceInputVolume"] = g.voiceInputVolume;
  j["voiceActivationEnabled"] = g.voiceActivationEnabled;
  j["voiceActivationKey"] = g.voiceActivationKey;
  j["voiceActivationKeyLabel"] = g.voiceActivationKeyLabel;
  j["voiceInputSensitivity"] = g.voiceInputSensitivity;
  j["voiceNoiseSuppression"] = g.voiceNoiseSuppression;
  j["voiceInputNormalization"] = g.voiceInputNormalization;
  j["voiceInputDevice"] = g.voiceInputDevice;
  j["voiceOutputDevice"] = g.voiceOutputDevice;
  j["voiceInputDeviceName"] = g.voiceInputDeviceName;
  j["voiceOutputDeviceName"] = g.voiceOutputDeviceName;
  return j;
}

nlohmann::json serialize_settings(const Settings& s) {
  nlohmann::json j = nlohmann::json::object();
  j["gtaPath"] = s.gtaPath;
  j["cacheLimitGib"] = s.cacheLimitGib;
  j["discordRpc"] = s.discordRpc;
  j["minimizeToTray"] = s.minimizeToTray;
  j["player"] = s.player;
  j["volume"] = s.volume;
  j["locale"] = s.locale;
  j["favorites"] = s.favorites;
  j["reducedMotion"] = s.reducedMotion;
  j["sounds"] = s.sounds;
  j["game"] = serialize_game_settings(s.game);
  return j;
}

// Keys come out in the order listed, unlike those of serialize_settings. The nested values are
// written at level 1, one deeper than the outer object, so that their closing brackets line up
// with the keys. The text ends at the brace, with no newline.
std::string format_settings_json(const Settings& s) {
  return write_object(
      {
          {"gtaPath", text(s.gtaPath)},
          {"cacheLimitGib", number(s.cacheLimitGib)},
          {"discordRpc", boolean(s.discordRpc)},
          {"minimizeToTray", boolean(s.minimizeToTray)},
          {"player", text(s.player)},
          {"volume", volume_text(s.volume)},
          {"locale", text(s.locale)},
          {"favorites", write_favorites(s.favorites, 1)},
          {"reducedMotion", boolean(s.reducedMotion)},
          {"sounds", boolean(s.sounds)},
          {"game", write_game(s.game, 1)},
      },
      0);
}

// Gives back the trimmed name and leaves the record alone. The limits apply to the untrimmed text,
// so surrounding spaces count towards them. The byte limit matters on its own: 24 Cyrillic letters
// take 48 bytes and fit, while 22 characters of three bytes take 66 and do not.
Result<std::string> check_nickname(const Settings& s) {
  const std::string_view player = s.player;
  const std::string_view trimmed = trim_white_space(player);
  bool bad = trimmed.empty() || character_count(player) > 24 || player.size() > 64 || has_control_character(player) ||
             player.find_first_of("\"\\") != std::string_view::npos;
  if (bad) return fail_with(kNicknameMessage);
  return std::string(trimmed);
}

// Brings a limit to its one stored form, or gives nothing if it cannot be read. "off" becomes "0"
// and "monitor" becomes "display"; other numbers are clamped to 30 to 1000, so "15" gives "30",
// "5000" gives "1000" and "060" gives "60". A negative number other than "-1" is refused at its
// sign.
std::optional<std::string> normalize_fps_limit(std::string_view t) {
  if (t == "0" || t == "off") return "0";
  if (t == "-1" || t == "display" || t == "monitor") return "display";
  // Six digits reach at most 999999, so the sum below cannot overflow.
  if (t.empty() || t.size() > 6) return std::nullopt;
  unsigned n = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return std::to_string(n < 30 ? 30 : n > 1000 ? 1000 : n);
}

bool check_device_id(std::string_view t) {
  // The last test refuses an id with white space at either end instead of trimming it.
  return t.size() <= 1024 && !has_control_character(t) && t.find_first_of("\"#") == std::string_view::npos &&
         trim_white_space(t) == t;
}

Result<void> check_game_settings(const GameSettings& g) {
  const auto fps = normalize_fps_limit(g.fpsLimit);
  // Being readable is not enough; the value must already be in its stored form. "off" and "060"
  // are refused here, so a caller has to store the result of normalize_fps_limit before checking.
  if (!fps || *fps != g.fpsLimit) return fail_with(kFpsLimitMessage);
  // One message covers all the voice fields. Device names are held to less than device ids:
  // quotes, # and outer spaces are allowed in a name.
  const bool voice_ok = g.voiceVolume <= 200 && g.voiceInputVolume <= 200 && g.voiceInputSensitivity <= 100 &&
                        g.voiceActivationKey != 0 && g.voiceActivationKeyLabel.size() <= 64 &&
                        !has_control_character(g.voiceActivationKeyLabel) && check_device_id(g.voiceInputDevice) &&
                        check_device_id(g.voiceOutputDevice) && g.voiceInputDeviceName.size() <= 1024 &&
                        !has_control_character(g.voiceInputDeviceName) && g.voiceOutputDeviceName.size() <= 1024 &&
                        !has_control_character(g.voiceOutputDeviceName);
  if (!voice_ok) return fail_with(kVoiceChatMessage);
  return {};
}

// Stops at the first failure, so the order of the tests decides which message is reported when
// several values are wrong.
Result<void> check_settings(const Settings& s) {
  if (s.cacheLimitGib != 15 && s.cacheLimitGib != 30 && s.cacheLimitGib != 60 && s.cacheLimitGib != 120)
    return fail_with(kCacheLimitMessage);
  // The trimmed name is dropped here: a player of " Ivan " passes and keeps its spaces in the
  // record. Code that needs the clean name has to call check_nickname itself.
  ZUMREK_TRY(check_nickname(s));
  ZUMREK_TRY(check_game_settings(s.game));
  // NaN fails both comparisons.
  if ((s.locale != "ru" && s.locale != "en") || !(s.volume >= 0.0 && s.volume <= 1.0))
    return fail_with(kSettingsMessage);
  if (s.favorites.size() > 10000) return fail_with(kFavoritesMessage);
  // The limit is in bytes, not characters.
  for (const auto& f : s.favorites)
    if (f.size() > 512) return fail_with(kFavoritesMessage);
  return {};
}

}  // namespace zumrek
