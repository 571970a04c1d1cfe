// Windows of root views: made, attached, ordered by layer, activated, destroyed; views shown,
// hidden, closed and deleted.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewGroup.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

constexpr int kQuitMessage = 2;

RootLayoutParams* rootParamsOf(xView* view) { return toRootLayoutParams(view->m_pLayoutInParent.get()); }

// True while `root` has the window of that serial. A window taken meanwhile is freed at once
// outside a native event, and a new one may get its address: only the serial tells them apart.
bool hasWindow(const xView* root, std::uint64_t serial) {
  return root->m_pWindow != nullptr && root->m_pWindow->m_serial == serial;
}

// Gives `view` and the visible views below it whose state differs the new appeared state, and
// lists them children first, in the order they are told.
void markAppear(xView* view, bool appear, std::vector<xView*>& told) {
  view->m_bAppear = appear;
  for (xView* child = view->m_pChild; child != nullptr; child = child->m_pNextSibling) {
    if (child->isVisible() && child->m_bAppear != appear) markAppear(child, appear, told);
  }
  told.push_back(view);
}

// Marks the subtree below a closed `view` closed and lists it children first, in the order it is
// told. A descendant closed already is being told by its own close, its subtree with it.
void markClosed(xView* view, std::vector<xView*>& told) {
  for (xView* child = view->m_pChild; child != nullptr; child = child->m_pNextSibling) {
    if (child->m_bClosed) continue;
    child->m_bClosed = true;
    markClosed(child, told);
  }
  told.push_back(view);
}

}  // namespace

xWindowObject* xWindowManager::createWindow(xView* root, int layer, unsigned flags, std::uintptr_t parent,
                                            xView* master) {
  if (root == nullptr || root->m_bClosed) {
    xLog(xLogError, "createWindow %p fail.", static_cast<void*>(root));
    return nullptr;
  }
  if (root->m_pWindow != nullptr) return root->m_pWindow;
  RootLayoutParams* params = rootParamsOf(root);
  if (params == nullptr) {
    xLog(xLogError, "RootLayoutParams is NULL,View:%s", root->m_strId.c_str());
    return nullptr;
  }
  auto window = std::make_unique<xWindowObject>(this, root);
  unsigned windowFlags = window->flags() | flags;
  if (!params->m_strDragableId.empty() && params->m_strDragableId == root->m_strId) windowFlags |= 0x10;
  window->setFlags(windowFlags);
  window->m_bActivable = !root->m_bDisabled && params->m_bActivable;
  if (!window->createNativeWindow(parent)) return nullptr;
  xWindowObject* made = window.release();
  return attachWindow(root, made, layer, master) ? made : nullptr;
}

bool xWindowManager::attachWindow(xView* root, xWindowObject* window, int layer, xView* master) {
  // A window the manager holds already serves its own root, which keeps it: taken here, it would
  // leave that root pointing at a window freed with this one.
  const bool anothersWindow = window != nullptr && (root == nullptr || window != root->m_pWindow) &&
                              findWindow(window->getHandle()) == window;
  if (anothersWindow) {
    xLog(xLogError, "attachWindow %p: the window serves another root.", static_cast<void*>(root));
    return false;
  }
  if (root == nullptr || window == nullptr || root->m_bClosed) {
    xLog(xLogError, "attachWindow %p fail.", static_cast<void*>(root));
    destroyWindowObject(window);
    return false;
  }
  RootLayoutParams* params = rootParamsOf(root);
  if (params == nullptr) {
    xLog(xLogError, "RootLayoutParams is NULL when attachWindow,View:%s", root->m_strId.c_str());
    destroyWindowObject(window);
    return false;
  }
  // A root has one window: a second would stay in the map with nobody to end it.
  if (root->m_pWindow != nullptr) {
    xLog(xLogError, "attachWindow View:%s has a window already.", root->m_strId.c_str());
    if (window != root->m_pWindow) destroyWindowObject(window);
    return false;
  }
  m_windowMap[window->getHandle()] = window;
  window->m_layer = layer;
  window->m_bActivable = !root->m_bDisabled && params->m_bActivable;
  if (master != nullptr) window->m_state |= xWindowHasMaster;
  window->m_pFocusView = getDefaultFocus(root);
  if (!params->m_strDragableId.empty() && params->m_strDragableId != root->m_strId) {
    window->m_pDragView = root->findViewById(params->m_strDragableId);
  }
  window->m_bOverlap = root->m_bOverlap;
  window->m_pRootView = root;
  root->m_pWindow = window;
  insertByLayer(window);
  // The tree's scale and rectangle handlers run below: one may close the root or take its window
  // away, which then goes with it (at once outside a native event), or hide it (show_helper looks).
  // They must not delete views or close one in a group, except below their own view.
  const xViewWatch watch(root);
  const std::uint64_t serial = window->m_serial;
  auto kept = [&]() { return watch.alive() && !root->m_bClosed && hasWindow(root, serial); };
  const float monitorScale = params->m_strMonitorName.empty() ? 0.0f : getMonitorScale(params->m_strMonitorName);
  if (monitorScale != 0) {
    window->m_scale = monitorScale;
  } else {
    // Without a known monitor the tree got no scale when it was built: whichever monitor is found
    // now is a change, so the views load their pictures and size their fonts before they are shown.
    window->m_scale = 0;
    root->UpdateWindowScreen(xRect{}, true, false);
    if (!kept()) return false;
    if (window->m_scale == 0) window->m_scale = 1.0f;
  }
  RelayoutRootView(root, true);
  return kept();
}

