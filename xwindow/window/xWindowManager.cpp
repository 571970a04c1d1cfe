/*
 * Tracks the process's current window manager and the set of living ones. A manager enters the set
 * on construction; its destructor unlinks and deletes the windows before it leaves the set and
 * clears the current pointer.
 */
#include "xwindow/window/xWindowManager.h"

#include <unordered_set>

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowObject.h"

namespace {

// UI thread only, like everything that reads it.
xWindowManager* g_currentWindowManager = nullptr;
std::unordered_set<const xWindowManager*> g_aliveManagers;

}  // namespace

xWindowManager* currentWindowManager() { return g_currentWindowManager; }

void setCurrentWindowManager(xWindowManager* manager) { g_currentWindowManager = manager; }

// Compares addresses without touching the object, so a pointer to a destroyed manager may be asked
// about; null gives false.
bool isWindowManagerAlive(const xWindowManager* manager) { return g_aliveManagers.count(manager) != 0; }

xWindowManager::xWindowManager() { g_aliveManagers.insert(this); }

xWindowManager::~xWindowManager() {
  if (!m_listDeleteViews.empty()) {
    xLog(xLogWarning, "m_listDeleteViews size:%d", static_cast<int>(m_listDeleteViews.size()));
  }
  // Windows still open have no manager after this; their views stay with their owners.
  for (const auto& entry : m_windowMap) {
    xWindowObject* window = entry.second;
    // Both directions of the link are cut for every window before the first one is deleted below.
    if (window->m_pRootView != nullptr) window->m_pRootView->m_pWindow = nullptr;
    window->m_pRootView = nullptr;
    window->m_bDetached = true;
  }
  for (const auto& entry : m_windowMap) delete entry.second;
  m_windowMap.clear();
  for (xWindowObject* window : m_detachedWindows) delete window;
  m_detachedWindows.clear();
  g_aliveManagers.erase(this);
  if (g_currentWindowManager == this) g_currentWindowManager = nullptr;
}
