// A window's native events, one neutral handler each: mouse routing, activation, moves and sizes
// with their guard, keys, characters and composition, paint, display change, destruction.
#include <vector>

#include "xwindow/window/CImeInputReceiver.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewEvent.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

using xPlatform::kRectMove;
using xPlatform::kRectSize;

namespace {

constexpr int kProcessKey = 229;  // a key the input method took

}  // namespace

// While any handler runs the manager defers deleting window objects.
class xWindowObject::HandlerScope {
 public:
  // This is a depth count, not a flag, because handlers can nest: one that finishes inside another
  // must not end the deferral for the outer one. m_pManager must be set before any handler runs,
  // as it is dereferenced here untested.
  explicit HandlerScope(xWindowObject& window) : manager_(*window.m_pManager) { ++manager_.m_nHandlerDepth; }
  ~HandlerScope() { --manager_.m_nHandlerDepth; }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  xWindowManager& manager_;
};

// ---- Mouse ----

namespace {

// Depth first, topmost child first, children before the view itself.
xView* hitTestFrom(xView* view, const xPoint& point, bool trackable) {
  // A hidden or disabled view takes its whole subtree out of the search, because this returns
  // before any child is looked at.
  if (view == nullptr || !view->isAppeared() || view->isDisabled()) return nullptr;
  // Children are tried without first asking whether the point lies in this view, so a child that
  // reaches outside its parent can still be found.
  for (xView* child = view->m_pLastChild; child != nullptr; child = child->m_pPrevSibling) {
    if (xView* found = hitTestFrom(child, point, trackable)) return found;
  }
  // Null for an unwanted view lets the caller's loop go on to the siblings beneath it, so such a
  // view does not block them.
  const bool wanted = trackable ? view->m_bMouseTrackable : view->m_bMouseAcceptable;
  return wanted && view->hitTest(point) ? view : nullptr;
}

}  // namespace

xView* xWindowObject::hitTestAcceptable(const xPoint& point) { return hitTestFrom(m_pRootView, point, false); }

xView* xWindowObject::hitTestTrackable(const xPoint& point) { return hitTestFrom(m_pRootView, point, true); }

bool xWindowObject::inputBlocked() const { return m_pManager != nullptr && m_pManager->isInputBlocked(); }

// A view that accepts the mouse wins over dragging. Elsewhere, bit 0x10 of m_flags makes every
// remaining point draggable, and without it only the layout rectangle of m_pDragView counts.
bool xWindowObject::isInDragArea(const xPoint& point) {
  if (hitTestAcceptable(point) != nullptr) return false;
  return (m_flags & 0x10) != 0 || (m_pDragView != nullptr && m_pDragView->getLayoutRect().contains(point));
}

// Climbs from the target to the first view already marked inside, so shared ancestors get no
// second enter event. The collected views are then entered in reverse, outermost first.
void xWindowObject::enterChain(xView* target, const xPoint& point) {
  std::vector<xView*> chain;
  for (xView* view = target; view != nullptr && !view->m_bMouseInside; view = view->m_pParent) {
    if (view->m_bMouseTrackable) chain.push_back(view);
  }
  // Set before the events go out: a handler that leads to leaveChain can then clear it, and
  // nothing here puts the old target back.
  m_pHoverView = target;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    (*it)->m_bMouseInside = true;
    xMouseEvent enter(xEventMouseEnter, 0, 0, point);
    m_pManager->dispatchViewEvent(*it, enter);
  }
}

// Sends leave events from the view up to the root and drops the hover and press that lie on that
// path. A null view skips the walk, but the pressed view and the capture are still dealt with.
void xWindowObject::leaveChain(xView* view, const xPoint& point) {
  for (xView* current = view; current != nullptr; current = current->m_pParent) {
    if (current->m_bMouseInside) {
      // The flag falls before the event is sent, so a nested call from the handler does not send
      // the same leave twice.
      current->m_bMouseInside = false;
      xMouseEvent leave(xEventMouseLeave, 0, 0, point);
      m_pManager->dispatchViewEvent(current, leave);
    }
    if (m_pHoverView == current) m_pHoverView = nullptr;
    if (m_pPressedView == current) m_pPressedView = nullptr;
  }
  // A pressed view off the walked path is told that the mouse left, but it stays pressed and its
  // ancestors are not visited.
  if (m_pPressedView != nullptr && m_pPressedView->m_bMouseInside) {
    m_pPressedView->m_bMouseInside = false;
    xMouseEvent leave(xEventMouseLeave, 0, 0, point);
    m_pManager->dispatchViewEvent(m_pPressedView, leave);
  }
  updateCapture();
}

