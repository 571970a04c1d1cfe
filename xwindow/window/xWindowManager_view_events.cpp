// Delivering events to views: handlers, style, the event filter, the view.
#include <vector>

#include "xwindow/window/xView.h"
#include "xwindow/window/xViewHandler.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xWindowManager.h"

// Offers an event to a view's handlers in list order, then its style, the manager's event filter
// and the view itself, stopping at the first that returns true. The root variant repeats this from
// the topmost ancestor down to the target.
bool xWindowManager::dispatchViewEvent(xView* view, xViewEvent& event) {
  if (view == nullptr) return false;
  for (xViewHandler* handler = view->m_pHandler; handler != nullptr; handler = handler->next()) {
    if (handler->onEvent(view, event)) return true;
  }
  if (view->m_pStyle != nullptr && view->m_pStyle->onEvent(view, event)) return true;
  if (m_pEventFilter != nullptr && m_pEventFilter->onEvent(view, event)) return true;
  return view->onEvent(event);
}

bool xWindowManager::dispatchEventFromRoot(xView* view, xViewEvent& event) {
  std::vector<xView*> chain;
  for (xView* ancestor = view; ancestor != nullptr; ancestor = ancestor->m_pParent) chain.push_back(ancestor);
  // The chain was collected from the target upwards, so it is walked backwards to let the root
  // answer first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (dispatchViewEvent(*it, event)) return true;
  }
  return false;
}
