/*
 * Snaps a DPI pair to one of four scales and picks a monitor from a list, by overlap with a
 * rectangle or as the primary one; results are copies and no state is kept.
 */
#include "xwindow/platform/monitors.h"

#include <cstdint>

namespace xPlatform {

float snapDpiScale(int dpiX, int dpiY) {
  // Summed in double, so large values cannot overflow an int. For 120 and 144 the mean is 132 / 96
  // = 1.375, which snaps down to 1.25.
  const float mean = static_cast<float>((static_cast<double>(dpiX) + dpiY) * 0.5 / 96);
  if (mean < 1.25f) return 1.0f;
  if (mean < 1.5f) return 1.25f;
  if (mean < 2.0f) return 1.5f;
  return 2.0f;
}

std::optional<Monitor> monitorOfRect(const std::vector<Monitor>& monitors, const xRect& rect) {
  if (rect.isEmpty()) return std::nullopt;
  const Monitor* best = nullptr;
  std::int64_t bestArea = 0;
  for (const Monitor& monitor : monitors) {
    const xRect common = monitor.rect.intersected(rect);
    if (common.isEmpty()) continue;
    // In 64 bits: the edges of a far-off rectangle may be further apart than an int holds.
    const std::int64_t area = (static_cast<std::int64_t>(common.right) - common.left) *
                              (static_cast<std::int64_t>(common.bottom) - common.top);
    // Strictly greater, so a later monitor with an equal share does not replace the earlier one.
    if (area > bestArea) {
      best = &monitor;
      bestArea = area;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<Monitor> primaryMonitor(const std::vector<Monitor>& monitors) {
  for (const Monitor& monitor : monitors) {
    if (monitor.primary) return monitor;
  }
  // Reached only when no monitor is flagged.
  for (const Monitor& monitor : monitors) {
    if (monitor.rect.contains({0, 0})) return monitor;
  }
  return std::nullopt;
}

}  // namespace xPlatform