// Finds the trackable view under the point and turns the change into leave, enter or move events.
// Example: with C inside B inside A, going from C to D, another child of A, makes C and then B
// leave; A is shared and hears nothing, and D enters.
void xWindowObject::updateHover(const xPoint& point) {
  xView* target = nullptr;
  // Only a hovered group narrows the search: a childless view under the point may have been
  // covered since (a waiting view laid over it), which the search from the root finds.
  if (m_pHoverView != nullptr && m_pHoverView->m_pChild != nullptr && m_pHoverView->hitTest(point)) {
    target = hitTestFrom(m_pHoverView, point, true);
  }
  if (target == nullptr) target = hitTestTrackable(point);
  if (target == nullptr) {
    leaveChain(m_pHoverView, point);
    return;
  }
  if (target == m_pHoverView) {
    // Only the point reaches this method, so the move carries 0 for the keys; the captured path in
    // onMouseMove passes the real ones.
    xMouseEvent move(xEventMouseMove, 0, 0, point);
    m_pManager->dispatchViewEvent(target, move);
    return;
  }
  // The old chain leaves up to the first view the new one shares.
  for (xView* view = m_pHoverView; view != nullptr && !isSelfOrAncestor(view, target); view = view->m_pParent) {
    if (view->m_bMouseInside) {
      view->m_bMouseInside = false;
      xMouseEvent leave(xEventMouseLeave, 0, 0, point);
      m_pManager->dispatchViewEvent(view, leave);
    }
  }
  // Going from a child to an ancestor already marked inside enters nothing: the chain is empty and
  // only m_pHoverView changes.
  enterChain(target, point);
}

void xWindowObject::onMouseMove(const xPlatform::MouseInput& input) {
  HandlerScope scope(*this);
  if (m_bDetached || m_pRootView == nullptr || inputBlocked()) return;
  // During capture the hover is frozen: moves go to the hovered view wherever the pointer is, with
  // no hit test.
  if (!m_bCapture) {
    updateHover(input.point);
  } else if (m_pHoverView != nullptr) {
    xMouseEvent move(xEventMouseMove, static_cast<int>(input.keys), 0, input.point);
    m_pManager->dispatchViewEvent(m_pHoverView, move);
  }
}

void xWindowObject::onMouseDown(const xPlatform::MouseInput& input) {
  HandlerScope scope(*this);
  // A press is ignored while another view is still pressed, so m_pPressedView is not replaced
  // before its release.
  if (m_bDetached || m_pRootView == nullptr || m_pPressedView != nullptr || inputBlocked()) return;
  // A system move sends no mouse-down and leaves m_pPressedView null, so a later onMouseUp has
  // nothing to do.
  if (isInDragArea(input.point)) {
    if (m_pNative != nullptr) m_pNative->beginSystemMove();
    return;
  }
  xView* view = hitTestAcceptable(input.point);
  if (view == nullptr) return;
  // Recorded before the dispatch, so that a handler which makes the view leave can clear the press
  // again.
  m_pPressedView = view;
  updateCapture();
  xMouseEvent down(xEventMouseDown, static_cast<int>(input.keys), 0, input.point);
  m_pManager->dispatchViewEvent(view, down);
}

