#pragma once
// The user's settings record (`settings.json`) and the game settings under its key `game`: their
// defaults, their JSON reading, the two written forms and the rules a record must pass before it
// is saved.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumrek/core/base/error.h"

namespace zumrek {

struct GameSettings {
  std::string fpsLimit = "display";
  bool netgraphPersistent = false;
  bool voiceEnabled = true;
  std::uint8_t voiceVolume = 100;
  std::uint8_t voiceInputVolume = 100;
  bool voiceActivationEnabled = false;
  std::uint8_t voiceActivationKey = 78;  // N, as a Windows virtual-key code
  std::string voiceActivationKeyLabel = "N";
  std::uint8_t voiceInputSensitivity = 50;
  bool voiceNoiseSuppression = true;
  bool voiceInputNormalization = true;
  std::string voiceInputDevice;
  std::string voiceOutputDevice;
  std::string voiceInputDeviceName;
  std::string voiceOutputDeviceName;

  bool operator==(const GameSettings&) const = default;
};

struct Settings {
  std::string gtaPath;
  std::uint32_t cacheLimitGib = 30;
  bool discordRpc = true;
  bool minimizeToTray = true;
  std::string player = "Player";
  double volume = 0.4;
  std::string locale = "ru";
  std::vector<std::string> favorites;
  bool reducedMotion = false;
  bool sounds = false;
  GameSettings game;

  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view kCacheLimitMessage = "Выбери лимит кеша из списка.";
inline constexpr std::string_view kNicknameMessage = "Проверь имя игрока";
inline constexpr std::string_view kFpsLimitMessage =
    "Лимит FPS должен быть от 30 до 1000, по частоте экрана или без ограничения.";
inline constexpr std::string_view kVoiceChatMessage = "Проверь настройки голосового чата.";
inline constexpr std::string_view kSettingsMessage = "Проверь настройки";
inline constexpr std::string_view kFavoritesMessage = "Слишком много избранных серверов";

Settings default_settings();
GameSettings default_game_settings();

// Every key may be absent and takes its default; unknown keys are skipped. No check is applied.
Result<Settings> parse_settings(std::string_view document);
Result<GameSettings> parse_game_settings(std::string_view document);

// Generic objects for the context answer; their keys come out in ascending byte order.
nlohmann::json serialize_settings(const Settings& settings);
nlohmann::json serialize_game_settings(const GameSettings& game);

// The exact written form of `settings.json`: two-space indentation, declaration order, no final
// line break.
std::string format_settings_json(const Settings& settings);

// The first rule that fails decides the message.
Result<void> check_settings(const Settings& settings);
// The nickname without white space at its ends.
Result<std::string> check_nickname(const Settings& settings);
Result<void> check_game_settings(const GameSettings& game);
// "0", "display", or a decimal number of frames per second clamped into 30 to 1000; none for
// anything else.
std::optional<std::string> normalize_fps_limit(std::string_view text);
bool check_device_id(std::string_view text);

}  // namespace zumrek
