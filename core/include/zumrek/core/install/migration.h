#pragma once
// The takeover of an installation of the older launcher 1.0.75: which folder is the
// installation, whether a folder holds an installation that the older installer's receipt
// describes, and the checked backup of the older launcher that a removal puts back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "zumrek/core/base/error.h"
#include "zumrek/migration_trust.h"

namespace zumrek {

// A launcher by its byte count and SHA-256 text.
struct ExpectedLauncher {
  std::uint64_t size = 0;
  std::string sha256;
};

// The pins of the older launcher 1.0.75 (build inputs).
inline constexpr std::uint64_t OLD_LAUNCHER_SIZE = trust::old_launcher_size;
inline constexpr std::string_view OLD_LAUNCHER_SHA256 = trust::old_launcher_sha256;
inline constexpr std::string_view OLD_PACKAGE_SHA256 = trust::old_package_sha256;

inline constexpr std::string_view kReceiptName = ".launcher-install.json";
inline constexpr std::string_view kOldLauncherBackupName = ".zumrek-electron-1.0.75.exe";
inline constexpr std::size_t kInstallFileLimit = 1048576;

// The installation folder: the first candidate that holds an installation, else
// `local_app_data`\Programs\ZUMREK. Never fails.
std::string find_existing_install(std::string_view local_app_data, const std::optional<ExpectedLauncher>& expected);

// Whether `candidate` holds an installation (this program's marker, or a receipt that
// check_old_receipt accepts). `seen` holds the lower-cased candidates examined so far; a
// candidate already in it is rejected.
bool classify_install_dir(std::unordered_set<std::string>& seen, const std::optional<ExpectedLauncher>& expected,
                          std::string_view candidate);

// The lower-case key of a candidate path (full Unicode lower-casing).
std::string install_dir_key(std::string_view path);

// A small file of an installation, at most 1 MiB.
Result<std::vector<std::uint8_t>> read_install_file(std::string_view path);

// Checks the receipt of `folder` and its Zumrek.exe: true when it describes `expected`, false
// when it describes the older launcher.
Result<bool> check_old_receipt(std::string_view folder, const std::optional<ExpectedLauncher>& expected);

// Whether the plain file at `path` has exactly `size` bytes and the lower-case SHA-256 text `sha256`.
Result<bool> file_matches(std::string_view path, std::uint64_t size, std::string_view sha256);

// Keeps a checked copy of the older launcher as .zumrek-electron-1.0.75.exe (under the folder lock).
Result<void> backup_old_launcher(std::string_view folder);

// Puts the older launcher back from its backup (under the folder lock).
Result<void> restore_old_launcher(std::string_view folder);

}  // namespace zumrek
