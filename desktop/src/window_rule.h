#pragma once
// Where the main window goes and how big it is: a pure function of the monitors.
#include <optional>

#include "zumrek/shell/monitor.h"

namespace zumrek::desktop {

// A monitor's rectangle in logical units (physical pixels divided by its scale factor).
struct MonitorArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const MonitorArea&) const = default;
};

MonitorArea logical_area(const shell::MonitorInfo& monitor);

struct WindowGeometry {
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  double x = 0;
  double y = 0;
  bool operator==(const WindowGeometry&) const = default;
};

inline constexpr double kWantedWidth = 556;
inline constexpr double kWantedHeight = 474;
inline constexpr double kMinimumWidth = 340;
inline constexpr double kMinimumHeight = 360;
inline constexpr double kMonitorMargin = 24;

// Centred on the cursor's monitor, else the primary one, else a 1280 x 720 area at the origin;
// each size limited to the area less 24 per axis (at least 1).
WindowGeometry main_window_geometry(std::optional<MonitorArea> cursor, std::optional<MonitorArea> primary);

}  // namespace zumrek::desktop
