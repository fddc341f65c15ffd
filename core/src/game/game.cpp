/*
 * Proves that a folder holds the expected GTA V Legacy build, and looks for such a folder in the
 * registry. `verify_gta_folder` checks the form of the path, then the signed file list, then opens
 * the folder and compares each listed file with its entry. The handles of the folder and files go
 * into the returned `GameFolder`, so what was checked stays held as long as that object lives.
 * `detect_gta_folder` puts each registry candidate through the same verification.
 */
#include "zumrek/core/game/game.h"

#include <array>
#include <cstdint>

#include "base/ascii.h"
#include "base/page_buffer.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/base/signature.h"
#include "zumrek/os/path.h"
#include "zumrek/os/registry.h"

namespace zumrek {
namespace {

constexpr const char* kNotLocalDrive = "Выбери папку GTA V Legacy на локальном диске.";
constexpr const char* kListDigest = "Контрольная сумма списка файлов GTA V не совпала.";
constexpr const char* kListSignature = "Не удалось проверить подпись списка файлов GTA V.";
constexpr const char* kListContents = "Неверный список файлов GTA V Legacy.";
constexpr const char* kFolderMissing = "Папка GTA V не найдена. Укажи её в настройках.";
constexpr const char* kEnhanced = "Выбрана GTA V Enhanced. Для этого клиента нужна GTA V Legacy.";
constexpr const char* kNoExe = "В выбранной папке нет GTA5.exe. Укажи папку GTA V Legacy.";
constexpr const char* kSteamFile =
    "Проверь целостность файлов GTA V Legacy в Steam. Не удалось проверить steam_api64.dll.";
constexpr const char* kTypeOrSize = "Неверный тип или размер файла.";
constexpr const char* kFileDigest = "Контрольная сумма файла не совпала.";

// "Не удалось проверить {} для GTA V Legacy {}. Проверь целостность игры в магазине."
std::string pinned_file_message(std::string_view file, std::string_view build) {
  std::string m = "Не удалось проверить ";
  m += file;
  m += " для GTA V Legacy ";
  m += build;
  m += ". Проверь целостность игры в магазине.";
  return m;
}

// Order counts: `check_gta_pin` compares entry i of the list with name i here, so the same names
// in another order are refused.
constexpr std::array<std::string_view, 7> kPinnedNames = {"GTA5.exe",    "libtox.dll", "fvad.dll", "libcurl.dll",
                                                          "opusenc.dll", "zlib1.dll",  "opus.dll"};

constexpr std::size_t kReadSize = 131072;

// The attributes of what `path` names once links are followed (a folder opened with backup
// semantics, as a metadata query does on Windows).
os::SysResult<std::uint32_t> followed_attributes(std::string_view path) {
  auto h = os::create_file(path, os::FILE_READ_ATTRIBUTES,
                           os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE, os::OPEN_EXISTING,
                           os::FILE_FLAG_BACKUP_SEMANTICS);
  if (!h) return std::unexpected(h.error());
  auto info = ZUMREK_TRY(os::file_information(*h));
  return info.attributes;
}

// Every failure, a denied access included, counts as no file.
bool is_file_followed(std::string_view path) {
  auto attrs = followed_attributes(path);
  return attrs && !(*attrs & os::FILE_ATTRIBUTE_DIRECTORY);
}

// True when the name exists (links followed), false when it does not; other failures are errors.
os::SysResult<bool> exists_followed(std::string_view path) {
  auto attrs = followed_attributes(path);
  if (attrs) return true;
  if (attrs.error().code == os::ERROR_FILE_NOT_FOUND || attrs.error().code == os::ERROR_PATH_NOT_FOUND) return false;
  return std::unexpected(attrs.error());
}

// The folder or one of its ancestors is `common` inside `steamapps`: a Steam library.
bool in_steam_library(std::string_view path) {
  const std::vector<std::string> chain = os::ancestor_paths(path);
  // The chain runs from the path up to its root, and the loop ends one short because each step
  // also needs the parent. For `D:\Lib\steamapps\common\Game` the match comes at index 1.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    auto name = os::path_file_name(chain[i]);
    auto parent = os::path_file_name(chain[i + 1]);
    if (name && parent && ascii_equal_ignoring_case(*name, "common") && ascii_equal_ignoring_case(*parent, "steamapps"))
      return true;
  }
  return false;
}

// Holds views only; the tables below last for the whole program, so nothing here owns its text.
struct RegistrySource {
  std::string_view key;
  std::span<const std::string_view> values;
};
constexpr std::string_view kRockstarValues[] = {"InstallFolderSteam", "InstallFolder", "InstallFolderEpic"};
constexpr std::string_view kSteamValues[] = {"InstallLocation"};
constexpr RegistrySource kSources[] = {
    {"SOFTWARE\\Rockstar Games\\Grand Theft Auto V", kRockstarValues},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 271590", kSteamValues},
};

}  // namespace

