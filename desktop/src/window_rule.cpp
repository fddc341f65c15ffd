/*
 * Turns monitor rectangles into the main window's size and position, all in logical units.
 */
#include "window_rule.h"

#include <algorithm>

namespace zumrek::desktop {

MonitorArea logical_area(const shell::MonitorInfo& monitor) {
  // A scale of zero or less counts as 1, which avoids dividing by zero. At scale 1.5, 3840 x 2160
  // becomes 2560 x 1440.
  const double scale = monitor.scale > 0 ? monitor.scale : 1;
  return MonitorArea{monitor.x / scale, monitor.y / scale, monitor.width / scale, monitor.height / scale};
}

WindowGeometry main_window_geometry(std::optional<MonitorArea> cursor, std::optional<MonitorArea> primary) {
  const MonitorArea area = cursor ? *cursor : primary ? *primary : MonitorArea{0, 0, 1280, 720};
  const auto available = [](double size) {
    const double left = size - kMonitorMargin;
    return left > 1 ? left : 1.0;
  };
  WindowGeometry g;
  const double available_width = available(area.width);
  const double available_height = available(area.height);
  // Lowering the minimum to the available size keeps std::clamp's lower bound from exceeding its
  // upper one, which would be undefined. An area 300 wide leaves 276, so minimum and width are
  // both 276.
  g.min_width = std::min(available_width, kMinimumWidth);
  g.min_height = std::min(available_height, kMinimumHeight);
  g.width = std::clamp(kWantedWidth, g.min_width, available_width);
  g.height = std::clamp(kWantedHeight, g.min_height, available_height);
  // On the default 1280 x 720 area the 556 x 474 window lands at 362, 123.
  g.x = area.x + (area.width - g.width) * 0.5;
  g.y = area.y + (area.height - g.height) * 0.5;
  return g;
}

}  // namespace zumrek::desktop
