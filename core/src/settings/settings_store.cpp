#include "zumrek/core/settings/settings_store.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "base/json_reader.h"
#include "base/unicode.h"
#include "zumrek/core/base/files.h"
#include "zumrek/core/base/temp_file.h"
#include "zumrek/os/fault.h"
#include "zumrek/os/file.h"
#include "zumrek/os/path.h"

namespace zumrek {
namespace {

constexpr std::size_t kNoCap = ~std::size_t{0};

// The parent folder of the settings file, none when the path has none.
std::optional<std::string> settings_folder(std::string_view path) {
  auto parent = os::path_parent(path);
  if (!parent || parent->empty()) return std::nullopt;
  return parent;
}

// Creates the folder, writes `bytes` to a temporary file in it and renames that onto `path`
// (replacing an existing file or not). On any failure the temporary file is gone.
Result<void> save(std::string_view folder, std::string_view path, std::string_view bytes, bool replace) {
  ZUMREK_TRY(create_folders(folder));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  auto temp = ZUMREK_TRY(write_temp_file(folder, std::span(data, bytes.size())));
  os::fault::point("settings_store.before_rename");
  if (auto moved = persist(std::move(temp), path, replace); !moved)
    return std::unexpected(std::move(moved.error().error));
  return {};
}

// A JSON integer without fraction, as a value of 0 to 2^64-1; none for anything else.
std::optional<std::uint64_t> json_unsigned(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// An unsigned decimal integer with an optional leading "+", at most 4294967295.
std::optional<std::uint32_t> legacy_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<bool> legacy_bool(std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

// A drive letter, a colon and a separator, as in C:\Games.
bool has_drive_root(std::string_view path) {
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The first game folder candidate that is an absolute drive path and passes the check.
std::string imported_gta_path(const std::optional<nlohmann::json>& config, std::string_view install_dir,
                              GtaExeCheck check_gta_exe) {
  auto candidate = [&](const std::optional<nlohmann::json>& doc) -> std::optional<std::string> {
    if (!doc || !doc->is_object()) return std::nullopt;
    const auto it = doc->find("gtaPath");
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    const std::string& path = it->get_ref<const std::string&>();
    if (!has_drive_root(path) || !check_gta_exe(path)) return std::nullopt;
    return path;
  };
  if (auto p = candidate(config)) return *p;
  if (auto p = candidate(read_json_file(os::path_join(install_dir, "zumrek.json")))) return *p;
  return {};
}

}  // namespace

Result<Settings> read_settings(std::string_view path) {
  auto bytes = read_bytes(path, kNoCap);
  if (!bytes) {
    if (is_not_found(bytes.error())) return default_settings();
    return fail(std::move(bytes.error()));
  }
  return parse_settings(*bytes);
}

Result<void> write_settings(const Settings& settings, std::string_view path, GtaExeCheck check_gta_exe) {
  ZUMREK_TRY(check_settings(settings));
  if (!settings.gtaPath.empty()) {
    auto stored = ZUMREK_TRY(read_settings(path));
    if (stored.gtaPath != settings.gtaPath) ZUMREK_TRY(check_gta_exe(settings.gtaPath));
  }
  const auto folder = settings_folder(path);
  if (!folder) return fail(std::string(kNoSettingsFolderMessage));
  return save(*folder, path, format_settings_json(settings), true);
}

Result<void> store_gta_path(std::string_view path, std::string_view folder, GtaExeCheck check_gta_exe) {
  auto stored = ZUMREK_TRY(read_settings(path));
  if (stored.gtaPath == folder) return {};
  stored.gtaPath = std::string(folder);
  return write_settings(stored, path, check_gta_exe);
}

Result<void> init_settings_file(std::string_view path, std::string_view config_path, std::string_view install_dir,
                                GtaExeCheck check_gta_exe) {
  if (auto attrs = os::file_attributes(path); attrs) {
    return {};
  } else if (!is_not_found(attrs.error())) {
    return fail(std::move(attrs.error()));
  }
  const Settings settings = import_legacy_settings(config_path, install_dir, check_gta_exe);
  const auto folder = settings_folder(path);
  if (!folder) return fail(std::string(kSettingsFolderUnavailableMessage));
  auto saved = save(*folder, path, format_settings_json(settings), false);
  // Another creation won the race: its file stays.
  if (!saved && saved.error().is(ErrorKind::exists)) return {};
  return saved;
}

Settings import_legacy_settings(std::string_view config_path, std::string_view install_dir, GtaExeCheck check_gta_exe) {
  Settings s = default_settings();
  const std::optional<nlohmann::json> config = read_json_file(config_path);
  if (config && config->is_object()) {
    const nlohmann::json& doc = *config;
    auto at = [&](const char* key) -> const nlohmann::json* {
      const auto it = doc.find(key);
      return it == doc.end() ? nullptr : &*it;
    };
    if (const auto* v = at("resourceCacheLimitGiB")) {
      const auto n = json_unsigned(*v);
      if (n && (*n == 15 || *n == 30 || *n == 60 || *n == 120)) s.cacheLimitGib = static_cast<std::uint32_t>(*n);
    }
    if (const auto* v = at("discordRpc"); v && v->is_boolean()) s.discordRpc = v->get<bool>();
    s.game = import_game_settings(doc);
    if (const auto* v = at("nickname"); v && v->is_string()) {
      s.player = std::string(trim_white_space(v->get_ref<const std::string&>()));
      if (!check_nickname(s)) s.player = default_settings().player;
    }
    if (const auto* v = at("language"); v && v->is_string() && v->get_ref<const std::string&>() == "en")
      s.locale = "en";
    if (const auto* v = at("uiVolume")) {
      const auto n = json_unsigned(*v);
      if (n && *n <= 100) s.volume = static_cast<double>(*n) / 100.0;
    }
  }
  s.gtaPath = imported_gta_path(config, install_dir, check_gta_exe);
  return s;
}

GameSettings import_game_settings(const nlohmann::json& document) {
  GameSettings g = default_game_settings();
  if (!document.is_object()) return g;
  static constexpr const char* kValueKeys[] = {
      "fpsLimit",         "netgraphPersistent",    "voiceActivationEnabled",  "voiceActivationKey",
      "voiceEnabled",     "voiceInputDevice",      "voiceInputNormalization", "voiceInputSensitivity",
      "voiceInputVolume", "voiceNoiseSuppression", "voiceOutputDevice",       "voiceVolume",
  };
  for (const char* key : kValueKeys) {
    const auto it = document.find(key);
    if (it == document.end()) continue;
    if (it->is_string()) {
      apply_legacy_game_value(g, key, it->get_ref<const std::string&>());
    } else if (it->is_boolean() || it->is_number()) {
      // Its JSON text: true, false, a decimal integer, or a number with a fraction or exponent.
      apply_legacy_game_value(g, key, it->dump());
    }
  }
  const struct {
    const char* key;
    std::size_t max;
    std::string GameSettings::*field;
  } kTexts[] = {
      {"voiceInputDeviceName", 1024, &GameSettings::voiceInputDeviceName},
      {"voiceOutputDeviceName", 1024, &GameSettings::voiceOutputDeviceName},
      {"voiceActivationKeyLabel", 64, &GameSettings::voiceActivationKeyLabel},
  };
  for (const auto& t : kTexts) {
    const auto it = document.find(t.key);
    if (it == document.end() || !it->is_string()) continue;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.size() <= t.max && !has_control_character(text)) g.*t.field = text;
  }
  return g;
}

void apply_legacy_game_value(GameSettings& g, std::string_view key, std::string_view text) {
  if (key == "fpsLimit") {
    if (auto fps = normalize_fps_limit(text)) g.fpsLimit = *fps;
  } else if (key == "voiceVolume" || key == "voiceInputVolume" || key == "voiceInputSensitivity") {
    const auto n = legacy_unsigned(text);
    if (!n) return;
    const std::uint32_t max = key == "voiceInputSensitivity" ? 100 : 200;
    const auto v = static_cast<std::uint8_t>(std::min(*n, max));
    if (key == "voiceVolume")
      g.voiceVolume = v;
    else if (key == "voiceInputVolume")
      g.voiceInputVolume = v;
    else
      g.voiceInputSensitivity = v;
  } else if (key == "netgraphPersistent" || key == "voiceEnabled" || key == "voiceActivationEnabled" ||
             key == "voiceNoiseSuppression" || key == "voiceInputNormalization") {
    const auto b = legacy_bool(text);
    if (!b) return;
    if (key == "netgraphPersistent")
      g.netgraphPersistent = *b;
    else if (key == "voiceEnabled")
      g.voiceEnabled = *b;
    else if (key == "voiceActivationEnabled")
      g.voiceActivationEnabled = *b;
    else if (key == "voiceNoiseSuppression")
      g.voiceNoiseSuppression = *b;
    else
      g.voiceInputNormalization = *b;
  } else if (key == "voiceInputDevice" || key == "voiceOutputDevice") {
    if (!check_device_id(text)) return;
    (key == "voiceInputDevice" ? g.voiceInputDevice : g.voiceOutputDevice) = std::string(text);
  } else if (key == "voiceActivationKey") {
    std::uint32_t code = 0;
    if (text.size() == 1 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
      code = static_cast<std::uint32_t>(text[0] >= 'a' ? text[0] - 'a' + 'A' : text[0]);
    } else {
      const auto n = legacy_unsigned(text);
      if (!n || *n == 0 || *n > 255) return;
      code = *n;
    }
    if (code == g.voiceActivationKey) return;
    g.voiceActivationKey = static_cast<std::uint8_t>(code);
    const bool named = (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z');
    g.voiceActivationKeyLabel = named ? std::string(1, static_cast<char>(code)) : "VK" + std::to_string(code);
  }
}

std::optional<nlohmann::json> read_json_file(std::string_view path) {
  auto bytes = read_bytes(path, kLegacyFileCap);
  if (!bytes) return std::nullopt;
  auto value = parse_json_value_legacy(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace zumrek
