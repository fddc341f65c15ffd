#pragma once
// The Windows registry, emulated in one SQLite database in the state folder (state.h).
//
// The calls mirror RegCreateKeyExW, RegOpenKeyExW, RegQueryValueExW, RegSetValueExW,
// RegDeleteValueW, RegQueryInfoKeyW and RegDeleteKeyExW, with their error codes: a missing key
// or value is ERROR_FILE_NOT_FOUND, a short buffer ERROR_MORE_DATA, an operation on a key that
// was deleted meanwhile ERROR_KEY_DELETED, a right the handle was not opened with
// ERROR_ACCESS_DENIED. Key and value names are compared without regard to case (full Unicode
// case folding) and keep the spelling they were created with. Values are typed blobs; text is
// UTF-8 here and UTF-16LE in the blob, as Windows stores it.
//
// Every call opens the database itself, waits for another writer up to a busy timeout, and
// makes every write one BEGIN IMMEDIATE transaction, so several processes may use it at once.
// Each call is atomic on its own; as on Windows, a sequence of calls is not.
//
// What differs from Windows, on purpose:
// - Only HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE exist. HKEY_LOCAL_MACHINE has two trees, the
//   64-bit view (the default of a 64-bit program) and the 32-bit view, kept apart as a whole
//   (Windows shares some keys between them, such as HKLM\SYSTEM). HKEY_CURRENT_USER has one
//   tree; the view flags are accepted there and change nothing.
// - A handle holds no open database: it names its key, so a handle stays valid across calls and
//   processes until its key is deleted. Closing it releases nothing.
// - There are no security descriptors: a handle is granted exactly what it asked for.
// - Volatile keys and registry links do not exist (REG_OPTION_VOLATILE and
//   REG_OPTION_CREATE_LINK give ERROR_NOT_SUPPORTED).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/os/error.h"

namespace zumrek::os {

// Value types (winnt.h). Any 32-bit type may be stored; these are the known ones.
enum : std::uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_DWORD_BIG_ENDIAN = 5,
  REG_LINK = 6,
  REG_MULTI_SZ = 7,
  REG_RESOURCE_LIST = 8,
  REG_FULL_RESOURCE_DESCRIPTOR = 9,
  REG_RESOURCE_REQUIREMENTS_LIST = 10,
  REG_QWORD = 11,
};

// Access rights and view flags (winnt.h). The standard and generic rights (DELETE, GENERIC_READ,
// MAXIMUM_ALLOWED, ...) are taken too, by their Windows values.
enum : std::uint32_t {
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_NOTIFY = 0x0010,
  KEY_CREATE_LINK = 0x0020,
  KEY_WOW64_64KEY = 0x0100,
  KEY_WOW64_32KEY = 0x0200,
  KEY_READ = 0x00020019,
  KEY_WRITE = 0x00020006,
  KEY_EXECUTE = 0x00020019,
  KEY_ALL_ACCESS = 0x000F003F,
};

// Options of reg_create_key and its dispositions (winnt.h).
enum : std::uint32_t {
  REG_OPTION_NON_VOLATILE = 0x0,
  REG_OPTION_VOLATILE = 0x1,
  REG_OPTION_CREATE_LINK = 0x2,
  REG_OPTION_BACKUP_RESTORE = 0x4,
  REG_CREATED_NEW_KEY = 1,
  REG_OPENED_EXISTING_KEY = 2,
};

enum class PredefinedKey : std::uint32_t { CurrentUser = 0x80000001, LocalMachine = 0x80000002 };
inline constexpr PredefinedKey HKEY_CURRENT_USER = PredefinedKey::CurrentUser;
inline constexpr PredefinedKey HKEY_LOCAL_MACHINE = PredefinedKey::LocalMachine;

// An open key. Move-only, as a Windows handle is (see above for what it holds here).
class RegKey {
 public:
  RegKey() = default;
  RegKey(RegKey&& other) noexcept { *this = std::move(other); }
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() = default;