void xWindowObject::onMouseUp(const xPlatform::MouseInput& input) {
  HandlerScope scope(*this);
  // Blocked input is not tested here, unlike in onMouseDown: a press begun before the block must
  // still be released.
  if (m_bDetached || m_pPressedView == nullptr) return;
  xView* view = m_pPressedView;
  // Read before updateCapture, which may change m_bCapture; the code for a release outside the
  // view needs the earlier value.
  const bool hadCapture = m_bCapture;
  m_pPressedView = nullptr;
  updateCapture();
  if (view->hitTest(input.point)) {
    xMouseEvent up(xEventMouseUp, static_cast<int>(input.keys), 0, input.point);
    m_pManager->dispatchViewEvent(view, up);
    return;
  }
  // A release outside the pressed view sends no mouse-up. If the mouse was captured, the hover was
  // frozen meanwhile, so the old chain leaves and the view now under the point is looked up.
  if (!hadCapture) return;
  leaveChain(view, input.point);
  updateHover(input.point);
}

// Offers the double click to the view first and, if it is not handled, treats it as an ordinary
// press. The inner block ends its scope before onMouseDown opens its own. Without an accepting
// view it returns early, so a double click in the drag area starts no system move.
void xWindowObject::onDoubleClick(const xPlatform::MouseInput& input) {
  {
    HandlerScope scope(*this);
    if (m_bDetached || m_pRootView == nullptr || m_pPressedView != nullptr || inputBlocked()) return;
    xView* view = hitTestAcceptable(input.point);
    if (view == nullptr) return;
    xMouseEvent click(xEventMouseDoubleClick, static_cast<int>(input.keys), 0, input.point);
    if (m_pManager->dispatchViewEvent(view, click)) return;
  }
  onMouseDown(input);
}

void xWindowObject::onMouseWheel(const xPlatform::MouseInput& input, int delta) {
  HandlerScope scope(*this);
  if (m_bDetached || m_pRootView == nullptr || inputBlocked()) return;
  // The wheel goes to the accepting view under the pointer, whichever view is hovered or has the
  // focus.
  xView* view = hitTestAcceptable(input.point);
  if (view == nullptr) return;
  xMouseWheelEvent wheel(static_cast<int>(input.keys), delta, input.point);
  m_pManager->dispatchEventFromRoot(view, wheel);
}

void xWindowObject::onMouseLeave() {
  HandlerScope scope(*this);
  if (m_bDetached) return;
  leaveChain(m_pHoverView, {-1, -1});
}

// ---- Keys, characters, composition ----

bool xWindowObject::onKeyDown(const xPlatform::KeyInput& input) {
  HandlerScope scope(*this);
  // The input method's key is reported as unhandled, and this is tested before the block, so it
  // holds for blocked windows too.
  if (m_bDetached || input.virtualKey == kProcessKey) return false;
  // Blocked keys count as handled, which swallows them: a handled key-down produces no characters.
  if (inputBlocked()) return true;
  return m_pManager->onKeyEvent(input.virtualKey, true, input.repeat, input.modifiers);
}

bool xWindowObject::onKeyUp(const xPlatform::KeyInput& input) {
  HandlerScope scope(*this);
  if (m_bDetached || input.virtualKey == kProcessKey) return false;
  if (inputBlocked()) return true;
  return m_pManager->onKeyEvent(input.virtualKey, false, false, input.modifiers);
}

// All character and composition input passes through here, so the tests for detachment, receiver
// and blocking stand in one place. Input that fails them is dropped, not kept for later.
void xWindowObject::toImeReceiver(const xImeInput& input) {
  HandlerScope scope(*this);
  if (!m_bDetached && m_pImeReceiver != nullptr && !inputBlocked()) m_pImeReceiver->receive(input);
}

void xWindowObject::onChar(char16_t unit) {
  xImeInput input;
  input.kind = xImeInput::Char;
  input.unit = unit;
  toImeReceiver(input);
}

void xWindowObject::onImeStartComposition() { toImeReceiver({xImeInput::StartComposition, 0, {}, -1}); }

void xWindowObject::onImeComposition(const std::u16string& text, int caret) {
  toImeReceiver({xImeInput::Composition, 0, text, caret});
}

void xWindowObject::onImeResult(const std::u16string& text) { toImeReceiver({xImeInput::Result, 0, text, -1}); }

void xWindowObject::onImeEndComposition() { toImeReceiver({xImeInput::EndComposition, 0, {}, -1}); }

// ---- Activation ----

