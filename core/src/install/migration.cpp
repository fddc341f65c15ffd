#include "zumrek/core/install/migration.h"

#include <unicode/ustring.h>

#include "base/ascii.h"
#include "base/json_reader.h"
#include "install/receipt.h"
#include "integration/protocol.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/base/temp_file.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/os/environment.h"
#include "zumrek/os/file.h"
#include "zumrek/os/path.h"

namespace zumrek {
namespace {

constexpr const char* kNoInstallFile = "Нет файла установки.";
constexpr const char* kBadPath = "Недопустимый путь.";
constexpr const char* kBadSize = "Недопустимый размер файла установки.";
constexpr const char* kUnknownFormat = "Неизвестный формат установки.";
constexpr const char* kNoLauncherEntry = "Нет лаунчера в списке файлов.";
constexpr const char* kRepeatedFile = "Повторяющийся файл.";
constexpr const char* kUnknownVersion = "Неизвестная версия ZUMREK.";
constexpr const char* kExeMismatch = "Содержимое EXE не совпадает с версией.";
constexpr const char* kBackupTaken = "Файл резервной копии уже занят.";
constexpr const char* kOldChanged = "Старая установка изменилась.";
constexpr const char* kBackupUnchecked = "Не удалось проверить резервную копию.";
constexpr const char* kNoBackup = "Резервная копия установки 1.0.75 отсутствует или повреждена. Файлы сохранены.";

constexpr std::size_t kChunk = 128 * 1024;

bool is_hex_text(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Opens a file of the installation as itself, never through a link at its end.
Result<os::Handle> open_plain(std::string_view path, std::uint32_t share) {
  return ZUMREK_TRY_SYS(
      os::create_file(path, os::GENERIC_READ, share, os::OPEN_EXISTING, os::FILE_FLAG_OPEN_REPARSE_POINT));
}

// The lower-case SHA-256 text of everything the handle reads from where it stands.
Result<std::string> hash_to_end(const os::Handle& h) {
  Sha256 digest;
  std::vector<std::uint8_t> buf(kChunk);
  for (;;) {
    const std::size_t n = ZUMREK_TRY_SYS(os::read_file(h, buf));
    if (n == 0) break;
    digest.update(std::span(buf).first(n));
  }
  const Sha256Digest d = digest.finish();
  return to_hex(d);
}

// The "installDir" of the older installer's config.json in APPDATA\<folder_name>, or nothing.
std::optional<std::string> installer_config_dir(std::string_view folder_name) {
  const auto appdata = os::environment_variable("APPDATA");
  if (!appdata) return std::nullopt;
  const std::string folder = os::path_join(*appdata, folder_name);
  std::vector<std::uint8_t> bytes;
  {
    // Held only while the file is read.
    auto held = open_safe_dir(folder, false);
    if (!held || !*held) return std::nullopt;
    auto read = read_install_file(os::path_join(folder, "config.json"));
    if (!read) return std::nullopt;
    bytes = std::move(*read);
  }
  auto value = parse_json_value_legacy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!value || !value->is_object()) return std::nullopt;
  auto dir = value->find("installDir");
  if (dir == value->end() || !dir->is_string()) return std::nullopt;
  return dir->get<std::string>();
}

}  // namespace

std::string find_existing_install(std::string_view local_app_data, const std::optional<ExpectedLauncher>& expected) {
  const std::string fallback = os::path_join(os::path_join(local_app_data, "Programs"), "ZUMREK");
  std::unordered_set<std::string> seen;
  // Each source is consulted only when every candidate before it was rejected.
  if (classify_install_dir(seen, expected, fallback)) return fallback;
  for (std::string_view name : {"zumrek-installer", "Zumrek Installer"}) {
    if (auto dir = installer_config_dir(name); dir && classify_install_dir(seen, expected, *dir)) return *dir;
  }
  if (auto registered = registered_protocol_folder();
      registered && *registered && classify_install_dir(seen, expected, **registered))
    return **registered;
  const std::string own = os::path_join(local_app_data, "Zumrek");
  if (classify_install_dir(seen, expected, own)) return own;
  return fallback;
}

std::string install_dir_key(std::string_view path) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // Ill-formed text (where an unpaired surrogate would show) becomes U+FFFD.
  u_strFromUTF8WithSub(nullptr, 0, &units, path.data(), static_cast<int32_t>(path.size()), 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(path);
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), units, nullptr, path.data(), static_cast<int32_t>(path.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return std::string(path);

  // Full lower-casing (one character may become several) in the root locale.
  std::u16string lower(wide.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                             static_cast<int32_t>(wide.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lower.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(path);
    lower.resize(static_cast<std::size_t>(n));
    break;
  }

  status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, lower.data(), static_cast<int32_t>(lower.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(path);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), bytes, nullptr, lower.data(), static_cast<int32_t>(lower.size()), &status);
  if (U_FAILURE(status)) return std::string(path);
  return out;
}

Result<std::vector<std::uint8_t>> read_install_file(std::string_view path) {
  const bool present = ZUMREK_TRY(check_file_slot(path));
  if (!present) return fail(kNoInstallFile);

  os::Handle h = ZUMREK_TRY(open_plain(path, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE));
  const os::FileInformation info = ZUMREK_TRY_SYS(os::file_information(h));
  if (info.attributes & os::FILE_ATTRIBUTE_REPARSE_POINT) return fail(kBadPath);

  // One byte past the limit tells a file that is too large, however large it is.
  std::vector<std::uint8_t> bytes(kInstallFileLimit + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t n = ZUMREK_TRY_SYS(os::read_file(h, std::span(bytes).subspan(got)));
    if (n == 0) break;
    got += n;
  }
  (void)h.close();
  if (got > kInstallFileLimit) return fail(kBadSize);
  bytes.resize(got);
  return bytes;
}

Result<bool> file_matches(std::string_view path, std::uint64_t size, std::string_view sha256) {
  const bool present = ZUMREK_TRY(check_file_slot(path));
  if (!present) return false;

  const os::Handle h = ZUMREK_TRY(open_plain(path, os::FILE_SHARE_READ));
  const os::FileInformation info = ZUMREK_TRY_SYS(os::file_information(h));
  if (info.size != size || (info.attributes & os::FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return ZUMREK_TRY(hash_to_end(h)) == sha256;
}

Result<bool> check_old_receipt(std::string_view folder, const std::optional<ExpectedLauncher>& expected) {
  const auto bytes = ZUMREK_TRY(read_install_file(os::path_join(folder, kReceiptName)));
  const Receipt receipt =
      ZUMREK_TRY(parse_receipt(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));

  if (receipt.schemaVersion != 2 || receipt.version.empty() || receipt.packageSha256.size() != 64 ||
      !is_hex_text(receipt.packageSha256))
    return fail(kUnknownFormat);

  const Receipt::Entry* entry = nullptr;
  for (const Receipt::Entry& e : receipt.files) {
    if (!ascii_equal_ignoring_case(e.path, kLauncherName)) continue;
    if (entry) return fail(kRepeatedFile);
    entry = &e;
  }
  if (!entry) return fail(kNoLauncherEntry);

  bool same_launcher;
  if (receipt.version == "1.0.75" && receipt.packageSha256 == OLD_PACKAGE_SHA256 && entry->size == OLD_LAUNCHER_SIZE &&
      entry->sha256 == OLD_LAUNCHER_SHA256) {
    same_launcher = false;
  } else if (expected && expected->size != 0 && expected->size == entry->size &&
             ascii_equal_ignoring_case(entry->sha256, expected->sha256)) {
    same_launcher = true;
  } else {
    return fail(kUnknownVersion);
  }

  if (!ZUMREK_TRY(file_matches(os::path_join(folder, kLauncherName), entry->size, entry->sha256)))
    return fail(kExeMismatch);
  return same_launcher;
}

Result<void> backup_old_launcher(std::string_view folder) {
  const std::string backup = os::path_join(folder, kOldLauncherBackupName);
  const bool present = ZUMREK_TRY(check_file_slot(backup));
  if (present) {
    // The backup of an earlier attempt is kept when it is the genuine older launcher.
    if (!ZUMREK_TRY(file_matches(backup, OLD_LAUNCHER_SIZE, OLD_LAUNCHER_SHA256))) return fail(kBackupTaken);
    return {};
  }

  // Read sharing only: nobody writes, renames or deletes the older launcher during the copy.
  const os::Handle source = ZUMREK_TRY(open_plain(os::path_join(folder, kLauncherName), os::FILE_SHARE_READ));
  if (ZUMREK_TRY_SYS(os::file_information(source)).size != OLD_LAUNCHER_SIZE) return fail(kOldChanged);

  NewTempFile created = ZUMREK_TRY(create_temp_file(folder));
  TempPath temp = std::move(created.path);  // deleted on every early return
  {
    os::Handle writer = std::move(created.handle);
    std::vector<std::uint8_t> buf(kChunk);
    for (;;) {
      const std::size_t n = ZUMREK_TRY_SYS(os::read_file(source, buf));
      if (n == 0) break;
      ZUMREK_TRY_SYS(os::write_file(writer, std::span(buf).first(n)));
    }
    ZUMREK_TRY_SYS(os::flush_file(writer));
    ZUMREK_TRY_SYS(writer.close());
  }
  if (!ZUMREK_TRY(file_matches(temp.path(), OLD_LAUNCHER_SIZE, OLD_LAUNCHER_SHA256))) return fail(kBackupUnchecked);
  if (auto placed = persist_new(std::move(temp), backup); !placed)
    return std::unexpected(std::move(placed.error().error));
  return {};
}

Result<void> restore_old_launcher(std::string_view folder) {
  const std::string exe = os::path_join(folder, kLauncherName);
  const std::string backup = os::path_join(folder, kOldLauncherBackupName);
  ZUMREK_TRY(check_file_slot(exe));
  const bool backup_present = ZUMREK_TRY(check_file_slot(backup));

  if (backup_present) {
    if (!ZUMREK_TRY(file_matches(backup, OLD_LAUNCHER_SIZE, OLD_LAUNCHER_SHA256))) return fail(kNoBackup);
    ZUMREK_TRY_SYS(os::move_file(backup, exe, os::MOVEFILE_REPLACE_EXISTING));
    return {};
  }
  if (!ZUMREK_TRY(file_matches(exe, OLD_LAUNCHER_SIZE, OLD_LAUNCHER_SHA256))) return fail(kNoBackup);
  return {};
}

bool classify_install_dir(std::unordered_set<std::string>& seen, const std::optional<ExpectedLauncher>& expected,
                          std::string_view candidate) {
  if (!is_valid_install_path(candidate)) return false;
  // The key stays in the set even when the candidate is rejected: each folder is examined once.
  if (!seen.insert(install_dir_key(candidate)).second) return false;
  auto held = open_safe_dir(candidate, false);
  if (!held || !*held) return false;
  auto marker = read_install_marker(candidate);
  if (!marker) return false;
  if (*marker != InstallMarker::Absent) return true;
  return check_old_receipt(candidate, expected).has_value();
}

}  // namespace zumrek
