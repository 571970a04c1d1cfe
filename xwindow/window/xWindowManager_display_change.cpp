// A display change: monitors moved, resized, rescaled or removed, and the windows follow them.
#include <cmath>
#include <cstdint>
#include <limits>

#include <vector>

#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/display_change.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowObject.h"

namespace {

// The transform or offset that takes monitor rectangle `from` to `to`, into `change`.
void recordGeometry(const xRect& from, const xRect& to, xMonitorChange& change) {
  const bool allSized = from.width() >= 1 && from.height() >= 1 && to.width() >= 1 && to.height() >= 1;
  if (allSized && !from.sameSize(to)) {
    change.transformed = true;
    change.sx = static_cast<double>(to.width()) / from.width();
    change.sy = static_cast<double>(to.height()) / from.height();
    change.ox = to.left - change.sx * from.left;
    change.oy = to.top - change.sy * from.top;
  } else if (from.left != to.left || from.top != to.top) {
    change.moved = true;
    change.offset = {to.left - from.left, to.top - from.top};
  }
}

// A coordinate computed in double, truncated towards zero and kept in the int range.
std::int32_t truncated(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  if (value <= kMin) return std::numeric_limits<std::int32_t>::min();
  if (value >= kMax) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// One axis of pushIntoArea: the shift that brings [start, end) into [areaStart, areaEnd).
std::int32_t pushShift(std::int32_t start, std::int32_t end, std::int32_t areaStart, std::int32_t areaEnd) {
  if (start < areaStart) return areaStart - start;
  if (end > areaEnd) return areaEnd - end;
  return 0;
}

}  // namespace

std::map<std::string, xMonitorChange> compareMonitorTables(const xMonitorTable& oldTable,
                                                           const xMonitorTable& newTable) {
  std::map<std::string, xMonitorChange> changes;
  std::string primary;
  const bool hasPrimary = xWindowManager::primaryMonitorOf(newTable, primary);
  for (const auto& [name, before] : oldTable) {
    if (name.empty()) continue;
    xMonitorChange change;
    const auto after = newTable.find(name);
    if (after != newTable.end()) {
      change.target = name;
      if (std::fabs(after->second.scale - before.scale) > xScaleEpsilon) {
        change.scaleChanged = true;
        change.newScale = after->second.scale;
        change.oldScale = before.scale;
      }
      recordGeometry(before.monitorRect, after->second.monitorRect, change);
    } else {
      // Nowhere to go without a primary monitor: the windows stay until monitors come back.
      if (!hasPrimary) continue;
      change.target = primary;
      change.removed = true;
      recordGeometry(before.monitorRect, newTable.at(primary).monitorRect, change);
    }
    if (change.changesAnything() || change.removed) changes[name] = change;
  }
  return changes;
}

xRect moveByMonitorChange(const xRect& rect, const xMonitorChange& change) {
  xRect moved = rect;
  if (change.transformed) {
    const std::int32_t left = truncated(rect.left * change.sx + change.ox);
    const std::int32_t top = truncated(rect.top * change.sy + change.oy);
    moved.setXYWH(left, top, rect.width(), rect.height());
  } else if (change.moved) {
    moved.offsetByPoint(change.offset);
  }
  return moved;
}

xRect pushIntoArea(const xRect& rect, const xRect& area) {
  if (area.isEmpty()) return rect;
  return rect.offsetBy(pushShift(rect.left, rect.right, area.left, area.right),
                       pushShift(rect.top, rect.bottom, area.top, area.bottom));
}

// ---- The windows ----

void xWindowManager::setViewScale(xView* root, float newScale, float oldScale, bool relayout) {
  RootLayoutParams* params = root != nullptr ? toRootLayoutParams(root->m_pLayoutInParent.get()) : nullptr;
  if (params == nullptr) return;
  if (root->m_pWindow != nullptr) root->m_pWindow->m_scale = newScale;
  // The window keeps its position through the change.
  const bool holdPos = params->m_bHoldPos;
  params->m_bHoldPos = true;
  dispatchScaleChange(root, newScale, oldScale, true);
  if (relayout && root->m_pWindow != nullptr) RelayoutRootView(root, false);
  params->m_bHoldPos = holdPos;
}

void xWindowManager::onDisplayChanged(xView* root) {
  refreshWorkArea();
  if (root == nullptr || root->m_pWindow == nullptr || m_monitors.empty()) return;
  const xMonitorTable before = m_monitors;
  refreshMonitors();
  if (m_monitors.empty()) {
    // No monitor left: nothing to move the windows to. They keep their scale, and the next change
    // is compared with the monitors they are on.
    m_monitors = before;
    m_signalDisplayChanged.emit();
    return;
  }
  const std::map<std::string, xMonitorChange> changes = compareMonitorTables(before, m_monitors);
  if (!changes.empty()) {
    // A snapshot: moving and rescaling run handlers that may change the map.
    std::vector<std::uintptr_t> handles;
    handles.reserve(m_windowMap.size());
    for (const auto& [handle, window] : m_windowMap) handles.push_back(handle);
    for (const std::uintptr_t handle : handles) {
      xWindowObject* window = findWindow(handle);
      if (window != nullptr) adaptToDisplayChange(window, changes);
    }
  }
  m_signalDisplayChanged.emit();
}

void xWindowManager::adaptToDisplayChange(xWindowObject* window, const std::map<std::string, xMonitorChange>& changes) {
  xView* root = window->m_pRootView;
  if (root == nullptr || window->getState() == xStateMinimized) return;
  RootLayoutParams* params = toRootLayoutParams(root->m_pLayoutInParent.get());
  if (params == nullptr) return;
  const auto found = changes.find(params->m_strMonitorName);
  if (found == changes.end()) return;
  const xMonitorChange& change = found->second;
  if (change.scaleChanged) setViewScale(root, change.newScale, change.oldScale, true);
  // A follower moves with its master.
  if ((window->m_followerBits & xFollowsMaster) != 0 && window->parentHandle() != 0) return;
  if (!change.movesWindows() && !change.scaleChanged) return;
  const xRect moved = moveByMonitorChange(window->m_rectWindow, change);
  const xRect placed = pushIntoArea(moved, getMonitorWorkArea(change.target));
  if (placed != window->m_rectWindow) window->setWindowRect(placed);
}
