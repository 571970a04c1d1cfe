// A view's life, its place in the tree, its handlers and its disabled state.
#include "xwindow/window/xView.h"

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xViewGroup.h"
#include "xwindow/window/xViewHandler.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

xView::xView() {
  if (m_pHostWinMgr != nullptr) m_bOverlap = m_pHostWinMgr->m_bDefaultOverlap;
}

void xView::operator delete(xView* view, std::destroying_delete_t) {
  if (view->m_bDestroying) {
    xLog(xLogWarning, "delete of View:%s refused: its deletion is under way", view->m_strId.c_str());
    return;
  }
  view->m_bDestroying = true;
  if (!view->m_bClosed) view->closeOnDeletion();
  // The allocation starts at the whole object, which need not be where its xView part is.
  void* storage = dynamic_cast<void*>(view);
  view->~xView();
  ::operator delete(storage);
}

xView::~xView() {
  // Not deleted (on the stack, a member of what is not a view being deleted): its derived part is
  // gone already, so its close below runs without its overrides. Nothing is on screen once its
  // manager went (at shutdown it leaves its roots to their owners).
  if (!m_bDestroying && m_bAppear && m_pHostWinMgr != nullptr && isWindowManagerAlive(m_pHostWinMgr)) {
    xLog(xLogError, "~xView[%s] ends on screen without delete: views are made with new", m_strId.c_str());
  }
  m_bDestroying = true;
  // A walk of the manager that a listener of this view's close left never comes back to it.
  xViewWatch::forget(this);
  if ((m_asyncListType & xInRedrawList) != 0) xLog(xLogWarning, "~xView[%s] is in refrawlist", m_strId.c_str());
  if (!m_bClosed) {
    closeOnDeletion();
  } else if (m_pParent != nullptr) {
    // Closed with an ancestor and deleted before it (by a listener or an owning member).
    m_pParent->popup_child(this);
  }
  m_pLayoutInParent.reset();
  removeAllChildren();
  if (m_asyncListType != 0) xLog(xLogWarning, "~xView[%s] AsyncListType is %d", m_strId.c_str(), m_asyncListType);
  // Nothing the manager or a window keeps may point here once the view is gone.
  if (m_pHostWinMgr != nullptr && isWindowManagerAlive(m_pHostWinMgr)) m_pHostWinMgr->forgetDestroyedView(this);
  delete m_pHandler;
  m_pHandler = nullptr;
}

void xView::closeOnDeletion() {
  if (m_pParent != nullptr) {
    xLog(xLogWarning, "~xView[%s] m_pParent:%p", m_strId.c_str(), static_cast<void*>(m_pParent));
  }
  if (m_pHostWinMgr != nullptr && isWindowManagerAlive(m_pHostWinMgr)) {
    // Its window goes first: deleting the last root does not end the loop as closing it would.
    if (m_pWindow != nullptr && m_pWindow->m_pRootView == this) m_pHostWinMgr->destroyWindowObject(m_pWindow);
    m_pHostWinMgr->closeView(this, false);
    return;
  }
  // Without a manager nothing is on screen: the view only leaves its parent, its subtree marked closed.
  if (m_pParent != nullptr) m_pParent->popup_child(this);
  walkSubtree(this, [](xView* view) {
    view->m_bClosed = true;
    return true;
  });
}

void xView::showValue(const std::string& value) { xLog(xLogWarning, "noop of showValue(%s)", value.c_str()); }

bool xView::addChildView(xView* child) {
  if (child == nullptr) return false;
  if (child->m_pWindow != nullptr && child->m_pWindow->m_pRootView == child) {
    if (m_pHostWinMgr != nullptr) {
      xLog(xLogWarning, "%s addChildView(%s) m_pWindow have value.", m_strId.c_str(), child->m_strId.c_str());
      m_pHostWinMgr->destroyWindowObject(child->m_pWindow);
    } else {
      xLog(xLogError, "%s addChildView(%s) m_pWindow may leak.", m_strId.c_str(), child->m_strId.c_str());
    }
    child->m_pWindow = nullptr;
  }
  if (!push_child(child)) return false;
  child->getLayoutInParent();
  // Listeners told that the child appears may delete it, or this view.
  const xViewWatch watch(child);
  if (!announceChild(child)) return true;
  relayoutContent();
  const float scale = getScale(0);
  if (scale > 0 && m_pHostWinMgr != nullptr && watch.alive() && child->m_pParent == this) {
    m_pHostWinMgr->dispatchScaleChange(child, scale, 0, true);
  }
  return true;
}

