// The monitor table and the work areas windows are placed in.
#include "xwindow/window/xWindowManager.h"

float xWindowManager::getMonitorScale(const std::string& name) const {
  const auto found = m_monitors.find(name);
  return found == m_monitors.end() ? 0.0f : found->second.scale;
}

xRect xWindowManager::getMonitorWorkArea(const std::string& name) const {
  const auto found = m_monitors.find(name);
  return found == m_monitors.end() ? xRect{} : found->second.workArea;
}

xRect xWindowManager::getWindowWorkArea(const std::string& /*rootViewId*/) const {
  // Only a shown window is on a monitor; a view tree without one falls back as an unknown window.
  return getDesktopWorkArea();
}