void xWindowObject::onActivate(bool active) {
  HandlerScope scope(*this);
  if (m_bDetached) return;
  if (active) {
    // Nothing is done when this root is already the active one, which avoids activating it twice.
    if (m_pRootView != nullptr && m_pRootView != m_pManager->activeRootView()) m_pManager->setActiveWindow(this);
    return;
  }
  // Another window may already have become active; clearing only our own entry keeps that one. The
  // hover and the input method are let go in either case.
  if (m_pManager->activeWindow() == this) m_pManager->setActiveWindow(nullptr);
  leaveChain(m_pHoverView, {-1, -1});
  if (m_pImeReceiver != nullptr) m_pImeReceiver->unbind();
}

// ---- Moves and sizes ----

bool xWindowObject::movePermitted() const {
  // Climbs the parent windows: a permission or a running system move on any of them also lets this
  // window move. The walk ends at a handle the manager does not find.
  for (const xWindowObject* window = this; window != nullptr;
       window = window->m_parentHandle != 0 ? m_pManager->findWindow(window->m_parentHandle) : nullptr) {
    if ((window->m_permission & kRectMove) != 0 || window->m_bInMove) return true;
    // A window recorded as its own parent would otherwise keep this loop going forever.
    if (window->m_parentHandle == window->getHandle()) break;
  }
  return false;
}

bool xWindowObject::sizePermitted() const {
  // The same climb as in movePermitted, but a running system move does not permit a size change.
  for (const xWindowObject* window = this; window != nullptr;
       window = window->m_parentHandle != 0 ? m_pManager->findWindow(window->m_parentHandle) : nullptr) {
    if ((window->m_permission & kRectSize) != 0) return true;
    if (window->m_parentHandle == window->getHandle()) break;
  }
  return false;
}

// Returns which parts of the change may happen. Going from (0, 0) to (10, 0) at an unchanged size
// wants only kRectMove, and gives 0 unless movePermitted agrees.
unsigned xWindowObject::onRectChanging(const xRect& from, const xRect& to) {
  HandlerScope scope(*this);
  const unsigned wanted = (from.topLeft() != to.topLeft() ? kRectMove : 0u) | (from.size() != to.size() ? kRectSize : 0u);
  if (wanted == 0 || m_bDetached) return wanted;
  bool minimized = getState() == xStateMinimized;
  if (!minimized && m_parentHandle != 0) {
    if (const xWindowObject* parent = m_pManager->findWindow(m_parentHandle)) minimized = parent->m_bMinimized;
  }
  // The change that minimizes or restores the window, or follows its parent doing so, passes
  // without permission. m_bMinimized remembers the state, so the next change is checked again.
  if (minimized != m_bMinimized) {
    m_bMinimized = minimized;
    return wanted;
  }
  unsigned allowed = 0;
  if ((wanted & kRectMove) != 0 && movePermitted()) allowed |= kRectMove;
  if ((wanted & kRectSize) != 0 && sizePermitted()) allowed |= kRectSize;
  return allowed;
}

void xWindowObject::onMove(const xPoint& topLeft) {
  HandlerScope scope(*this);
  if (m_bDetached || topLeft == m_rectWindow.topLeft()) return;
  const int dx = topLeft.x - m_rectWindow.left;
  const int dy = topLeft.y - m_rectWindow.top;
  m_rectWindow.offset(dx, dy);
  if (m_pRootView != nullptr) {
    xRect screenRect = m_rectWindow;
    // Once a drag has changed the scale, the screen is chosen with the size saved at that moment,
    // not the size the window has taken since. A negative x means that none is saved.
    if (m_savedSize.x >= 0) screenRect.setSize(m_savedSize);
    const float oldScale = m_scale;
    m_pRootView->UpdateWindowScreen(screenRect, true, true);
    // Only the first scale change of a drag saves the size; later ones find m_savedSize set and
    // skip this.
    if (m_bInMove && m_savedSize.x < 0 && m_scale != oldScale) {
      m_savedSize = m_rectWindow.size();
      reset();
      if (m_pRootView != nullptr && m_pRootView->isAppeared()) m_pManager->exposeWholeView(m_pRootView, true);
    }
  }
  // Followers get the same offset: a window going from (100, 100) to (130, 90) shifts them by 30
  // and -10.
  moveFollowers(dx, dy);
}

