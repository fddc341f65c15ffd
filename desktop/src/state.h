#pragma once
// The state every command shares: the installation cache, the download counters and the image
// of the launcher this process installed (Installation), and the fixed paths (AppPaths).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/core/release/install_progress.h"
#include "zumrek/core/release/release.h"
#include "zumrek/shell/guarded.h"

namespace zumrek::desktop {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";
inline constexpr std::string_view kRestartInstallerText = "Перезапусти установщик.";

// A value: cloned out of the cache, never shared by reference; the release is shared.
struct InstallState {
  std::string install_dir;
  std::shared_ptr<const Release> release;  // none when the last context had no verified release
};

struct Installation {
  explicit Installation(std::string local_data_dir) : local_data_dir(std::move(local_data_dir)) {}

  const std::string local_data_dir;  // the local application-data known folder itself
  shell::Guarded<std::optional<InstallState>> install_state;
  InstallProgress download_progress;
  shell::Guarded<std::optional<std::vector<std::uint8_t>>> expected_image;
};

struct AppPaths {
  std::string settings_file;
  std::string launcher_config;
  std::string client_rc_dir;
  bool operator==(const AppPaths&) const = default;
};

// The application's own folder under the local application-data folder.
std::string app_local_data_dir(std::string_view local_app_data);
// The three paths from the local and roaming application-data folders; no folder is created.
AppPaths make_app_paths(std::string_view local_app_data, std::string_view roaming_app_data);

}  // namespace zumrek::desktop
