/*
 * Checks how the main window's size, minimum size and position are worked out from the monitors.
 * Each case gives the monitors in physical pixels; area_of turns them into logical areas, and
 * main_window_geometry takes the cursor's area first, then the primary's, then a fixed one. The
 * division by the scale has a test of its own, so a failure there can be told from one in the
 * rule.
 */
#include "window_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zumrek::desktop {
namespace {

struct Case {
  std::string name;
  std::optional<shell::MonitorInfo> cursor;  // physical pixels and scale
  std::optional<shell::MonitorInfo> primary;
  WindowGeometry want;
};

// Passes a missing monitor on as a missing area, which leaves the fallback to
// main_window_geometry.
std::optional<MonitorArea> area_of(const std::optional<shell::MonitorInfo>& monitor) {
  if (!monitor) return std::nullopt;
  return logical_area(*monitor);
}

TEST(WindowRule, SizeAndPositionFollowTheChosenMonitor) {
  const shell::MonitorInfo primary{0, 0, 1920, 1080, 1};
  // The wanted values are width, height, minimum width, minimum height, x and y. For 500x400 at
  // 100,50 the size is 500-24=476 by 400-24=376, and centring gives x=100+(500-476)/2=112 and
  // y=50+(400-376)/2=62.
  const Case cases[] = {
      {"800x600 at the origin", shell::MonitorInfo{0, 0, 800, 600, 1}, primary, {556, 474, 340, 360, 122, 63}},
      {"500x400 logical: the area less 24, at +12,+12",
       shell::MonitorInfo{100, 50, 500, 400, 1},
       primary,
       {476, 376, 340, 360, 112, 62}},
      {"500x400 logical at scale 2",
       shell::MonitorInfo{200, 100, 1000, 800, 2},
       primary,
       {476, 376, 340, 360, 112, 62}},
      {"20x20: everything 1x1", shell::MonitorInfo{0, 0, 20, 20, 1}, primary, {1, 1, 1, 1, 9.5, 9.5}},
      {"24 wide: available never below 1", shell::MonitorInfo{0, 0, 24, 26, 1}, primary, {1, 2, 1, 2, 11.5, 12}},
      {"a monitor at negative coordinates under the cursor wins over the primary",
       shell::MonitorInfo{-1920, -200, 1920, 1080, 1},
       primary,
       {556, 474, 340, 360, -1238, 103}},
      {"scale 1.2: 960x720 physical is 800x600 logical",
       shell::MonitorInfo{0, 0, 960, 720, 1.2},
       primary,
       {556, 474, 340, 360, 122, 63}},
      {"no cursor monitor: the primary one",
       std::nullopt,
       shell::MonitorInfo{0, 0, 1920, 1080, 1},
       {556, 474, 340, 360, 682, 303}},
      {"no monitor at all: 1280x720 at the origin", std::nullopt, std::nullopt, {556, 474, 340, 360, 362, 123}},
      {"only the minimum width limited",
       shell::MonitorInfo{0, 0, 300, 1000, 1},
       std::nullopt,
       {276, 474, 276, 360, 12, 263}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(main_window_geometry(area_of(c.cursor), area_of(c.primary)), c.want) << c.name;
  }
}

TEST(WindowRule, LogicalAreaDividesEveryValueByTheScale) {
  // The position is divided like the size: -1536/1.5=-1024 and 2880/1.5=1920.
  EXPECT_EQ(logical_area({-1536, 240, 2880, 1620, 1.5}), (MonitorArea{-1024, 160, 1920, 1080}));
  // A monitor that reports no scale counts as scale 1 rather than dividing by zero.
  EXPECT_EQ(logical_area({10, 20, 30, 40, 0}), (MonitorArea{10, 20, 30, 40}));
}

}  // namespace
}  // namespace zumrek::desktop