void xWindowManager::insertByLayer(xWindowObject* window) {
  removeFromList(window);
  auto at = std::find_if(m_windowList.begin(), m_windowList.end(),
                         [window](const xWindowObject* other) { return other->m_layer < window->m_layer; });
  m_windowList.insert(at, window);
  window->m_state |= xWindowInList;
}

void xWindowManager::removeFromList(xWindowObject* window) {
  std::erase(m_windowList, window);
  window->m_state &= ~xWindowInList;
}

xWindowObject* xWindowManager::findWindow(std::uintptr_t handle) const {
  const auto found = m_windowMap.find(handle);
  return found == m_windowMap.end() ? nullptr : found->second;
}

void xWindowManager::destroyWindowObject(xWindowObject* window) {
  if (window == nullptr || window->m_bDetached) return;
  if (m_pActiveWindow == window) m_pActiveWindow = nullptr;
  std::erase_if(m_windowMap, [window](const auto& entry) { return entry.second == window; });
  removeFromList(window);
  if (window->m_pRootView != nullptr && window->m_pRootView->m_pWindow == window) {
    window->m_pRootView->m_pWindow = nullptr;
  }
  window->reset();
  window->m_pRootView = nullptr;
  window->m_pFocusView = nullptr;
  window->m_bDetached = true;
  if (m_nHandlerDepth == 0) {
    delete window;
    return;
  }
  // Its native window may be the one whose handler runs now: it goes once every handler returned.
  if (window->native() != nullptr) window->native()->show(xPlatform::ShowCommand::Hide);
  m_detachedWindows.push_back(window);
  PostWindowEvent(9);
}

void xWindowManager::deleteDetachedWindows() {
  if (m_nHandlerDepth != 0) return;
  std::vector<xWindowObject*> windows;
  windows.swap(m_detachedWindows);
  for (xWindowObject* window : windows) delete window;
}

bool xWindowManager::bringWindowToTop_helper(xView* root) {
  xWindowObject* window = root != nullptr ? root->m_pWindow : nullptr;
  if (window == nullptr || !root->isAppeared() || root->m_pParent != nullptr) {
    xLog(xLogError, "bringWindowToTop_helper pWindowObject:%p Parent:%p Appear:%d", static_cast<void*>(window),
         root != nullptr ? static_cast<void*>(root->m_pParent) : nullptr,
         root != nullptr && root->isAppeared() ? 1 : 0);
    return false;
  }
  auto firstOfLayer = std::find_if(m_windowList.begin(), m_windowList.end(),
                                   [window](const xWindowObject* other) { return other->m_layer == window->m_layer; });
  if (firstOfLayer != m_windowList.end() && *firstOfLayer == window) return false;
  removeFromList(window);
  auto at = std::find_if(m_windowList.begin(), m_windowList.end(),
                         [window](const xWindowObject* other) { return other->m_layer <= window->m_layer; });
  m_windowList.insert(at, window);
  window->m_state |= xWindowInList;
  window->reset();
  exposeWholeView(root, true);
  return true;
}

void xWindowManager::setActiveWindow(xWindowObject* window) {
  if (window != nullptr && (!window->m_bActivable || (window->m_state & xWindowVisible) == 0)) {
    xLog(xLogError, "WindowObject activable:%d visible:%d", window->m_bActivable ? 1 : 0,
         (window->m_state & xWindowVisible) != 0 ? 1 : 0);
    return;
  }
  if (window != nullptr) window->m_state &= ~xWindowHasMaster;
  if (window == m_pActiveWindow) return;
  m_pActiveWindow = window;
  PostWindowEvent(4);
}

