// The monitor table and the work areas windows are placed in.
#include <vector>

#include "xwindow/platform/backend.h"
#include "xwindow/platform/monitors.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

// The table as the platform's monitor rules take it.
std::vector<xPlatform::Monitor> platformMonitors(const std::map<std::string, xWindowManager::Monitor>& table) {
  std::vector<xPlatform::Monitor> monitors;
  monitors.reserve(table.size());
  // The map is walked in name order, so the list does not depend on the order in which the backend
  // reported the monitors.
  for (const auto& [name, entry] : table) {
    xPlatform::Monitor monitor;
    monitor.name = name;
    monitor.rect = entry.monitorRect;
    monitor.workArea = entry.workArea;
    monitor.primary = entry.primary;
    monitors.push_back(monitor);
  }
  return monitors;
}

}  // namespace

// Empties the table before asking the backend. Without a backend it stays empty, and the lookups
// by name then return a scale of 0 or an empty rectangle.
void xWindowManager::refreshMonitors() {
  m_monitors.clear();
  xPlatform::Backend* backend = xPlatform::currentBackend();
  if (backend == nullptr) return;
  for (const xPlatform::Monitor& monitor : backend->monitors()) {
    Monitor entry;
    entry.scale = xPlatform::snapDpiScale(monitor.dpiX, monitor.dpiY);
    entry.monitorRect = monitor.rect;
    entry.workArea = monitor.workArea;
    entry.primary = monitor.primary;
    // The name is the key, so a later monitor with the same name replaces the earlier one.
    m_monitors[monitor.name] = entry;
  }
}

void xWindowManager::refreshWorkArea() {
  xPlatform::Backend* backend = xPlatform::currentBackend();
  // Without a backend the work area known so far is kept.
  if (backend != nullptr) setWorkArea(backend->desktopWorkArea());
}

xRect xWindowManager::getDesktopWorkArea() const {
  // The work area is fetched on first use and cached. Without a backend the flag stays false, so a
  // later call tries again instead of keeping the default for good.
  if (!m_bWorkAreaKnown) {
    xPlatform::Backend* backend = xPlatform::currentBackend();
    if (backend == nullptr) return m_rectDesktopWorkArea;
    m_rectDesktopWorkArea = backend->desktopWorkArea();
    m_bWorkAreaKnown = true;
  }
  return m_rectDesktopWorkArea;
}

// Returns 0 for an unknown monitor, so a caller must check the result before it scales or divides
// by it.
float xWindowManager::getMonitorScale(const std::string& name) const {
  const auto found = m_monitors.find(name);
  return found == m_monitors.end() ? 0.0f : found->second.scale;
}

xRect xWindowManager::getMonitorWorkArea(const std::string& name) const {
  const auto found = m_monitors.find(name);
  return found == m_monitors.end() ? xRect{} : found->second.workArea;
}

// Writes name only on success; on failure the caller's string keeps its old content.
bool xWindowManager::getMonitorNameOfRect(const xRect& rect, std::string& name) const {
  const auto found = xPlatform::monitorOfRect(platformMonitors(m_monitors), rect);
  if (!found) return false;
  name = found->name;
  return true;
}

bool xWindowManager::getPrimaryMonitorName(std::string& name) const { return primaryMonitorOf(m_monitors, name); }

// Takes the table as an argument, so it also works on one that is not, or not yet, stored in
// m_monitors.
bool xWindowManager::primaryMonitorOf(const std::map<std::string, Monitor>& table, std::string& name) {
  const auto found = xPlatform::primaryMonitor(platformMonitors(table));
  if (!found) return false;
  name = found->name;
  return true;
}

// Searches the windows one by one and skips those without a root view. If two roots share an id,
// the first in map order is returned.
xWindowObject* xWindowManager::findWindowOfRoot(const std::string& rootViewId) const {
  for (const auto& [handle, window] : m_windowMap) {
    if (window->m_pRootView != nullptr && window->m_pRootView->m_strId == rootViewId) return window;
  }
  return nullptr;
}

bool xWindowManager::getMonitorNameOfWindow(const std::string& rootViewId, std::string& name) const {
  const xWindowObject* window = findWindowOfRoot(rootViewId);
  // Goes by the rectangle stored in the window object and does not ask the platform where the
  // window is.
  return window != nullptr && getMonitorNameOfRect(window->m_rectWindow, name);
}

// Falls back to the desktop work area when there is no such window or when no monitor is found for
// its rectangle.
xRect xWindowManager::getWindowWorkArea(const std::string& rootViewId) const {
  std::string name;
  if (getMonitorNameOfWindow(rootViewId, name)) return getMonitorWorkArea(name);
  return getDesktopWorkArea();
}
