/*
 * Keeps a vector of row views for a run of data indices and fills, places, focuses and removes
 * them. A reload lets the adapter report its count and the style build sections and geometry;
 * loadItems then goes back and forth between the style, which gives each row a rectangle or
 * refuses it, and the adapter, which supplies and fills the view. Layout later turns the stored
 * placements into layout rectangles. Focus and hover are held as row numbers, not data indices, so
 * code that changes the vector has to adjust or reset them. Loading does nothing until both
 * adapter and style exist.
 */
#include "xwindow/widget/src/xListView.h"

#include <algorithm>
#include <cmath>

#include "xwindow/kernel/xlog.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// Device pixels back to logical units at `scale`, rounded half up (below zero too).
int toLogical(int pixels, float scale) { return static_cast<int>(std::floor(pixels / scale + 0.5)); }

}  // namespace

xListView::xListView() = default;

xListView::~xListView() {
  if (m_pAdapter != nullptr && m_pAdapter->isBoundTo(this)) m_pAdapter->unbind(this);
  m_pAdapter = nullptr;
  m_pListStyle.reset();
  std::vector<xListViewItem*> rows;
  // The rows move to a local vector first, so code that calls back into the list while they are
  // recycled finds no rows.
  rows.swap(m_rows);
  for (xListViewItem* item : rows) {
    // Out of the tree first: a hook may keep the view beyond this list.
    if (item->m_pParent != nullptr) item->m_pParent->popup_child(item);
    item->recycle();
  }
  if (m_pTitleView != nullptr) {
    popup_child(m_pTitleView);
    m_pTitleView->close();
  }
}

xView* xListView::rowsParent() { return m_pSlideView != nullptr ? static_cast<xView*>(m_pSlideView) : this; }

void xListView::setAdapter(IListViewAdapter* adapter, bool reload) {
  if (adapter != m_pAdapter) {
    IListViewAdapter* old = m_pAdapter;
    if (old != nullptr && old->isBoundTo(this)) old->unbind(this);
    // Set before bind, so a nested call with the same adapter skips this block. The isBoundTo
    // tests keep either side from binding or unbinding twice.
    m_pAdapter = adapter;
    if (adapter != nullptr && !adapter->isBoundTo(this)) adapter->bind(this);
  }
  if (reload) this->reload(0, 0);
}

void xListView::setDataCount(int count) {
  if (count == m_nDataCount) return;
  m_nDataCount = count;
  onDataCountChanged();
}

void xListView::itemHeightsChanged(int index) {
  if (m_pListStyle != nullptr) m_pListStyle->forgetHeightsFrom(index);
}

// ---- Focus and hover ----

xListViewItem* xListView::rowAt(int row) {
  return row >= 0 && row < rowCount() ? m_rows[static_cast<std::size_t>(row)] : nullptr;
}

// Searches the loaded rows, so a data index that is scrolled out of the page gives null.
xListViewItem* xListView::rowOfData(int index) {
  for (xListViewItem* item : m_rows) {
    if (item->dataIndex() == index) return item;
  }
  return nullptr;
}

