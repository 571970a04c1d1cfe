/*
 * Ties an adapter to a single list and remembers that list's top index, scroll position, data
 * count and focused row, so that a reload can return to them. bind clears and detaches the earlier
 * list before it stores the new one, and detach is the common way out for unbind, unbindListView
 * and the destructor. refresh reloads the list from the remembered values and then reads back what
 * the list really settled on. The recycle hook lets the application decide what becomes of dropped
 * item views.
 */
#include "xwindow/widget/src/xListViewAdapter.h"

#include <algorithm>

#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xListViewItem.h"

namespace {
xListItemRecycleHook g_recycleHook = nullptr;
}  // namespace

void setListItemRecycleHook(xListItemRecycleHook hook) { g_recycleHook = hook; }
xListItemRecycleHook listItemRecycleHook() { return g_recycleHook; }

xViewRecycler& xViewRecycler::instance() {
  static xViewRecycler recycler;
  return recycler;
}

bool xViewRecycler::release(xListViewItem* item) {
  if (item == nullptr) return false;
  item->close();
  return true;
}

// Unbinding is left to xListViewAdapter: here getAdapterInterface, which tells our list from another's, is abstract.
xListViewAdapterBase::~xListViewAdapterBase() = default;

xListViewAdapter::~xListViewAdapter() { detach(); }

void xListViewAdapterBase::detach() {
  xListView* list = m_pListView;
  // Cleared before the list is touched, so code reached from the calls below already finds the
  // adapter unbound.
  m_pListView = nullptr;
  // A list that has taken another adapter in the meantime keeps its item actions and adapter
  // pointer.
  if (list == nullptr || list->adapter() != getAdapterInterface()) return;
  for (int row = 0; row < list->rowCount(); ++row) list->rowAt(row)->setItemAction(nullptr);
  if (auto* title = dynamic_cast<xListViewItem*>(list->titleView())) title->setItemAction(nullptr);
  list->forgetAdapter();
}

void xListViewAdapterBase::unbindListView() { detach(); }

void xListViewAdapterBase::clearListItems() {
  if (m_pListView != nullptr) m_pListView->clear();
}

void xListViewAdapterBase::resetPosition() {
  m_nTop = 0;
  m_nScrollPos = 0;
  m_nCount = 0;
  xListViewStyle* style = m_pListView != nullptr ? m_pListView->style() : nullptr;
  // With -1 the next refresh leaves the focus alone and the next bind resets the position again.
  m_nFocusRow = style != nullptr && style->m_nFocusType == 2 ? 0 : -1;
}

void xListViewAdapterBase::refresh() {
  xListView* list = m_pListView;
  if (list == nullptr || !list->isVisible()) return;
  // onItemAction overwrites m_nFocusRow whenever the list focuses an item, so the wanted row is
  // held in a local across the reload.
  int focusRow = m_nFocusRow;
  list->reload(m_nTop, m_nScrollPos);
  if (list->rowCount() == 0) {
    resetPosition();
    return;
  }
  xListViewStyle* style = list->style();
  if (style != nullptr && style->m_nFocusType != 0 && focusRow != -1) {
    // The reload may leave fewer rows: a remembered row 7 in a list now showing 5 rows becomes row
    // 4.
    focusRow = std::min(focusRow, list->rowCount() - 1);
    if (focusRow != list->focusedRow()) list->setFocusedRow(focusRow);
  }
  m_nCount = list->dataCount();
  m_nTop = list->firstRow()->dataIndex();
  m_nFocusRow = list->focusedRow();
  m_nScrollPos = style != nullptr ? style->m_nScrollPos : 0;
}

int xListViewAdapterBase::clampTop(int count, int index) const {
  xListViewStyle* style = m_pListView != nullptr ? m_pListView->style() : nullptr;
  if (style == nullptr || style->m_nPageItemCount <= 0) return index;
  int page = style->m_nPageItemCount;
  if (page >= count) return 0;
  if (index + page > count) {
    // With 23 items, a page of 10 and index 18, page mode gives 20, the start of the last partial
    // page; otherwise the top is 13, which fills the page.
    if (style->pageMode() && count % page != 0) return count - count % page;
    return count - page;
  }
  return index;
}

int xListViewAdapterBase::scrollToIndex(int index) {
  // Clamped against the count of the last refresh, not a fresh one from the list.
  m_nTop = clampTop(m_nCount, std::max(index, 0));
  m_nScrollPos = 0;
  return m_nTop;
}

bool xListViewAdapter::isBoundTo(xListView* list) { return list != nullptr && list == m_pListView; }

void xListViewAdapter::bind(xListView* list) {
  if (list == nullptr) return;
  clearListItems();
  detach();
  m_pListView = list;
  onAttached();
  // A remembered focus row carries over to the new list together with the top and scroll position;
  // without one they all start over.
  if (m_nFocusRow == -1) resetPosition();
}

void xListViewAdapter::unbind(xListView* list) {
  clearListItems();
  if (list == m_pListView) detach();
}

void xListViewAdapter::onScrollPosChanged(xListView* list, int position) {
  if (list == m_pListView) m_nScrollPos = position;
}

bool xListViewAdapter::onScaleChanged(float, float) {
  refresh();
  return true;
}

void xListViewAdapter::onItemAction(xListView* list, xListViewItem*, int type) {
  if (type == kFocusedByList && list != nullptr && list == m_pListView) m_nFocusRow = list->focusedRow();
}