// `C:\Games` passes. `C:Games` does not, because it depends on the current directory of that
// drive, and network shares fail by their prefix. The verbatim form `\\?\C:\Games` passes without
// the root check.
bool follows_drive_path_rule(std::string_view path) {
  auto prefix = os::path_prefix(path);
  if (!prefix) return false;
  if (prefix->kind == os::PrefixKind::VerbatimDisk) return true;
  return prefix->kind == os::PrefixKind::Disk && os::path_has_root(path);
}

Result<Policy> check_gta_pin(std::string_view list, std::string_view signature, std::string_view pinned_sha256) {
  // Digest and signature come first, so the list is parsed only after both have matched.
  if (sha256_hex(list) != pinned_sha256) return fail(kListDigest, ErrorKind::integrity);
  if (auto ok = verify_signature(list, signature); !ok) return fail(kListSignature, std::move(ok.error()));
  auto policy = parse_gta_pin(list);
  if (!policy) return std::unexpected(std::move(policy.error()));

  bool expected = policy->schemaVersion == 1 && policy->package == "Zumrek-GTA-Pin" && policy->build == "3889" &&
                  policy->version == "1.0.3889.0";
  for (std::size_t i = 0; i < kPinnedNames.size(); ++i) {
    const Policy::Entry& e = policy->files[i];
    // Once one entry fails, `expected` stays false for the rest. The digest must be well-formed
    // here, since `check_pinned_file` later compares it as text.
    expected = expected && e.path == kPinnedNames[i] && e.size > 0 && parse_sha256_hex(e.sha256);
  }
  if (!expected) return fail(kListContents, ErrorKind::invalid_data);
  return policy;
}

// Size, type and digest are all taken from one handle, and that same handle is returned, so the
// caller holds the very file that was checked.
Result<os::Handle> check_pinned_file(std::string_view folder, const Policy::Entry& entry) {
  // Read sharing only: while the handle is held, nothing may write, rename or delete the file.
  auto h = os::create_file(os::path_join(folder, entry.path), os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING,
                           os::FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) return fail(h.error());
  auto info = ZUMREK_TRY_SYS(os::file_information(*h));
  // Comparing the size first lets a wrong file fail without being read.
  if ((info.attributes & (os::FILE_ATTRIBUTE_DIRECTORY | os::FILE_ATTRIBUTE_REPARSE_POINT)) || info.size != entry.size)
    return fail(kTypeOrSize, ErrorKind::integrity);

  Sha256 digest;
  PageBuffer buffer(kReadSize);
  while (true) {
    auto n = ZUMREK_TRY_SYS(os::read_file(*h, buffer.span()));
    if (n == 0) break;
    digest.update(buffer.span().first(n));
  }
  // A text comparison: the digest in the entry must use the same letter case as `to_hex`.
  if (to_hex(digest.finish()) != entry.sha256) return fail(kFileDigest, ErrorKind::integrity);
  return std::move(*h);
}

// Looks for the Legacy program first, so a folder with both programs passes. Links are followed
// here; the check of the pinned files refuses them afterwards.
Result<void> check_gta_exe(std::string_view folder) {
  if (is_file_followed(os::path_join(folder, "GTA5.exe"))) return {};
  if (is_file_followed(os::path_join(folder, "GTA5_Enhanced.exe"))) return fail(kEnhanced);
  return fail(kNoExe, ErrorKind::not_found);
}

