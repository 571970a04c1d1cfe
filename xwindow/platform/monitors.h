// Monitors as the backends report them, and the platform-neutral rules the window manager places
// windows and picks pictures by: the DPI scale, the monitor of a rectangle, the primary monitor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xwindow/kernel/xgeometry.h"

namespace xPlatform {

struct Monitor {
  std::string name;  // unique among the monitors (UTF-8)
  xRect rect;        // screen pixels
  xRect workArea;    // the part not taken by panels and task bars
  int dpiX = 96;
  int dpiY = 96;
  bool primary = false;

  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// The toolkit's scale for a monitor's DPI: the mean of both, over 96, snapped down to 1, 1.25,
// 1.5 or 2 (120 -> 1.25, 143 -> 1.25, 144 -> 1.5, 192 and above -> 2; 96 and below -> 1).
float snapDpiScale(int dpiX, int dpiY);

// The monitor that shares the largest area with `rect` (the first of equal ones); none when
// `rect` is empty or lies on no monitor.
std::optional<Monitor> monitorOfRect(const std::vector<Monitor>& monitors, const xRect& rect);

// The monitor flagged primary (the first one flagged), else the one holding the point (0, 0);
// none when neither exists.
std::optional<Monitor> primaryMonitor(const std::vector<Monitor>& monitors);

}  // namespace xPlatform