void xWindowObject::moveFollowers(int dx, int dy) {
  // The flag keeps a move of this window caused inside the loop from starting a second pass over
  // the followers.
  if ((m_followerBits & xMovesFollowers) == 0 || m_bMovingFollowers || getHandle() == 0) return;
  m_bMovingFollowers = true;
  // A copy is walked, so windows added or removed while a follower moves cannot upset the
  // iteration.
  const std::vector<xWindowObject*> windows = m_pManager->windowList();
  for (xWindowObject* follower : windows) {
    if (follower == this || follower->m_parentHandle != getHandle() || (follower->m_followerBits & xFollowsMaster) == 0) {
      continue;
    }
    if (follower->m_pNative == nullptr) continue;
    const xRect rect = follower->m_pNative->rect().offsetBy(dx, dy);
    const unsigned saved = follower->m_permission;
    // movePermitted reads this bit, so a follower that may not move by itself can move now. The
    // old value is put back right after, which limits the grant to this one call.
    follower->m_permission |= kRectMove;
    follower->m_pNative->setRect(rect);
    follower->m_permission = saved;
  }
  m_bMovingFollowers = false;
}

void xWindowObject::onSize(xPlatform::SizeKind kind, const xPoint& size) {
  HandlerScope scope(*this);
  if (m_bDetached) return;
  // Minimizing only emits the signal; the buffer, the rectangle and the layout keep their last
  // values for the restore.
  if (kind == xPlatform::SizeKind::Minimized) {
    m_signalSize.emit(static_cast<int>(kind));
    return;
  }
  const bool newBuffer = m_pSurface != nullptr && m_pSurface->resize(size.x, size.y);
  if (m_pNative != nullptr) m_rectWindow = m_pNative->rect();
  if (m_pRootView != nullptr && size.x > 0 && size.y > 0) {
    // Layout comes before the repaint below, so the exposed area matches the new bounds. An empty
    // size is not laid out.
    m_pManager->layoutViewInBoundRect(m_pRootView, {0, 0, size.x, size.y});
  }
  // A new buffer starts clear: all of it is painted again.
  if (newBuffer && m_pRootView != nullptr && m_pRootView->isAppeared()) {
    m_pManager->exposeWholeView(m_pRootView, true);
  }
  m_signalSize.emit(static_cast<int>(kind));
}

void xWindowObject::onSystemMoveStart() {
  HandlerScope scope(*this);
  // While this is set, movePermitted allows every move, also of windows below this one, and onMove
  // watches for scale changes.
  m_bInMove = true;
}

void xWindowObject::onSystemMoveEnd() {
  HandlerScope scope(*this);
  m_bInMove = false;
  // Without this, the next drag would choose its screen with the old size and not react to a scale
  // change.
  m_savedSize = {-1, -1};
}

// ---- Paint, display, closing ----

void xWindowObject::onPaint() {
  HandlerScope scope(*this);
  if (m_bDetached || m_pSurface == nullptr || !m_pSurface->hasBackBuffer()) return;
  // The last content, without painting views.
  m_pSurface->beginPaint();
  m_pSurface->present();
  m_pSurface->endPaint();
}

void xWindowObject::onDisplayChange() {
  HandlerScope scope(*this);
  if (m_bDetached || m_pRootView == nullptr) return;
  xView* root = m_pRootView;
  m_pManager->onDisplayChanged(root);
  // The manager's handling may replace or remove the root; the event must not go to a view that is
  // no longer ours.
  if (m_pRootView != root) return;
  xViewEvent event(xEventDisplayChanged);
  m_pManager->dispatchEventFromRoot(root, event);
}

void xWindowObject::onCloseRequest() {
  HandlerScope scope(*this);
  if (m_bDetached || m_pRootView == nullptr || inputBlocked()) return;
  m_pRootView->close();
}

// With a root view, closing it drives the teardown; without one, the manager is asked directly.
// The scope keeps this object from being deleted before the handler returns.
void xWindowObject::onDestroyed() {
  HandlerScope scope(*this);
  if (m_bDetached) return;
  if (m_pRootView != nullptr) {
    m_pRootView->close();
  } else {
    m_pManager->destroyWindowObject(this);
  }
}