Result<GameFolder> verify_gta_folder(std::string_view path) {
  if (!follows_drive_path_rule(path)) return fail(kNotLocalDrive);
  auto policy = ZUMREK_TRY(check_gta_pin(trust::gta_pin_text, trust::gta_pin_signature, trust::gta_pin_sha256));

  auto opened = open_safe_dir(path, false);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Two layers: the outer result carries an error, the inner optional is empty when the folder is
  // absent.
  if (!*opened) return fail(kFolderMissing, ErrorKind::not_found);
  // From here on an early return drops `folder` and `files`, which closes every handle.
  HeldFolder folder = std::move(**opened);
  std::vector<os::Handle> files;

  // Runs before the pinned files so that a wrong folder gets a message about the edition or the
  // missing program, not about a damaged file.
  ZUMREK_TRY(check_gta_exe(path));

  for (const Policy::Entry& entry : policy.files) {
    auto file = check_pinned_file(path, entry);
    if (!file) return fail(pinned_file_message(entry.path, policy.build), std::move(file.error()));
    files.push_back(std::move(*file));
  }

  GameStore store = GameStore::Other;
  // The location decides first: a folder inside a Steam library is Steam even with an `.egstore`
  // in it. Elsewhere `.egstore` means Epic, and failing that the Steam library file means Steam. A
  // missing `.egstore` is fine, but a file or link of that name is an error and ends the
  // verification.
  if (in_steam_library(path)) {
    store = GameStore::Steam;
  } else {
    auto egstore = ZUMREK_TRY(open_safe_dir(os::path_join(path, ".egstore"), false));
    if (egstore) {
      store = GameStore::Epic;
    } else {
      auto steam_api = ZUMREK_TRY_SYS(exists_followed(os::path_join(path, kSteamApiEntry.path)));
      if (steam_api) store = GameStore::Steam;
    }
  }  // the handles of .egstore close here

  // The presence test above follows links, so a working link also leads here, where
  // `check_pinned_file` refuses it.
  if (store == GameStore::Steam) {
    auto file = check_pinned_file(path, kSteamApiEntry);
    if (!file) return fail(kSteamFile, std::move(file.error()));
    files.push_back(std::move(*file));
  }
  return GameFolder(std::string(path), std::move(folder), std::move(files), store);
}

// The verified folder is dropped at once and its handles close, so the answer holds only for the
// moment of the call.
bool is_valid_gta_folder(std::string_view path) { return verify_gta_folder(path).has_value(); }

// Compares parsed components and never asks the disk. Names must match exactly, letter case
// included, and the kind of prefix counts, so `C:\X` and `\\?\C:\X` differ.
bool same_folder_text(std::string_view a, std::string_view b) {
  const auto ca = os::path_components(a);
  const auto cb = os::path_components(b);
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (ca[i].kind != cb[i].kind) return false;
    switch (ca[i].kind) {
      case os::ComponentKind::Prefix: {
        auto pa = os::path_prefix(a), pb = os::path_prefix(b);
        if (!pa || !pb || pa->kind != pb->kind) return false;
        const bool disk = pa->kind == os::PrefixKind::Disk || pa->kind == os::PrefixKind::VerbatimDisk;
        // The drive letter is kept upper-case by the parser.
        if (disk ? pa->drive != pb->drive : pa->text != pb->text) return false;
        break;
      }
      case os::ComponentKind::RootDir:
      case os::ComponentKind::ParentDir: break;
      case os::ComponentKind::CurDir:
      case os::ComponentKind::Normal:
        if (ca[i].text != cb[i].text) return false;
        break;
    }
  }
  return true;
}

std::optional<std::string> detect_gta_folder() {
  std::vector<std::string> candidates;
  for (const RegistrySource& source : kSources) {
    // The 64-bit and 32-bit views of this part of the registry are separate, and a key may exist
    // in either.
    for (std::uint32_t view : {os::KEY_WOW64_64KEY, os::KEY_WOW64_32KEY}) {
      auto key = os::reg_open_key(os::HKEY_LOCAL_MACHINE, source.key, os::KEY_READ | view);
      if (!key) continue;
      for (std::string_view name : source.values) {
        // String types only, trailing NULs removed, nothing expanded; any failure skips the value.
        auto text = os::reg_get_string(*key, name);
        if (!text || !follows_drive_path_rule(*text)) continue;
        bool seen = false;
        // The same folder often turns up under several values or views. Kept twice, it would count
        // as two valid folders below and the suggestion would be lost.
        for (const std::string& c : candidates) seen = seen || same_folder_text(c, *text);
        if (!seen) candidates.push_back(std::move(*text));
      }
      key->close();
    }
  }

  std::optional<std::string> found;
  for (std::string& candidate : candidates) {
    // This is the full verification, digests included, so a folder with a changed file is no
    // candidate.
    if (!is_valid_gta_folder(candidate)) continue;
    if (found) return std::nullopt;  // two different valid folders: no suggestion
    found = std::move(candidate);
  }
  return found;
}

}  // namespace zumrek
