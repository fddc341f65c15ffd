#include "config.h"

namespace zumrek::desktop {

std::string content_security_policy() {
  return "default-src 'self'; connect-src 'self' " + std::string(shell::kIpcScheme) + " " +
         std::string(shell::kIpcOrigin) + "; img-src 'self' " + std::string(shell::kAssetScheme) +
         ": data:; style-src 'self' 'unsafe-inline'; object-src 'none'; frame-src 'none'; base-uri 'none'";
}

std::vector<shell::WindowPermission> window_permissions() {
  namespace wc = shell::window_command;
  const std::string main(kMainWindowLabel);
  std::vector<shell::WindowPermission> out;
  for (std::string_view command :
       {wc::kListen, wc::kUnlisten, wc::kClose, wc::kDragToggleMaximize, wc::kIsMaximized, wc::kMinimize, wc::kShow,
        wc::kStartDragging, wc::kStartResizeDragging, wc::kToggleMaximize}) {
    out.push_back({std::string(command), main});
  }
  return out;
}

shell::AppContext create_app_context() {
  shell::AppContext context;
  context.product_name = std::string(kProductName);
  context.version = std::string(kVersion);
  context.identifier = std::string(kIdentifier);
  context.package_name = std::string(kPackageName);
  context.content_security_policy = content_security_policy();
  context.permissions = window_permissions();
  context.assets = page_assets();
  context.icons = icon_assets();
  return context;
}

std::shared_ptr<const shell::AppContext> build_app_context() {
  return std::make_shared<const shell::AppContext>(create_app_context());
}

}  // namespace zumrek::desktop
