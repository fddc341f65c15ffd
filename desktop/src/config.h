#pragma once
// The compiled-in configuration: identity, page policy, window permissions, embedded files.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zumrek/shell/app_context.h"

namespace zumrek::desktop {

inline constexpr std::string_view kProductName = "ZUMREK Setup";
inline constexpr std::string_view kVersion = "1.0.34";
inline constexpr std::string_view kIdentifier = "net.zumrekmp.launcher";
inline constexpr std::string_view kPackageName = "zumrek-desktop";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainPage = "/index.html";

// The page's policy without script-src, which serving completes with the script hashes.
std::string content_security_policy();
// Exactly the ten framework commands the page of window "main" may call.
std::vector<shell::WindowPermission> window_permissions();

// The page's files and the window icon images, generated at build time.
const shell::AssetTable& page_assets();
const shell::AssetTable& icon_assets();

// Fills the configuration.
shell::AppContext create_app_context();
// The configuration the start-up builds once and hands to the application.
std::shared_ptr<const shell::AppContext> build_app_context();

}  // namespace zumrek::desktop
