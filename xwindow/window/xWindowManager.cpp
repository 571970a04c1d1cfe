#include "xwindow/window/xWindowManager.h"

xWindowManager::xWindowManager() = default;

xWindowManager::~xWindowManager() = default;