bool xWindowManager::computeWindowRect(xView* root, xRect& rect) {
  RootLayoutParams* params = rootParamsOf(root);
  return params != nullptr && params->computeWindowRect(this, rect);
}

void xWindowManager::RelayoutRootView(xView* root, bool firstPlacement) {
  if (root == nullptr || root->m_pParent != nullptr || root->m_pWindow == nullptr) {
    xLog(xLogError, "RelayoutRootView(%p) fail.Parent:%p Window:%p", static_cast<void*>(root),
         root != nullptr ? static_cast<void*>(root->m_pParent) : nullptr,
         root != nullptr ? static_cast<void*>(root->m_pWindow) : nullptr);
    return;
  }
  RootLayoutParams* params = rootParamsOf(root);
  if (params == nullptr) {
    xLog(xLogWarning, "RelayoutRootView:%s but LayoutInParent isn't RootLayoutParams.", root->m_strId.c_str());
    return;
  }
  params->RelayoutRootView(firstPlacement);
}

// ---- Showing and hiding ----

bool xWindowManager::settleEndedShow(xView* root) {
  if (!root->isAppeared()) return false;
  if (root->m_pParent != nullptr && root->m_pParent->isAppeared()) return root->getRootView()->m_pWindow != nullptr;
  if (root->m_pParent == nullptr && root->m_pWindow != nullptr) return true;
  recursiveViewAppear(root, false);
  return false;
}

std::optional<bool> xWindowManager::makeWindowToShow(xView* root, int flags) {
  // Visible first, so that a hide by a handler that making the window runs lasts; a window that
  // could not be made leaves the root as it was. Null also when such a handler ended the root or
  // took the window.
  const auto formerVisibility = root->m_visibility;
  root->m_visibility = xVisible;
  const xViewWatch rootWatch(root);
  if (createWindow(root, 20, (flags & xShowActivate) != 0 ? 0u : 1u, 0, nullptr) != nullptr) {
    if (!root->isVisible()) return false;
    return std::nullopt;
  }
  if (!rootWatch.alive()) return false;
  // Such a handler showed the root again or added it to a group (a later one may have ended that):
  // show answers whether it is on screen.
  if (root->isAppeared()) return settleEndedShow(root);
  // Added to a group off screen, it is shown there with the group: that stands too.
  if (root->m_pParent == nullptr && root->isVisible() && root->m_pWindow == nullptr) {
    root->m_visibility = formerVisibility;
  }
  return false;
}

bool xWindowManager::show_helper(xView* view, int flags) {
  if (view == nullptr || view->m_bClosed) {
    xLog(xLogError, "show_helper %p fail.", static_cast<void*>(view));
    return false;
  }
  const bool isRoot = view->m_pParent == nullptr;
  if (isRoot && view->m_pWindow == nullptr) {
    if (const std::optional<bool> answer = makeWindowToShow(view, flags)) return *answer;
  } else if (isRoot && (view->m_pWindow->m_state & xWindowInList) == 0) {
    insertByLayer(view->m_pWindow);
  }
  view->m_visibility = xVisible;
  xWindowObject* const window = isRoot ? view->m_pWindow : nullptr;
  const bool appears = !view->isAppeared() && (isRoot || view->m_pParent->isAppeared());
  if (!appears && window == nullptr) return true;
  // The listeners told that it appears, and the handlers that showing its window runs (raised and
  // activated, it takes the activation from the window whose hovered view then hears the mouse
  // leave), may delete, close or hide it or take its window away (freed at once outside a native
  // event): then nothing is left to show, also for a root that was on screen already.
  const xViewWatch viewWatch(view);
  const std::uint64_t windowSerial = window != nullptr ? window->m_serial : 0;
  auto stillShown = [&]() {
    return viewWatch.alive() && !view->m_bClosed && view->isAppeared() && (!isRoot || hasWindow(view, windowSerial));
  };
  auto showEnded = [&]() { return isRoot && viewWatch.alive() && settleEndedShow(view); };
  if (appears) {
    recursiveViewAppear(view, true);
    if (!stillShown()) return showEnded();
  }
  if (window != nullptr) {
    window->show(flags);
    if (!stillShown()) return showEnded();
  }
  if (!appears) return true;
  const bool exposed = window != nullptr && (flags & xShowToTop) != 0 && bringWindowToTop_helper(view);
  if (window != nullptr && (flags & xShowActivate) != 0 && window->m_bActivable) setActiveWindow(window);
  if (!exposed) exposeWholeView(view, false);
  return true;
}

