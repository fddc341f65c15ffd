#include "integration/protocol.h"

#include "base/ascii.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/os/path.h"
#include "zumrek/os/registry.h"

namespace zumrek {

namespace {

using os::HKEY_CURRENT_USER;
using os::KEY_READ;
using os::KEY_WRITE;
using os::RegKey;

constexpr std::string_view kInvalidLauncherPath = "Недопустимый путь к лаунчеру.";
constexpr std::string_view kNoInstallFolder = "Нет папки установки.";
constexpr std::string_view kNotInstalled = "Лаунчер не установлен.";
constexpr std::string_view kOtherProgram =
    "Ссылка zumrek:// связана с другим приложением. Настройки Windows сохранены.";

constexpr std::string_view kCommandTail = "\" \"%1\"";

// The keys of a registration, the deepest first, as they are removed.
constexpr std::string_view kKeysDeepestFirst[] = {
    "Software\\Classes\\zumrek\\shell\\open\\command",
    "Software\\Classes\\zumrek\\shell\\open",
    "Software\\Classes\\zumrek\\shell",
    kProtocolKey,
};

bool is_string_type(std::uint32_t type) {
  return type == os::REG_SZ || type == os::REG_EXPAND_SZ || type == os::REG_MULTI_SZ;
}

// Whether the key holds a value `name` of a string type, whatever it holds.
bool has_string_value(const RegKey& key, std::string_view name) {
  os::RegData data;
  return os::reg_query_value(key, name, {}, data) && is_string_type(data.type);
}

// The default value of shell\open\command below the main key.
os::SysResult<std::string> read_command(const RegKey& main) {
  const RegKey command = ZUMREK_TRY(os::reg_open_key(main, kProtocolCommandKey, KEY_READ));
  return os::reg_get_string(command, "");
}

bool text_equals(const RegKey& key, std::string_view name, std::string_view expected) {
  auto text = os::reg_get_string(key, name);
  return text && *text == expected;
}

Result<void> write_registration(const RegKey& main, const std::string& command) {
  ZUMREK_TRY_SYS(os::reg_set_string(main, kProtocolOwnerValue, command));
  ZUMREK_TRY_SYS(os::reg_set_string(main, "", kProtocolDescription));
  os::CreatedKey key =
      ZUMREK_TRY_SYS(os::reg_create_key(main, kProtocolCommandKey, os::REG_OPTION_NON_VOLATILE, KEY_WRITE));
  ZUMREK_TRY_SYS(os::reg_set_string(key.key, "", command));
  key.key.close();
  ZUMREK_TRY_SYS(os::reg_set_string(main, kProtocolUrlValue, ""));
  return {};
}

// Whether the main key and what lies below it are only the keys of a registration with no value
// in any of them: zumrek, then shell, shell\open and shell\open\command as far as they go, each
// with no subkey but the next. That is what a run of this program killed between creating the
// main key and writing its owner value, or between deleting the owner value and the empty keys,
// leaves; nothing in it names another program.
bool is_bare_registration(const RegKey& main) {
  constexpr std::string_view kChain[] = {"shell", "open", "command"};
  RegKey below;
  const RegKey* key = &main;
  for (std::size_t depth = 0;; ++depth) {
    auto info = os::reg_query_info_key(*key);
    if (!info || info->values != 0 || info->subkeys > 1) return false;
    if (info->subkeys == 0) return true;
    if (depth == std::size(kChain)) return false;
    // Its one subkey must be the next of the chain.
    auto next = os::reg_open_key(*key, kChain[depth], KEY_READ);
    if (!next) return false;
    below = std::move(*next);
    key = &below;
  }
}

// Removes the keys of the registration that are left empty, the deepest first; the first one
// that still holds anything stays, with every key above it. With `bare`, the keys are empty ones
// found with is_bare_registration, which another process may be taking at the same time: a key
// already gone is passed over, one that gained a subkey meanwhile (its deletion refused) stays,
// and each goes only while the main key still holds no value. A registration writes its owner
// value before it makes any subkey, so no key of one made meanwhile is deleted under it; a
// main key taken before its first value makes that registration's next write fail instead.
Result<void> remove_empty_keys(bool bare) {
  const auto gone = [bare](const os::SysError& e) {
    return bare && (e.code == os::ERROR_FILE_NOT_FOUND || e.code == os::ERROR_KEY_DELETED);
  };
  const auto info_of = [](std::string_view path) -> os::SysResult<os::RegKeyInfo> {
    const RegKey key = ZUMREK_TRY(os::reg_open_key(HKEY_CURRENT_USER, path, KEY_READ));
    return os::reg_query_info_key(key);
  };
  for (std::string_view path : kKeysDeepestFirst) {
    auto info = info_of(path);
    if (!info && gone(info.error())) continue;
    if (!info) return fail(info.error());
    if (info->subkeys != 0 || info->values != 0) return {};
    if (bare && path != kProtocolKey) {
      auto main = info_of(kProtocolKey);
      if (!main && gone(main.error())) return {};
      if (!main) return fail(main.error());
      if (main->values != 0) return {};
    }
    if (auto deleted = os::reg_delete_key(HKEY_CURRENT_USER, path, 0); !deleted) {
      if (gone(deleted.error())) continue;
      if (bare && deleted.error().code == os::ERROR_ACCESS_DENIED) return {};
      return fail(deleted.error());
    }
  }
  return {};
}

}  // namespace

Result<std::string> protocol_command(std::string_view exe) {
  if (!is_valid_install_path(exe)) return fail(std::string(kInvalidLauncherPath));
  auto name = os::path_file_name(exe);
  if (!name || !ascii_equal_ignoring_case(*name, "zumrek.exe")) return fail(std::string(kInvalidLauncherPath));
  std::string text;
  text.reserve(exe.size() + 1 + kCommandTail.size());
  text += '"';
  text += exe;
  text += kCommandTail;
  return text;
}

Result<void> register_url_protocol(std::string_view exe) {
  const std::string command = ZUMREK_TRY(protocol_command(exe));
  auto folder = os::path_parent(exe);
  if (!folder) return fail(std::string(kNoInstallFolder));
  if (!is_launcher_installed(*folder)) return fail(std::string(kNotInstalled));

  const auto create_main = [] {
    return os::reg_create_key(HKEY_CURRENT_USER, kProtocolKey, os::REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE);
  };
  os::CreatedKey main = ZUMREK_TRY_SYS(create_main());
  if (main.disposition != os::REG_CREATED_NEW_KEY && is_bare_registration(main.key)) {
    // Empty keys name no program: they go, and the registration is made on a key of its own, so
    // that it cannot mix with one another process makes meanwhile (whose writes to the deleted
    // key then fail).
    main.key.close();
    ZUMREK_TRY(remove_empty_keys(true));
    main = ZUMREK_TRY_SYS(create_main());
  }
  if (main.disposition != os::REG_CREATED_NEW_KEY) {
    auto registered = read_command(main.key);
    // Already registered for this launcher, as Windows compares paths; the owner value does
    // not matter then.
    if (registered && ascii_equal_ignoring_case(*registered, command) && has_string_value(main.key, kProtocolUrlValue))
      return {};
    if (!text_equals(main.key, kProtocolOwnerValue, command)) return fail(std::string(kOtherProgram));
    // Ours: repaired only when the command is missing or still exactly ours.
    const bool missing = !registered && registered.error().code == os::ERROR_FILE_NOT_FOUND;
    const bool exactly_ours = registered && *registered == command;
    if (!missing && !exactly_ours) return fail(std::string(kOtherProgram));
  }
  return write_registration(main.key, command);
}

Result<void> unregister_url_protocol(std::string_view exe) {
  const std::string command = ZUMREK_TRY(protocol_command(exe));

  auto main = os::reg_open_key(HKEY_CURRENT_USER, kProtocolKey, KEY_READ | KEY_WRITE);
  if (!main) {
    if (main.error().code == os::ERROR_FILE_NOT_FOUND) return {};
    return fail(main.error());
  }
  // Removed only when every value is exactly what registration writes for this launcher; the
  // empty keys a killed run left go too.
  if (!text_equals(*main, kProtocolOwnerValue, command)) {
    if (!is_bare_registration(*main)) return {};
    main->close();
    return remove_empty_keys(true);
  }
  RegKey command_key = ZUMREK_TRY_SYS(os::reg_open_key(*main, kProtocolCommandKey, KEY_READ | KEY_WRITE));
  if (!text_equals(command_key, "", command)) return {};
  if (!text_equals(*main, "", kProtocolDescription)) return {};
  if (!text_equals(*main, kProtocolUrlValue, "")) return {};

  ZUMREK_TRY_SYS(os::reg_delete_value(command_key, ""));
  command_key.close();
  for (std::string_view name : {kProtocolUrlValue, std::string_view(""), kProtocolOwnerValue})
    ZUMREK_TRY_SYS(os::reg_delete_value(*main, name));
  main->close();
  return remove_empty_keys(false);
}

Result<std::optional<std::string>> registered_protocol_folder() {
  const std::optional<std::string> none;
  auto main = os::reg_open_key(HKEY_CURRENT_USER, kProtocolKey, KEY_READ);
  if (!main) return none;
  auto registered = read_command(*main);
  if (!registered) return none;
  const std::string& text = *registered;
  if (text.size() < 1 + kCommandTail.size() || text.front() != '"' || !text.ends_with(kCommandTail)) return none;
  const std::string_view exe = std::string_view(text).substr(1, text.size() - 1 - kCommandTail.size());
  auto command = protocol_command(exe);
  if (!command || *command != text) return none;
  return os::path_parent(exe);
}

}  // namespace zumrek