bool xView::announceChild(xView* child) {
  if (!isAppeared() || !child->isVisible() || m_pHostWinMgr == nullptr) return true;
  const xViewWatch watch(std::vector<xView*>{this, child});
  m_pHostWinMgr->recursiveViewAppear(child, true);
  if (watch.alive(1) && !child->m_rectLayout.isEmpty()) m_pHostWinMgr->exposeWholeView(child, false);
  return watch.alive(0);
}

void xView::removeAllChildren() {
  while (xView* child = m_pChild) {
    if (!popup_child(child)) break;
    if (!child->m_bClosed) xLog(xLogWarning, "ChildView:%s isn't Closed", child->m_strId.c_str());
    delete child;
  }
}

xView* xView::findViewById(const std::string& id) {
  xView* found = nullptr;
  walkSubtree(this, [&](xView* view) {
    if (found == nullptr && view->m_strId == id) found = view;
    return found == nullptr;
  });
  return found;
}

LayoutParamsInParent* xView::getLayoutInParent() {
  if (m_pParent != nullptr) {
    auto* group = dynamic_cast<xViewGroup*>(m_pParent);
    if (m_pLayoutInParent != nullptr) {
      if (group != nullptr && !group->checkLayout(m_pLayoutInParent.get())) {
        xLog(xLogError, "checkLayout fail in getLayoutInParent");
      }
    } else if (group != nullptr) {
      m_pLayoutInParent = group->createLayoutParams();
      if (m_pLayoutInParent != nullptr) m_pLayoutInParent->m_pOwner = this;
    }
    return m_pLayoutInParent.get();
  }
  if (m_pLayoutInParent != nullptr) {
    if (m_pLayoutInParent->kind() != xRootLayoutParamsKind) {
      xLog(xLogError, "RootLayoutParams::GetLayoutParams fail in getLayoutInParent");
    }
  } else {
    m_pLayoutInParent = std::make_unique<RootLayoutParams>();
    m_pLayoutInParent->m_pOwner = this;
  }
  return m_pLayoutInParent.get();
}

// Never logs "getHostWindow RootView is null, Window:%p": getRootView always answers a view.
xWindowObject* xView::getHostWindow() { return getRootView()->m_pWindow; }

void xView::attachHandler(xViewHandler* handler) {
  if (handler == nullptr || handler->m_pNext != nullptr) return;
  if (handler->m_pOwner != nullptr && handler->m_pOwner != this) return;
  if (m_pHandler == nullptr) {
    m_pHandler = handler;
  } else if (handler->priority() > m_pHandler->priority()) {
    handler->m_pNext = m_pHandler;
    m_pHandler = handler;
  } else {
    xViewHandler* previous = nullptr;
    xViewHandler* current = m_pHandler;
    while (current != nullptr && current->priority() >= handler->priority()) {
      if (current == handler) {
        xLog(xLogWarning, "%s has already had Handler:%p", m_strId.c_str(), static_cast<void*>(handler));
        return;
      }
      previous = current;
      current = current->m_pNext;
    }
    handler->m_pNext = current;
    previous->m_pNext = handler;
  }
  handler->m_pOwner = this;
  handler->onAttach();
}

void xView::setDisable(bool disable) {
  m_bDisable = disable;
  const bool effective = disable || (m_pParent != nullptr && m_pParent->m_bDisabled);
  if (effective == m_bDisabled) return;
  xWindowManager* manager = ownerWinMgr();
  if (manager == nullptr) return;
  manager->recursiveViewDisable(this, effective);
  if (isAppeared()) manager->exposeWholeView(this, false);
}

xView* createPlainView() { return new xView(); }