bool xWindowManager::hideView(xView* view, bool gone) {
  if (view == nullptr) return false;
  if (view->isAppeared()) {
    const xViewWatch watch(view);
    releaseFocusOnViewDisappear(view);
    if (view->m_pParent != nullptr) unexposeView(view);
    recursiveViewAppear(view, false);
    // A listener deleted it: it is off the screen all the same.
    if (!watch.alive()) return true;
    // A listener showed it again, or hid it itself: that show or hide stands.
    if (view->isAppeared()) return false;
    if (!view->isVisible()) return true;
  }
  view->m_visibility = gone ? xGone : xInvisible;
  if (xWindowObject* window = view->m_pWindow) {
    window->show(xShowHide);
    if (view->m_pParent == nullptr) removeFromList(window);
  }
  return true;
}

void xWindowManager::recursiveViewAppear(xView* view, bool appear) {
  if (view == nullptr || (!view->isVisible() && view->m_bAppear)) {
    xLog(xLogError, "recursiveViewAppear(%p %d) fail.visibility:%d m_bAppear:%d", static_cast<void*>(view),
         appear ? 1 : 0, view != nullptr ? view->m_visibility : 0, view != nullptr && view->m_bAppear ? 1 : 0);
    // Hiding goes on: a view left marked on screen would keep its timers, hover and focus.
    if (view == nullptr || appear) return;
  }
  // The subtree takes its new state before anyone is told. A listener may delete any view
  // meanwhile (one told, its parent, its root): a view that went is not told any more. One may
  // also hide, close or show a view of the subtree: each view is told only a state it still has
  // and its listeners were not told yet, so they hear appear and disappear in turn.
  std::vector<xView*> told;
  markAppear(view, appear, told);
  const xViewWatch watch(std::move(told));
  for (std::size_t i = 0; i < watch.size(); ++i) {
    xView* each = watch.at(i);
    if (each == nullptr || each->m_bAppear != appear || each->m_bToldAppear == appear) continue;
    each->m_bToldAppear = appear;
    onViewAppear(each, appear);
  }
}

void xWindowManager::onViewAppear(xView* view, bool appeared) {
  const xViewWatch watch(view);
  view->m_signalAppearChanged.emit(appeared ? 1 : 0);
  if (!appeared && watch.alive()) onViewHidden(view);
}

void xWindowManager::onViewHidden(xView* view) {
  xView* root = view->getRootView();
  xWindowObject* window = root != nullptr ? root->m_pWindow : nullptr;
  if (window == nullptr) return;
  // The window keeps its root and focus view: only the mouse's views go.
  window->xNativeWindow::forgetView(view);
  window->removeView(view);
}

// ---- Closing and deletion ----

void xWindowManager::closeView(xView* view, bool queue) {
  if (view == nullptr || view->m_bClosed) return;
  view->m_bClosed = true;
  // Listeners told below may delete any view, this one included: then nothing more is done to it.
  const xViewWatch watch(view);
  const bool closesAWindow = view->m_pParent == nullptr && view->m_pWindow != nullptr;
  if (xView* parent = view->m_pParent) {
    if (parent->m_bDestroying) {
      // Nothing of a parent being destroyed runs (its derived part may be gone): the view only
      // leaves it, told it disappears. The parent's own close repaints and lays out.
      if (view->isAppeared()) {
        releaseFocusOnViewDisappear(view);
        recursiveViewAppear(view, false);
      } else {
        view->dropFocusFromSubtree();
      }
      if (watch.alive() && view->m_pParent == parent) {
        view->m_pLayoutInParent.reset();
        parent->popup_child(view);
      }
    } else if (auto* group = dynamic_cast<xViewGroup*>(parent)) {
      group->removeChildView(view);
    } else {
      parent->popup_child(view);
    }
  } else {
    if (view->isAppeared()) {
      releaseFocusOnViewDisappear(view);
      recursiveViewAppear(view, false);
    }
    if (watch.alive() && view->m_pWindow != nullptr) {
      destroyWindowObject(view->m_pWindow);
      view->m_pWindow = nullptr;
    }
  }
  if (watch.alive()) recursiveViewClosed(view);
  if (queue && watch.alive()) {
    const bool listed = std::find(m_listDeleteViews.begin(), m_listDeleteViews.end(), view) != m_listDeleteViews.end();
    if (listed || (view->m_asyncListType & xInDeleteList) != 0) {
      xLog(xLogWarning, "View:%s already in delete list, bInDeleteViewList:%d", view->m_strId.c_str(), listed ? 1 : 0);
    }
    if (!listed) {
      m_listDeleteViews.push_back(view);
      view->m_asyncListType |= xInDeleteList;
      if (m_listDeleteViews.size() == 1) PostWindowEvent(9);
    }
  }
  // Closing the last window ends the loop, also when a listener deleted its root meanwhile.
  if (closesAWindow && m_windowMap.empty()) {
    if (xKernel::xThreadLocal* thread = xKernel::currentThread()) thread->postMessage(kQuitMessage, 0);
  }
}

