// Activation, focus and keys.
#include <vector>

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewEvent.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

// Keeps track of the active window and of the view that holds the keyboard focus, and tells views
// when either changes. Each window stores its own focus view, while m_pFocusView holds the one
// last announced. A focus request therefore only writes the window's field and posts window event
// 5; applyFocusChange compares the two and sends the focus events. Activation follows the same
// pattern, with m_pLastActiveRoot as the root last announced. Key events go by the active window's
// focus view, not by m_pFocusView.
xView* xWindowManager::activeRootView() const {
  return m_pActiveWindow != nullptr ? m_pActiveWindow->m_pRootView : nullptr;
}

xView* xWindowManager::activeFocusView() const {
  return m_pActiveWindow != nullptr ? m_pActiveWindow->m_pFocusView : nullptr;
}

// Stores the view as the focus of its own window, even when that window is not active. In that
// case it returns true without sending an event, and activeFocusView finds the stored view once
// the window becomes active.
bool xWindowManager::setFocus_helper(xView* view) {
  if (view == nullptr || view->m_bClosed) {
    xLog(xLogError, "setFocus_helper(pView:%s) fail.Reason:null pointer or closed!",
         view != nullptr ? view->m_strId.c_str() : "");
    return false;
  }
  // Any nonzero m_focusable passes here, while findFocusable accepts only the value 1. A view with
  // the value 2 can be focused by a direct call but is not found by the search.
  if (!view->isAppeared() || view->isDisabled() || view->m_focusable == 0) {
    xLog(xLogError, "setFocus_helper(pView:%s) fail.Reason:unfocusble!", view->m_strId.c_str());
    return false;
  }
  xView* root = view->getRootView();
  xWindowObject* window = root != nullptr ? root->m_pWindow : nullptr;
  if (window == nullptr) {
    xLog(xLogError, "setFocus_helper(pView:%s) fail.Reason:root view(%p) or window is null!", view->m_strId.c_str(),
         static_cast<void*>(root));
    return false;
  }
  xView* previous = window->m_pFocusView;
  window->m_pFocusView = view;
  if (window != m_pActiveWindow) return true;
  // With A announced, a request for B followed by one for C sends B its FocusOut here; A gets its
  // own later from applyFocusChange.
  if (previous != nullptr && previous != view && previous != m_pFocusView) {
    xViewEvent out(xEventFocusOut);
    dispatchViewEvent(previous, out);
  }
  PostWindowEvent(5);
  return true;
}

void xWindowManager::releaseFocusOnViewDisappear(xView* view) {
  if (view == nullptr || view->m_pParent == nullptr) return;
  xView* root = view->getRootView();
  if (root == nullptr) {
    xLog(xLogError, "RootView is NULL in releaseFocusOnViewDisappear.");
    return;
  }
  // The drop stands first in the condition, so it also runs for a view in an inactive window; only
  // the event is limited to the active one.
  if (view->dropFocusFromSubtree() && root->m_pWindow != nullptr && root->m_pWindow == m_pActiveWindow) {
    PostWindowEvent(5);
  }
}

// Searches children before the view itself, so the deepest match wins: a focusable panel holding a
// focusable button yields the button. Disabled or invisible children are skipped with their
// subtrees, but the view passed in is not tested for either.
xView* xWindowManager::findFocusable(xView* view, bool forward) {
  if (view == nullptr) return nullptr;
  for (xView* child = forward ? view->m_pChild : view->m_pLastChild; child != nullptr;
       child = forward ? child->m_pNextSibling : child->m_pPrevSibling) {
    if (child->isDisabled() || !child->isVisible()) continue;
    if (xView* found = findFocusable(child, forward)) return found;
  }
  return view->m_focusable == 1 ? view : nullptr;
}

xView* xWindowManager::getDefaultFocus(xView* view) {
  xView* found = findFocusable(view, true);
  // Falls back to the view itself even if it is not focusable, so the result is null only for a
  // null view.
  return found != nullptr ? found : view;
}

