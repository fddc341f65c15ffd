#pragma once
// Monitor queries, in physical desktop pixels.
#include <expected>
#include <optional>
#include <string>

namespace zumrek::shell {

struct PhysicalPoint {
  double x = 0;
  double y = 0;
};

struct MonitorInfo {
  double x = 0;  // physical pixels
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
};

// The pointer's position; none when it cannot be asked.
std::optional<PhysicalPoint> cursor_position();
// The monitor that contains `point`; none when there is none.
std::optional<MonitorInfo> monitor_from_point(PhysicalPoint point);
// The primary monitor, or none when the display names none; an error when there is no display.
[[nodiscard]] std::expected<std::optional<MonitorInfo>, std::string> primary_monitor();

}  // namespace zumrek::shell