void xWindowManager::recursiveViewClosed(xView* view) {
  if (view == nullptr || !view->m_bClosed) {
    xLog(xLogError, "recursiveViewClosed:%p fail.", static_cast<void*>(view));
    return;
  }
  // The subtree is marked closed before anyone is told. A listener may delete any view meanwhile:
  // a view that went is not told any more.
  std::vector<xView*> told;
  markClosed(view, told);
  const xViewWatch watch(std::move(told));
  for (std::size_t i = 0; i < watch.size(); ++i) {
    if (xView* each = watch.at(i)) onViewClosed(each);
  }
}

void xWindowManager::onViewClosed(xView* view) {
  for (xWindowObject* window : m_windowList) window->forgetView(view);
  if (xWindowObject* window = view->getRootView()->m_pWindow) window->forgetView(view);
  if ((view->m_asyncListType & xInRelayoutList) != 0) {
    std::erase(m_listRelayoutViews, view);
    view->m_asyncListType &= ~xInRelayoutList;
  }
  if (m_pLastActiveRoot == view) m_pLastActiveRoot = nullptr;
  if (m_pFocusView == view) m_pFocusView = nullptr;
  const xViewWatch watch(view);
  view->m_signalClosed.emit(0, view);
  // A view that a listener of its own signal deleted is not announced: the pointer would be freed.
  if (watch.alive()) m_signalViewClosed.emit(0, view);
}

void xWindowManager::deleteClosedViews() {
  deleteDetachedWindows();
  while (!m_listDeleteViews.empty()) {
    xView* view = m_listDeleteViews.back();
    m_listDeleteViews.pop_back();
    if (view == nullptr) {
      xLog(xLogError, "m_listDeleteViews has Empty View");
      continue;
    }
    if (!view->m_bClosed) xLog(xLogError, "View:%s is in m_listDeleteViews but not be closed.", view->m_strId.c_str());
    view->m_asyncListType &= ~xInDeleteList;
    delete view;
  }
}

void xWindowManager::closeAllWindows() {
  while (!m_windowList.empty()) {
    xWindowObject* first = m_windowList.front();
    if (first->m_pRootView != nullptr) first->m_pRootView->close();
    // A root closed before leaves its window first here: out of the list before it goes.
    if (!m_windowList.empty() && m_windowList.front() == first) destroyWindowObject(first);
  }
  // Hidden windows are out of the list but keep their roots, which must close too.
  while (!m_windowMap.empty()) {
    const auto [handle, window] = *m_windowMap.begin();
    if (window->m_pRootView != nullptr) window->m_pRootView->close();
    // Still here when its root was closed before.
    if (xWindowObject* left = findWindow(handle)) destroyWindowObject(left);
  }
}

void xWindowManager::forgetDestroyedView(xView* view) {
  if ((view->m_asyncListType & xInRelayoutList) != 0 || view->m_bBoundRelayout || view->m_bContentRelayout) {
    std::erase(m_listRelayoutViews, view);
  }
  if ((view->m_asyncListType & xInDeleteList) != 0) std::erase(m_listDeleteViews, view);
  if (view->m_pWindow != nullptr && view->m_pWindow->m_pRootView == view) destroyWindowObject(view->m_pWindow);
  auto forgetIn = [view](xWindowObject* window) {
    window->forgetView(view);
    window->removeView(view);
    if (window->m_pRootView == view) window->m_pRootView = nullptr;
  };
  for (const auto& entry : m_windowMap) forgetIn(entry.second);
  for (xWindowObject* window : m_detachedWindows) forgetIn(window);
  view->m_asyncListType = 0;
  if (m_pFocusView == view) m_pFocusView = nullptr;
  if (m_pLastActiveRoot == view) m_pLastActiveRoot = nullptr;
  if (m_pLayoutingView == view) m_pLayoutingView = nullptr;
}