  bool is_open() const noexcept { return id_ != 0; }
  void close() noexcept { *this = RegKey(); }

 private:
  friend class KeyRef;
  friend struct RegAccess;
  RegKey(std::int64_t id, std::uint32_t access) : id_(id), access_(access) {}
  std::int64_t id_ = 0;
  std::uint32_t access_ = 0;
};

// The key a call starts from: a predefined key or an open one.
class KeyRef {
 public:
  KeyRef(PredefinedKey root) : root_(root) {}  // NOLINT: as HKEY_CURRENT_USER is a handle
  KeyRef(const RegKey& key) : key_(&key) {}    // NOLINT
 private:
  friend struct RegAccess;
  PredefinedKey root_ = PredefinedKey::CurrentUser;
  const RegKey* key_ = nullptr;
};

struct CreatedKey {
  RegKey key;
  std::uint32_t disposition = 0;  // REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY
};

// The type and size of a value, as RegQueryValueExW reports them in lpType and lpcbData.
struct RegData {
  std::uint32_t type = REG_NONE;
  std::uint32_t size = 0;
};

struct RegKeyInfo {
  std::uint32_t subkeys = 0;
  std::uint32_t values = 0;
};

// Names: a subkey path is names joined by `\` (no empty name, at most 255 characters each); the
// empty path means the key itself. The value name "" is the default value.

// RegCreateKeyExW: opens `subkey`, creating it and any missing key on the way. Creating needs
// KEY_CREATE_SUB_KEY on `parent`; the new handle has `access`.
SysResult<CreatedKey> reg_create_key(KeyRef parent, std::string_view subkey, std::uint32_t options,
                                     std::uint32_t access);

// RegOpenKeyExW.
SysResult<RegKey> reg_open_key(KeyRef parent, std::string_view subkey, std::uint32_t access);

// RegQueryValueExW (needs KEY_QUERY_VALUE). Fills `out` with the type and the number of bytes
// written to `buffer`. When `buffer` is too short the call fails with ERROR_MORE_DATA and `out`
// holds the type and the size needed; a buffer without storage (data() == nullptr) asks for the
// type and size alone and succeeds.
SysResult<void> reg_query_value(const RegKey& key, std::string_view name, std::span<std::uint8_t> buffer, RegData& out);

// RegSetValueExW (needs KEY_SET_VALUE): stores `data` as given, creating or replacing the value.
SysResult<void> reg_set_value(const RegKey& key, std::string_view name, std::uint32_t type,
                              std::span<const std::uint8_t> data);

// RegDeleteValueW (needs KEY_SET_VALUE).
SysResult<void> reg_delete_value(const RegKey& key, std::string_view name);

// RegQueryInfoKeyW (needs KEY_QUERY_VALUE): the numbers of subkeys and values.
SysResult<RegKeyInfo> reg_query_info_key(const RegKey& key);

// RegDeleteKeyExW: deletes `subkey` (not empty) of `parent` with its values. A key that has
// subkeys is not deleted (ERROR_ACCESS_DENIED). `view` is 0, KEY_WOW64_64KEY or KEY_WOW64_32KEY.
SysResult<void> reg_delete_key(KeyRef parent, std::string_view subkey, std::uint32_t view);

// Text values, as RegGetValueW with RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_MULTI_SZ
// and RRF_NOEXPAND gives them: the value's text with its trailing NUL characters removed, read
// into a buffer grown for as long as the registry answers ERROR_MORE_DATA. Another type gives
// ERROR_UNSUPPORTED_TYPE; data that is not UTF-16 gives ERROR_NO_UNICODE_TRANSLATION.
SysResult<std::string> reg_get_string(const RegKey& key, std::string_view name);

// Stores `text` as REG_SZ (or another string type), with its terminating NUL as Windows does.
SysResult<void> reg_set_string(const RegKey& key, std::string_view name, std::string_view text,
                               std::uint32_t type = REG_SZ);

}  // namespace zumrek::os
