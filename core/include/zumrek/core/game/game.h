#pragma once
// The GTA V Legacy folder check: whether a folder holds exactly the game build the client needs
// (the signed built-in file list, its seven files, and Steam's steam_api64.dll for a Steam
// install), and the game folder suggested by the game's registrations.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/core/base/error.h"
#include "zumrek/core/folder/install_dir.h"
#include "zumrek/core/game/gta_pin.h"
#include "zumrek/gta_trust.h"
#include "zumrek/os/file.h"

namespace zumrek {

// The store a verified folder was installed from.
enum class GameStore { Steam, Epic, Other };

// Steam's steam_api64.dll, pinned directly rather than in the list.
inline constexpr Policy::Entry kSteamApiEntry{"steam_api64.dll", 239904, trust::steam_api64_sha256};

// A folder that passed the check. It holds the folder and its ancestors (root first) and every
// checked file open, with read sharing only, for as long as it lives, so what was hashed cannot
// change meanwhile. Callers take what they need and drop it at once.
class GameFolder {
 public:
  GameFolder(std::string path, HeldFolder folder, std::vector<os::Handle> files, GameStore store)
      : path_(std::move(path)), folder_(std::move(folder)), files_(std::move(files)), store_(store) {}

  // The path exactly as it was given.
  const std::string& path() const { return path_; }
  GameStore store() const { return store_; }
  const HeldFolder& folder() const { return folder_; }
  // The pinned files in the list's order, then steam_api64.dll for a Steam folder.
  std::span<const os::Handle> files() const { return files_; }

 private:
  std::string path_;
  HeldFolder folder_;
  std::vector<os::Handle> files_;  // declared after folder_: closed before the folders
  GameStore store_;
};

// A drive-letter path with a root (C:\x, C:/x), or the verbatim drive form (\\?\C:\x). UNC and
// device paths, rooted paths without a drive, drive-relative and relative paths fail. Looks at
// the text only.
bool follows_drive_path_rule(std::string_view path);

// The list read from `list`, after its SHA-256 matched `pinned_sha256` and `signature` verified
// under the release key, and with the values this client expects. The result's texts are views
// into `list`.
Result<Policy> check_gta_pin(std::string_view list, std::string_view signature, std::string_view pinned_sha256);

// The open handle of `entry` in `folder` once its type, size and SHA-256 matched. The file is
// opened as itself (a link is not followed) with read sharing only and read through that handle.
Result<os::Handle> check_pinned_file(std::string_view folder, const Policy::Entry& entry);

// Whether the folder holds GTA5.exe (links followed), telling the Enhanced edition apart.
// Reads no contents.
Result<void> check_gta_exe(std::string_view folder);

// The whole check of the folder `path` against the built-in list.
Result<GameFolder> verify_gta_folder(std::string_view path);
bool is_valid_gta_folder(std::string_view path);

// Whether two registered folder texts name the same folder: compared component by component,
// the drive letter without regard to case and every name exactly; '\' and '/', repeated and
// trailing separators and "." components make no difference.
bool same_folder_text(std::string_view a, std::string_view b);

// The game folder registered by Rockstar Games or Steam, when exactly one registered folder
// passes the check. Never fails: a registry or check failure only drops a candidate.
[[nodiscard]] std::optional<std::string> detect_gta_folder();

}  // namespace zumrek
