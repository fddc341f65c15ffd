// Monitors through GDK. GDK gives sizes in its own (integer-scaled) units; the shell speaks
// physical pixels, as the window rule expects.
#include "zumrek/shell/monitor.h"

#include <gdk/gdk.h>

namespace zumrek::shell {
namespace {

int display_scale() {
  GdkWindow* root = gdk_get_default_root_window();
  int scale = root ? gdk_window_get_scale_factor(root) : 1;
  return scale > 0 ? scale : 1;
}

MonitorInfo info_of(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  if (scale < 1) scale = 1;
  return MonitorInfo{static_cast<double>(area.x) * scale, static_cast<double>(area.y) * scale,
                     static_cast<double>(area.width) * scale, static_cast<double>(area.height) * scale,
                     static_cast<double>(scale)};
}

}  // namespace

std::optional<PhysicalPoint> cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = display_scale();
  return PhysicalPoint{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

std::optional<MonitorInfo> monitor_from_point(PhysicalPoint point) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  const int scale = display_scale();
  const int x = static_cast<int>(point.x / scale);
  const int y = static_cast<int>(point.y / scale);
  // GDK answers the nearest monitor; only one that holds the point counts.
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    if (x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height) return info_of(monitor);
  }
  return std::nullopt;
}

std::expected<std::optional<MonitorInfo>, std::string> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected(std::string("no display to ask for the primary monitor"));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::optional<MonitorInfo>();
  return std::optional<MonitorInfo>(info_of(monitor));
}

}  // namespace zumrek::shell