int xListView::rowOf(const xListViewItem* item) const {
  auto found = std::find(m_rows.begin(), m_rows.end(), item);
  return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

xListViewItem* xListView::focusedItem() { return rowAt(m_nFocusRow); }

void xListView::clearFocus() {
  if (xListViewItem* item = focusedItem()) item->setFocused(false);
  m_nFocusRow = -1;
}

// Focuses the row that shows a data index; -1 removes the focus and also the index the slide view
// remembers. An index without a loaded row changes nothing, so callers such as moveFocus scroll to
// it first.
void xListView::setFocusedData(int index) {
  if (index == -1) {
    clearFocus();
    if (m_pSlideView != nullptr) m_pSlideView->forgetFocus();
    return;
  }
  xListViewItem* item = rowOfData(index);
  if (item == nullptr) return;
  // The old row must lose its mark before m_nFocusRow moves, because focusedItem() finds it by
  // that number.
  if (xListViewItem* old = focusedItem(); old != nullptr && old != item) old->setFocused(false);
  m_nFocusRow = rowOf(item);
  item->setFocusNotify(true, IListViewItemAction::kFocusedByList);
}

void xListView::setFocusedRow(int row) {
  if (row == -1) {
    setFocusedData(-1);
    return;
  }
  xListViewItem* item = rowAt(row);
  if (item == nullptr) return;
  if (xListViewItem* old = focusedItem(); old != nullptr && old != item) old->setFocused(false);
  m_nFocusRow = row;
  item->setFocusNotify(true, IListViewItemAction::kFocusedByList);
}

// Same as setFocusedRow for a valid row, but through setFocused instead of setFocusNotify with its
// action.
void xListView::focusRowQuietly(int row) {
  xListViewItem* item = rowAt(row);
  if (item == nullptr) return;
  if (xListViewItem* old = focusedItem(); old != nullptr && old != item) old->setFocused(false);
  m_nFocusRow = row;
  item->setFocused(true);
}

// Brings m_nFocusRow in line with a row whose focus mark has changed. A gain takes over the number
// and unfocuses the other rows. A loss resets it only when the recorded row is no longer focused:
// if row 2 reports its loss after row 3 has been recorded and marked, the number stays 3.
void xListView::onItemFocusChanged(xListViewItem* item, bool /*oldFocused*/) {
  if (item->isFocusedItem()) {
    int row = rowOf(item);
    if (row != -1 && m_nFocusRow != row) m_nFocusRow = row;
    for (xListViewItem* other : m_rows) {
      if (other != item && other->isFocusedItem()) other->setFocusNotify(false, IListViewItemAction::kFocusedByList);
    }
  } else if (xListViewItem* focused = focusedItem(); focused == nullptr || !focused->isFocusedItem()) {
    m_nFocusRow = -1;
  }
}

void xListView::onItemHoverChanged(xListViewItem* item, bool hovered) {
  if (hovered) {
    // Leaving and entering may arrive in either order: the old row is cleared here, and a late
    // leave from it no longer matches m_nHoverRow and so cannot erase the new number.
    if (xListViewItem* old = rowAt(m_nHoverRow); old != nullptr && old != item) old->setHovered(false, false);
    m_nHoverRow = rowOf(item);
  } else if (rowAt(m_nHoverRow) == item) {
    m_nHoverRow = -1;
  }
  redrawItemFocusArea(item);
}

void xListView::redrawItemFocusArea(xListViewItem* item) {
  if (!isAppeared() || item == nullptr) return;
  xListViewStyle* style = m_pListStyle.get();
  if (style == nullptr || (style->m_nFocusInflateX <= 0 && style->m_nFocusInflateY <= 0)) {
    item->invalidate();
    return;
  }
  xRect rect = item->getLayoutRect();
  // Each bit widens one edge: 1 left, 2 top, 4 right, 8 bottom. With type 5 and an X inflation of
  // 3, a row from 10 to 50 is redrawn from 7 to 53 and its height stays as it is.
  int type = style->m_nFocusInflateType;
  if ((type & 1) != 0) rect.left -= style->m_nFocusInflateX;
  if ((type & 4) != 0) rect.right += style->m_nFocusInflateX;
  if ((type & 2) != 0) rect.top -= style->m_nFocusInflateY;
  if ((type & 8) != 0) rect.bottom += style->m_nFocusInflateY;
  if (!rect.isEmpty()) redrawRect(rect);
}

// ---- Loading ----

void xListView::showOrHideChildren() {
  if (m_bClosed || m_pListStyle == nullptr) return;
  if (m_pScrollCtrl != nullptr) {
    int page = m_pListStyle->getPageHeight();
    // The scroll control shows when the content is taller than a known page; content that exactly
    // fits hides it.
    if (page > 0 && page < m_pListStyle->m_nContentHeight) {
      m_pScrollCtrl->show();
    } else {
      m_pScrollCtrl->hide(false);
    }
  }
  if (m_pHintView != nullptr) {
    auto* hint = dynamic_cast<xTextView*>(m_pHintView);
    // The hint needs a text view with a non-empty text and a data count of 0.
    if (hint == nullptr || hint->getText().empty() || m_nDataCount != 0) {
      m_pHintView->hide(false);
    } else {
      m_pHintView->show();
    }
  }
}

void xListView::loadData() {
  if (m_pAdapter == nullptr || m_pListStyle == nullptr) return;
  // The adapter reports its count here through setDataCount. Old height sums are dropped before
  // sections and geometry are built, and showOrHideChildren runs last because it reads the content
  // height and the count.
  m_pAdapter->onLoadData(this);
  m_pListStyle->forgetHeightsFrom(0);
  m_pListStyle->buildSections();
  m_pListStyle->updateGeometry();
  showOrHideChildren();
}

void xListView::reload(int top, int scrollPos) {
  if (m_pAdapter == nullptr || m_pListStyle == nullptr) return;
  // This is a row number, not a data index: after the reload the focus may return to the same
  // place on the page, whatever data is there then.
  int remembered = m_nFocusRow;
  if (m_pSlideView != nullptr) {
    m_pSlideView->stopSlide();
    m_pSlideView->forgetFocus();
  }
  m_nFocusRow = -1;
  m_nHoverRow = -1;
  // With the count at 0, setDataCount sees a change and runs its hook even when the adapter
  // reports the same non-zero number as before.
  m_nDataCount = 0;
  loadData();
  if (m_pListStyle == nullptr || m_pAdapter == nullptr) return;  // the adapter let go meanwhile
  // A scroll position wins over `top`. reload(0, 0) goes to position 0, while reload(7, 0) lets
  // the style align item 7 and uses the offset it gives for the first item during this one load.
  if (scrollPos != 0 || top == 0) {
    m_pListStyle->setScrollPos(scrollPos);
  } else {
    int offset = 0;
    m_pListStyle->alignTop(top, offset);
    m_pListStyle->m_nFirstItemOffset = offset;
  }
  loadItems(top, false);
  m_pListStyle->m_nFirstItemOffset = 0;
  // Focus type 2 wants a focused row whenever there are rows. If row 4 was remembered and just 3
  // rows were loaded, row 0 gets the focus.
  if (m_pListStyle->m_nFocusType == 2 && m_nFocusRow == -1 && rowCount() > 0) {
    setFocusedRow(remembered >= 0 && remembered < rowCount() ? remembered : 0);
  }
}

// The placement stays in device pixels, while margins and sizes are stored in logical units: at
// scale 1.5 an x of 15 becomes a left margin of 10. With keepWrapHeight a wrap_content height is
// left alone, so a new row can still be measured by its content.
void xListView::setRowGeometry(xListViewItem* item, int x, int y, int width, int height, bool keepWrapHeight) {
  item->setPlacement({x, y, x + width, y + height});
  float scale = getScale(1);
  item->m_marginLeft = toLogical(x, scale);
  item->m_marginTop = toLogical(y, scale);
  item->m_width = toLogical(width, scale);
  if (!(keepWrapHeight && item->m_height == xWrapContent)) item->m_height = toLogical(height, scale);
}

// Works in three steps. Existing rows are refilled in order while the adapter hands back the same
// view; the first different view replaces that row and drops those behind it. Rows left over are
// removed. Then rows are appended until the data ends, the style refuses a place or the adapter
// gives no view. With 3 rows reused from top 4, indices 4 to 6 are refilled and index 7 is placed
// as row 3.
void xListView::loadItems(int top, bool keep) {
  if (m_pListStyle == nullptr || m_pAdapter == nullptr) return;
  m_bRedrawWholeContent = true;
  // The adapter gets the address of `top` and may move it. When it refuses the old rows, clear()
  // also sets the count to 0, so the data has to be loaded again before any row can be.
  if (keep && !m_pAdapter->canKeepItems(&top)) {
    clear();
    loadData();
  }
  int index = top;
  int row = 0;
  bool appending = false;
  bool stopped = false;
  int x = 0, y = 0, width = 0, height = 0;
  while (!appending && !stopped && row < rowCount() && index < m_nDataCount) {
    if (!m_pListStyle->placeItem(row, index, x, y, width, height)) {
      stopped = true;
      break;
    }
    xListViewItem* current = m_rows[static_cast<std::size_t>(row)];
    if (current == nullptr) {
      xLog(xLogError, "Item is Empty in LoadListItem");
      ++index;
      continue;
    }
    xListViewItem* view = m_pAdapter->getItemView(this, index, current);
    if (view == nullptr) {
      stopped = true;
      break;
    }
    if (view == current) {
      if (!view->isVisible()) view->show();
      // The old data goes first, and the index is set before fillItemView so that the adapter can
      // read it from the row.
      view->dropData();
      view->setDataIndex(index);
      m_pAdapter->fillItemView(this, view);
      // A row refilled at the same place needs no new geometry and no relayout.
      if (view->placement() != xRect{x, y, x + width, y + height}) {
        setRowGeometry(view, x, y, width, height, false);
        relayoutContent();
      }
      ++row;
      ++index;
      continue;
    }
    while (rowCount() > row) dropRow(rowCount() - 1);
    view->setDataIndex(index);
    setRowGeometry(view, x, y, width, height, true);
    m_pAdapter->fillItemView(this, view);
    appendRow(view);
    ++index;
    // Ends the reuse loop and skips the removal below, since the old rows from here on are already
    // gone.
    appending = true;
  }
  if (!appending) {
    while (rowCount() > row) {
      // The same row number is used each time because the later rows move up: with 5 rows and
      // `row` at 3, row 3 is removed twice. removeRow, unlike dropRow, also settles the focus and
      // runs the hooks for an emptied list.
      if (!removeRow(row)) break;
    }
  }
  if (!stopped) {
    while (index < m_nDataCount) {
      // rowCount() is the number of the next row, as appendRow makes the vector longer on each
      // pass.
      if (!m_pListStyle->placeItem(rowCount(), index, x, y, width, height)) break;
      xListViewItem* view = m_pAdapter->getItemView(this, index, nullptr);
      if (view == nullptr) break;
      view->setDataIndex(index);
      setRowGeometry(view, x, y, width, height, true);
      m_pAdapter->fillItemView(this, view);
      appendRow(view);
      ++index;
    }
  }
  xRect content = getContentRect();
  // The title's area is left out of the redraw; a height of -1 counts as 0.
  if (m_pTitleView != nullptr) content.top += std::max(titleHeight(), 0);
  redrawRect(content);
}

void xListView::appendRow(xListViewItem* item) {
  // The row knows its list before it enters the tree, so whatever adding or showing it sets off
  // can already reach the list.
  item->setListView(this);
  rowsParent()->addChildView(item);
  // A relayout is queued just when none is pending, so appending many rows need not queue one for
  // each.
  if (!m_bContentRelayout && !m_bBoundRelayout && m_pHostWinMgr != nullptr) {
    m_pHostWinMgr->asyncRelayoutViewContent(this);
  }
  item->show();
  m_rows.push_back(item);
  if (m_rows.size() == 1) onItemDataChanged(item);
  onItemAdded(item);
}

void xListView::dropRow(int row) {
  xListViewItem* item = m_rows[static_cast<std::size_t>(row)];
  // Taken out before it is hidden and recycled, so code that runs from those calls no longer finds
  // it in the list. The hover number follows the shift: with row 5 hovered, dropping row 3 makes
  // it 4.
  m_rows.erase(m_rows.begin() + row);
  if (m_nHoverRow == row) m_nHoverRow = -1;
  else if (m_nHoverRow > row) --m_nHoverRow;
  item->hide(true);
  item->recycle();
  onItemRemoved(item);
}

bool xListView::removeRow(int row) {
  if (row < 0 || row >= rowCount()) return false;
  // Read before the drop, because the old number and the new rows no longer match afterwards.
  bool focusedAtOrAfter = m_nFocusRow >= row;
  dropRow(row);
  if (rowCount() == 0) {
    m_nFocusRow = -1;
    onAllItemsRemoved();
    onItemsCleared();
    return true;
  }
  if (focusedAtOrAfter && m_nFocusRow != -1) {
    if (m_pListStyle != nullptr && m_pListStyle->m_nFocusType == 2) {
      int target = std::max(row - 1, 0);
      // Reset first, or setFocusedRow would take the row that has moved into the old number for
      // the one losing focus. With focus on row 4 and row 3 removed, row 2 gets the focus.
      m_nFocusRow = -1;
      setFocusedRow(target);
    } else {
      m_nFocusRow = -1;
    }
  }
  return true;
}

// Takes out the row that shows the data, leaving the data count as it is; false when no loaded row
// shows that index.
bool xListView::removeData(int index) {
  xListViewItem* item = rowOfData(index);
  return item != nullptr && removeRow(rowOf(item));
}

void xListView::clear() {
  if (!m_bClosed) {
    m_bRedrawWholeContent = true;
    for (xListViewItem* item : m_rows) {
      item->hide(true);
      item->recycle();
    }
  }
  m_rows.clear();
  if (m_pSlideView != nullptr) {
    m_pSlideView->stopSlide();
    m_pSlideView->forgetFocus();
  }
  m_nFocusRow = -1;
  m_nHoverRow = -1;
  // Set directly, so onDataCountChanged does not run for a clear.
  m_nDataCount = 0;
  onItemsCleared();
  showOrHideChildren();
}

// Reached from clear() and from removeRow when the last row goes. It sets the scroll range to a
// total of 0, deletes the sections and tells the adapter; without a style none of this happens.
void xListView::onItemsCleared() {
  if (m_pListStyle == nullptr) return;
  if (!m_bClosed && m_pScrollCtrl != nullptr) m_pScrollCtrl->SetScrollInfo(m_pListStyle->getPageHeight(), 0, 0);
  m_pListStyle->deleteSections();
  if (m_pAdapter != nullptr) m_pAdapter->onListChanged(this);
}

xListSlideView* xListView::createSlideView() { return new xListSlideView(this); }

void xListView::scrollToData(int index) {
  if (m_pListStyle == nullptr) return;
  int offset = 0;
  m_pListStyle->alignTop(index, offset);
  // Holds for this load alone and is put back to 0 below, so later loads do not inherit it.
  m_pListStyle->m_nFirstItemOffset = offset;
  loadItems(index, true);
  m_pListStyle->m_nFirstItemOffset = 0;
}

// ---- xView ----

void xListView::loadChildren(pugi::xml_node element) {
  const xViewWatch watch(this);  // a listener told that a loaded child appears may delete the list
  xFrameLayout::loadChildren(element);
  if (!watch.alive()) return;
  m_pHintView = findViewById("hintNone");
  // Hint, title and scroll control start invisible; showOrHideChildren later decides about the
  // hint and the scroll control.
  if (m_pHintView != nullptr) m_pHintView->m_visibility = xInvisible;
  m_pTitleView = findViewById("title");
  if (m_pTitleView != nullptr) m_pTitleView->m_visibility = xInvisible;
  // A view with this id but of another type is ignored, and the list then works without a scroll
  // control.
  m_pScrollCtrl = dynamic_cast<xScrollCtrlViewBase*>(findViewById("scrollCtrl"));
  if (m_pScrollCtrl != nullptr) {
    m_pScrollCtrl->m_visibility = xInvisible;
    m_pScrollCtrl->m_pNotify = this;
  }
}

void xListView::loadAttributes(pugi::xml_node element) {
  xFrameLayout::loadAttributes(element);
  int number = 0;
  parseIntAttr(element, "list_style", number);
  // The style is made here, so reload and loadItems return at once until the attributes have been
  // read.
  m_pListStyle = xListViewStyle::create(this, number);
  if (m_pListStyle != nullptr) m_pListStyle->loadAttributes(element);
  bool slidable = false;
  if (parseBoolAttr(element, "slidable", slidable)) {
    if (!slidable && m_pSlideView != nullptr) {
      xListSlideView* slide = m_pSlideView;
      // Cleared before the close, so from then on rowsParent() answers with the list itself.
      m_pSlideView = nullptr;
      slide->close();
    } else if (slidable && m_pSlideView == nullptr) {
      m_pSlideView = createSlideView();
      insertChildView(0, m_pSlideView);
      m_pSlideView->show();
    }
  }
  parseIntAttr(element, "mouse_wheel_roll_offset", m_nWheelStep);
}

xView* xListView::getDefaultFocusView() {
  xListViewItem* first = firstRow();
  return first != nullptr && first->m_focusable != 0 ? static_cast<xView*>(first) : this;
}

// Direction 5 enters the list at the first data index and 4 at the last, after the adapter has had
// a chance to map it to another. For other directions the window focus goes to the focused row,
// and without a focusable one the frame layout decides.
bool xListView::moveFocus(int direction) {
  if (direction == 5 || direction == 4) {
    if (!isFocusWithin() && m_focusable != 0 && m_pHostWinMgr != nullptr) m_pHostWinMgr->setFocus_helper(this);
    bool forward = direction == 5;
    int index = forward ? 0 : m_nDataCount - 1;
    int target = m_pAdapter != nullptr ? m_pAdapter->mapFocusIndex(index, direction) : index;
    xListViewItem* edge = forward ? firstRow() : lastRow();
    bool outside = edge == nullptr || edge->dataIndex() != index;
    if (!outside && m_pSlideView != nullptr) {
      const xRect& slide = m_pSlideView->getLayoutRect();
      // An edge row that is loaded but partly cut off by the slide view also counts as outside.
      outside = forward ? edge->getLayoutRect().top < slide.top : edge->getLayoutRect().bottom > slide.bottom;
    }
    // Scrolling comes first because setFocusedData finds loaded rows only.
    if (m_nDataCount > 0 && outside) scrollToData(target);
    setFocusedData(target);
    return true;
  }
  if (focusedItem() == nullptr) restoreSlideFocus();
  xListViewItem* item = focusedItem();
  if (item == nullptr || item->m_focusable == 0) return xFrameLayout::moveFocus(direction);
  if (item->isFocusWithin()) return true;
  if (m_pHostWinMgr != nullptr) m_pHostWinMgr->setFocus_helper(item);
  return true;
}

bool xListView::onKeyDown(int keyCode) {
  if (m_pTitleView != nullptr && m_pTitleView->isFocusWithin()) return false;
  // Any key that gets this far stops a running slide, even one that is not handled below.
  if (m_pSlideView != nullptr) m_pSlideView->stopSlide();
  if (keyCode != xPlatform::VK_UP && keyCode != xPlatform::VK_DOWN) return false;
  if (focusedItem() == nullptr) restoreSlideFocus();
  xListViewItem* item = focusedItem();
  if (item == nullptr || !item->isFocusWithin()) return false;
  if (keyCode == xPlatform::VK_UP) {
    stepBack(true);
  } else {
    stepForward(true);
  }
  return true;
}

bool xListView::onMouseWheel(xMouseWheelEvent& event) {
  if (m_pSlideView == nullptr) return false;
  return scrollByPixels(wheelDelta(event.delta));
}

int xListView::wrapContentWidth() {
  return m_pListStyle == nullptr ? 0
                                 : m_pListStyle->m_nItemWidth + m_pListStyle->m_nImLeft + m_pListStyle->m_nImRight;
}

// Adds up the loaded rows, not the whole data set. Three rows of 20 with an item space of 2 give
// 66, or 64 when the last space is ignored; insets of 5 above and below make that 74. A title's
// height and space take the place of the top inset, and without a title an empty list gets no
// insets.
int xListView::wrapContentHeight() {
  if (m_pListStyle == nullptr) return 0;
  const xListViewStyle& style = *m_pListStyle;
  int sum = 0;
  for (xListViewItem* item : m_rows) sum += item->rowHeight() + style.m_nItemSpace;
  for (const auto& section : style.sections()) sum += section->headerHeight();
  if (style.m_bSpaceLineIgnoreEnd) sum -= style.m_nItemSpace;
  if (m_pTitleView != nullptr) return sum + style.m_nTitleSpace + style.m_nImBottom + m_pTitleView->measureHeight();
  if (sum < 1) return sum;
  return sum + style.m_nImTop + style.m_nImBottom;
}

void xListView::layoutChildren(const xRect& contentRect) {
  if (m_pListStyle == nullptr) {
    xFrameLayout::layoutChildren(contentRect);
    return;
  }
  // During a slide the rows are not laid out here; the relayout marks are cleared so that the
  // request does not stay pending.
  if (m_pSlideView != nullptr && m_pSlideView->isSliding()) {
    if (m_pHostWinMgr != nullptr) m_pHostWinMgr->clearRelayoutMarks(this);
    return;
  }
  m_pListStyle->layoutChildren();
  // onRectChanged sets this flag. The style must give new rectangles before placeRows reads them.
  if (m_bRowsNeedPlacing) {
    for (int row = 0; row < rowCount(); ++row) {
      int x = 0, y = 0, width = 0, height = 0;
      xListViewItem* item = m_rows[static_cast<std::size_t>(row)];
      if (m_pListStyle->placeItem(row, item->dataIndex(), x, y, width, height)) {
        setRowGeometry(item, x, y, width, height, false);
      }
    }
    m_bRowsNeedPlacing = false;
  }
  placeRows();
}

void xListView::placeRows() {
  float scale = getScale(1);
  xRect parent = rowsParent()->getLayoutRect();
  for (xListViewItem* item : m_rows) {
    if (item->m_visibility == xGone) continue;
    // Placements are relative to the view that carries the rows, so its position is added. The
    // height then comes from the row itself, which may differ from the placed one for
    // wrap_content.
    xRect row = item->placement().offsetBy(parent.left, parent.top);
    row.setHeight(item->rowHeight());
    // setLayoutRect takes the rectangle with the margins around it.
    row.inflateEdges(toPixels(item->m_marginLeft, scale), toPixels(item->m_marginTop, scale),
                     toPixels(item->m_marginRight, scale), toPixels(item->m_marginBottom, scale));
    item->setLayoutRect(row);
  }
}

// The adapter's hook takes the old scale first, the reverse of the order here.
bool xListView::onScaleChanged(float newScale, float oldScale) {
  if (newScale <= 0 || std::fabs(newScale - oldScale) <= xScaleEpsilon) return false;
  bool handled = xFrameLayout::onScaleChanged(newScale, oldScale);
  // The adapter's reload closes the rows it drops: they are below this list, which the scale's
  // walk tells after them, so it misses no view.
  if (m_pAdapter != nullptr) m_pAdapter->onScaleChanged(oldScale, newScale);
  // The adapter's heights are pixels of the old scale: the running sums go with them.
  if (m_pListStyle != nullptr) m_pListStyle->forgetHeightsFrom(0);
  return handled;
}

bool xListView::paintContent(xPainter& painter) {
  if (m_pListStyle != nullptr) {
    m_pListStyle->paintTitleLine(painter);
    // With a slide view the style's painting is done by xListSlideView::paintContent; the title
    // line is still painted by the list.
    if (m_pSlideView == nullptr) m_pListStyle->paint(painter);
  }
  return true;
}

bool xListView::onRectChanged(const xRect& oldRect) {
  if (m_pStyle != nullptr && m_pStyle->onRectChanged(this, oldRect)) return true;
  if (oldRect == m_rectLayout) return false;
  // The rows are just marked here; the next layoutChildren that is not held back by a slide gives
  // them new rectangles.
  m_bRowsNeedPlacing = true;
  return true;
}

// A laid-out title with no relayout pending gives its real height; otherwise the height is worked
// out from its layout setting. match_parent cannot be resolved here and gives -1, which callers
// have to handle.
int xListView::titleHeight() {
  if (m_pTitleView == nullptr) return 0;
  xView* title = m_pTitleView;
  if (!title->getLayoutRect().isEmpty() && !title->m_bBoundRelayout && !title->m_bContentRelayout) {
    return title->getLayoutRect().height();
  }
  if (title->m_height == xMatchParent) {
    xLog(xLogError, "layout_height == match_parent in xListViewTitle");
    return -1;
  }
  if (title->m_height == xWrapContent) return title->wrapContentHeight();
  return title->m_height;
}

void xListSlideView::layoutChildren(const xRect& /*contentRect*/) { m_pList->placeRows(); }

bool xListSlideView::paintContent(xPainter& painter) {
  if (m_pList->style() != nullptr) m_pList->style()->paint(painter);
  return true;
}

void xListSlideView::beginSlide() {
  m_bSliding = true;
  // The data index is kept because row numbers change as rows come and go. Without a focused row
  // the index remembered earlier stays.
  if (xListViewItem* item = m_pList->focusedItem()) m_nRememberedIndex = item->dataIndex();
}

xView* createListView() { return new xListView(); }
