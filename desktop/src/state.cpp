/*
 * Derives the application's fixed paths by joining names onto the two known folders.
 */
#include "state.h"

#include "config.h"
#include "zumrek/os/path.h"

namespace zumrek::desktop {

std::string app_local_data_dir(std::string_view local_app_data) { return os::path_join(local_app_data, kIdentifier); }

AppPaths make_app_paths(std::string_view local_app_data, std::string_view roaming_app_data) {
  const std::string app_dir = app_local_data_dir(local_app_data);
  AppPaths paths;
  paths.settings_file = os::path_join(app_dir, "settings.json");
  // Only this path lies under the roaming folder. The other two share app_dir, which the uninstall
  // finds again as their parent.
  paths.launcher_config = os::path_join(os::path_join(roaming_app_data, "zumrek-launcher"), "config.json");
  paths.client_rc_dir = os::path_join(app_dir, "client-rc");
  return paths;
}

}  // namespace zumrek::desktop
