#include "xwindow/window/xWindowManager.h"

namespace {

// UI thread only, like everything that reads it.
xWindowManager* g_currentWindowManager = nullptr;

}  // namespace

xWindowManager* currentWindowManager() { return g_currentWindowManager; }

void setCurrentWindowManager(xWindowManager* manager) { g_currentWindowManager = manager; }

xWindowManager::xWindowManager() = default;

xWindowManager::~xWindowManager() {
  if (g_currentWindowManager == this) g_currentWindowManager = nullptr;
}