void xWindowManager::applyActivationChange() {
  xView* root = activeRootView();
  xView* previous = m_pLastActiveRoot;
  // Updated before the handlers run, so a nested call made by one of them compares against the new
  // root and does not announce the same change twice.
  m_pLastActiveRoot = root;
  if (root != previous) {
    if (previous != nullptr) onWindowActivate(previous, false);
    if (root != nullptr) {
      if (root->isAppeared()) bringWindowToTop_helper(root);
      onWindowActivate(root, true);
    }
  }
  // Posted even when the root is unchanged, because the focus view may differ all the same.
  PostWindowEvent(5);
}

void xWindowManager::onWindowActivate(xView* root, bool active) {
  if (root == nullptr) return;
  xViewEvent_bool event(xEventActivate, active);
  dispatchViewEvent(root, event);
  m_signalActivation.emit(active ? 1 : 0);
  // Comes after the activation event and signal, so a focus set by one of their handlers is kept
  // and only a window still without focus gets a default one.
  if (active && m_pActiveWindow != nullptr && m_pActiveWindow->m_pFocusView == nullptr) root->moveFocus(1);
}

void xWindowManager::applyFocusChange() {
  xView* newFocus = activeFocusView();
  xView* oldFocus = m_pFocusView;
  if (newFocus == oldFocus) return;
  // Set before any event goes out, so a nested call finds no difference and returns at once.
  m_pFocusView = newFocus;
  // The first common ancestor: the walks stop there.
  xView* common = nullptr;
  // If the focus moves from A to B inside the same panel, the panel is the common ancestor: A gets
  // FocusOut, B gets FocusIn, and the panel and its ancestors get FocusMove. Without an old focus
  // there is no common ancestor and no FocusMove.
  for (xView* ancestor = oldFocus; ancestor != nullptr && common == nullptr; ancestor = ancestor->m_pParent) {
    if (isSelfOrAncestor(ancestor, newFocus)) common = ancestor;
  }
  for (xView* view = oldFocus; view != nullptr && view != common; view = view->m_pParent) {
    xViewEvent out(xEventFocusOut);
    dispatchViewEvent(view, out);
  }
  for (xView* view = newFocus; view != nullptr && view != common; view = view->m_pParent) {
    xViewEvent in(xEventFocusIn);
    dispatchViewEvent(view, in);
  }
  for (xView* view = common; view != nullptr; view = view->m_pParent) {
    xViewEvent_FocusMove move(newFocus, oldFocus);
    dispatchViewEvent(view, move);
  }
  if (oldFocus != nullptr) onViewStateChanged(oldFocus, false);
  if (newFocus != nullptr) onViewStateChanged(newFocus, true);
}

void xWindowManager::onViewStateChanged(xView* view, bool focused) {
  // The quiet redraw leaves m_bLayoutChanged alone, so a change of focus does not count as a
  // change of layout.
  if (view->m_bRedrawOnFocus && !view->m_bBoundChainMark && view->isAppeared()) exposeWholeView(view, true);
  m_signalFocusState.emit(focused ? 1 : 0, nullptr, 0, view);
}

bool xWindowManager::dispatchKeyDown(int keyCode) {
  xView* focus = activeFocusView();
  if (focus == nullptr) return false;
  xViewEvent_key event(xEventKeyDown, keyCode, true);
  // The parent chain gets the key first; the focus view sees it only if that leaves the key
  // unhandled.
  bool handled = focus->m_pParent != nullptr && dispatchEventFromRoot(focus->m_pParent, event);
  if (!handled) handled = dispatchViewEvent(focus, event);
  if (handled) return true;
  // The click is a fallback for a key nobody handled. The method still goes on to emit m_signalKey
  // and returns false.
  if (keyCode == 13 && focus->m_bClickable) {
    focus->onClick();
    focus->m_signalClicked.emit(0, nullptr, 0, focus);
  }
  m_signalKey.emit(keyCode, reinterpret_cast<void*>(1), 0, this);
  return false;
}

bool xWindowManager::onKeyEvent(int keyCode, bool down, bool /*repeat*/, unsigned /*modifiers*/) {
  if (down) return dispatchKeyDown(keyCode);
  bool handled = false;
  if (xView* focus = activeFocusView()) {
    xViewEvent_key event(xEventKeyUp, keyCode, false);
    handled = dispatchEventFromRoot(focus, event);
  }
  // Unlike a key press, a release is signalled whether or not it was handled, and even when no
  // view has the focus.
  m_signalKey.emit(keyCode);
  return handled;
}
