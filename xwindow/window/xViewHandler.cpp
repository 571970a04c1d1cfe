#include "xwindow/window/xViewHandler.h"

xViewHandler::~xViewHandler() {
  // The chain is deleted here, one handler after the other, so a long chain does not recurse.
  xViewHandler* rest = m_pNext;
  m_pNext = nullptr;
  while (rest != nullptr) {
    xViewHandler* after = rest->m_pNext;
    rest->m_pNext = nullptr;
    delete rest;
    rest = after;
  }
}
