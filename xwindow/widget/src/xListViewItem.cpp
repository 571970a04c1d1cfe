/*
 * Keeps the state of one list row and passes changes on: data index, focus and hover to the list,
 * focus and clicks to the item action. Focus given by code goes through setFocusNotify, which
 * calls setFocused and then act; Enter and the mouse arrive in the event handlers and end in act
 * with kClick. A mouse click needs hover, then a press, then a release on the row, and leaving the
 * row in between cancels it.
 */
#include "xwindow/widget/src/xListViewItem.h"

#include <cstdio>

#include "xwindow/platform/virtual_keys.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xWindowObject.h"
#include "xwindow/window/xWindowManager.h"

xListViewItem::xListViewItem(int typeTag) : m_nTypeTag(typeTag) {
  m_bClickable = true;
  m_bMouseAcceptable = true;
  m_bMouseTrackable = true;
  m_bMouseTrackScreenArea = true;
}

void xListViewItem::recycle() {
  // The list and action are cut off before the hook runs, so nothing that happens to the view
  // afterwards is reported to them through act.
  setListView(nullptr);
  m_pAction = nullptr;
  if (xListItemRecycleHook hook = listItemRecycleHook()) {
    hook(this);
  } else {
    close();
  }
}

int xListViewItem::dropData() {
  int old = m_nDataIndex;
  bool wasFocused = m_bFocused;
  // The state is reset before the list is told, so its callbacks already see index -1 and no
  // focus; the saved values decide whether there is anything to report.
  m_nDataIndex = -1;
  m_bFocused = false;
  if (m_pListView != nullptr) {
    if (old != -1) m_pListView->onItemDataChanged(this);
    if (wasFocused) m_pListView->onItemFocusChanged(this, true);
  }
  return old;
}

void xListViewItem::setDataIndex(int index) {
  m_nDataIndex = index;
  char id[32];
  std::snprintf(id, sizeof id, "Item_%d", index);
  m_strId = id;
  if (m_pListView != nullptr) m_pListView->onItemDataChanged(this);
}

bool xListViewItem::isActive() { return isFocusWithin(); }

// Besides marking the row, moves the window focus to it, but only if that focus already lies
// within the list or the window's stored focus view is the list or inside it. A focus held
// elsewhere in the window is not pulled over.
void xListViewItem::setFocused(bool focused) {
  bool changed = m_bFocused != focused;
  m_bFocused = focused;
  xListView* list = m_pListView;
  if (list == nullptr) return;
  if (changed) list->redrawItemFocusArea(this);
  if (!focused || m_pHostWinMgr == nullptr) return;
  if (list->isFocusWithin()) {
    // A listener told that it appears may have ended it: then it takes no focus.
    if (!isAppeared() && !m_pHostWinMgr->show_helper(this, 0)) return;
    if (!isFocusWithin()) {
      moveFocus(1);
      // moveFocus may not land on the row, so the event is sent only once the focus is really
      // there.
      if (isFocusWithin()) {
        xViewEvent event(xEventFocusIn);
        m_pHostWinMgr->dispatchViewEvent(this, event);
      }
    }
    return;
  }
  xView* root = list->getRootView();
  xWindowObject* window = root != nullptr ? root->m_pWindow : nullptr;
  if (root == nullptr || !root->isAppeared() || window == nullptr) return;
  xView* windowFocus = window->m_pFocusView;
  if (windowFocus != nullptr && windowFocus != this && isSelfOrAncestor(list, windowFocus)) {
    m_pHostWinMgr->setFocus_helper(this);
  }
}

void xListViewItem::setFocusNotify(bool focused, int type) {
  bool old = m_bFocused;
  setFocused(focused);
  // Reads the member again rather than the argument, because setFocused is virtual and can run
  // focus callbacks.
  if (!m_bFocused) return;
  if (m_pListView != nullptr) m_pListView->onItemFocusChanged(this, old);
  act(type);
}

void xListViewItem::act(int type) {
  if (m_pAction != nullptr && m_pListView != nullptr && isVisible()) m_pAction->onItemAction(m_pListView, this, type);
}

void xListViewItem::setHovered(bool hovered, bool tellList) {
  if (m_bHovered == hovered) return;
  m_bHovered = hovered;
  if (tellList && m_pListView != nullptr) m_pListView->onItemHoverChanged(this, hovered);
  onHoverChanged(m_nDataIndex, hovered);
}

bool xListViewItem::onKeyDown(int keyCode) {
  if (keyCode != xPlatform::VK_RETURN || !m_bFocused) return false;
  act(IListViewItemAction::kClick);
  return true;
}

bool xListViewItem::onMouseEnter(xMouseEvent&) {
  // Without hover onMouseDown refuses the press, so a disabled row that the pointer enters is not
  // clickable either.
  if (m_bDisabled) return false;
  setHovered(true, true);
  return true;
}

bool xListViewItem::onMouseLeave(xMouseEvent&) {
  setHovered(false, true);
  m_bPressed = false;
  invalidate();
  return true;
}

bool xListViewItem::onMouseDown(xMouseEvent& event) {
  if (event.buttons != 1 || !m_bHovered) return false;
  m_bPressed = true;
  return true;
}

bool xListViewItem::onMouseUp(xMouseEvent&) {
  if (!m_bPressed) return false;
  m_bPressed = false;
  xListView* list = m_pListView;
  if (list != nullptr && list->style() != nullptr && list->style()->m_nFocusType != 0 && list->focusedItem() != this) {
    // The list is asked to move its focus before the click is reported to the action.
    list->setFocusedData(m_nDataIndex);
  }
  act(IListViewItemAction::kClick);
  return true;
}

bool xListViewItem::onFocusChanged(bool focused) {
  if (focused) act(IListViewItemAction::kWindowFocus);
  if (m_pListView != nullptr) m_pListView->redrawItemFocusArea(this);
  return false;
}

bool xListViewItem::paintBackground(xPainter& painter) {
  xListViewStyle* style = m_pListView != nullptr ? m_pListView->style() : nullptr;
  // Once an item style is named, the frame's own background is no longer used, even if that style
  // cannot be created.
  if (style == nullptr || style->m_strItemStyle.empty()) return xFrameLayout::paintBackground(painter);
  xStyle* itemStyle = style->itemStyle();
  return itemStyle != nullptr && itemStyle->onPaintBackground(this, painter);
}
