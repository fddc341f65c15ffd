#pragma once
// Which framework commands a window's page may call.
#include <span>
#include <string>
#include <string_view>

namespace zumrek::shell {

// The framework's own commands, as the page names them.
namespace window_command {
inline constexpr std::string_view kListen = "event.listen";
inline constexpr std::string_view kUnlisten = "event.unlisten";
inline constexpr std::string_view kClose = "window.close";
inline constexpr std::string_view kDragToggleMaximize = "window.drag_toggle_maximize";
inline constexpr std::string_view kIsMaximized = "window.is_maximized";
inline constexpr std::string_view kMinimize = "window.minimize";
inline constexpr std::string_view kShow = "window.show";
inline constexpr std::string_view kStartDragging = "window.start_dragging";
inline constexpr std::string_view kStartResizeDragging = "window.start_resize_dragging";
inline constexpr std::string_view kToggleMaximize = "window.toggle_maximize";
}  // namespace window_command

// A framework command is any request whose name is in one of these namespaces; the rest go to
// the application's command handler.
bool is_framework_command(std::string_view name);

// One allowed command for the windows whose label matches `window` (a glob: `*` matches any
// run of characters), for pages of the application's own origin only.
struct WindowPermission {
  std::string command;
  std::string window;
};

bool label_matches(std::string_view pattern, std::string_view label);

// Whether the page at `uri` is of `origin` ("scheme://host"): the origin followed by a path.
bool is_own_origin(std::string_view uri, std::string_view origin);

// Allowed only when an entry names the command for a matching label and the page is of the
// application's own origin; everything else is refused.
bool is_permitted(std::span<const WindowPermission> permissions, std::string_view command,
                  std::string_view window_label, bool own_origin);

}  // namespace zumrek::shell
