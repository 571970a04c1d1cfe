// The list's scrolling: the scroll control's feed, pixel slides, focus and page steps, the
// IScrollNotify requests and the mouse wheel.
#include <algorithm>

#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/window/xWindowManager.h"

// In page mode the control counts pages instead of pixels, and a partly filled last page counts as
// one: page 300, total 1000 and position 600 give a range of 4 pages at page 2.
void xListView::updateScrollInfo(int page, int total, int position) {
  if (m_pScrollCtrl == nullptr || m_pListStyle == nullptr) return;
  if (m_pListStyle->pageMode()) {
    // Without a page height there is nothing to divide by, so the control keeps its last range.
    if (page > 0) m_pScrollCtrl->SetScrollInfo(1, (total + page - 1) / page, position / page);
  } else {
    m_pScrollCtrl->SetScrollInfo(page, total, position);
  }
}

// The adapter hears the position in pixels in both modes, even when no scroll control exists. Only
// the control's own value is turned into a page number.
void xListView::setScrollPos(int position) {
  if (m_pScrollCtrl != nullptr && m_pListStyle != nullptr) {
    if (m_pListStyle->pageMode()) {
      int page = m_pListStyle->getPageHeight();
      if (page <= 0) return;
      m_pScrollCtrl->setScrollPos(position / page);
    } else {
      m_pScrollCtrl->setScrollPos(position);
    }
  }
  if (m_pAdapter != nullptr) m_pAdapter->onScrollPosChanged(this, position);
}

// A positive `delta` moves the content down, so the scroll position falls. The move is bracketed
// by beginSlide/endSlide and by the adapter's onSlide with 0 before and 1 after, also when doSlide
// refuses.
bool xListView::scrollByPixels(int delta) {
  if (delta == 0 || m_pSlideView == nullptr) return false;
  m_pSlideView->beginSlide();
  if (m_pAdapter != nullptr) m_pAdapter->onSlide(this, this, 0);
  bool moved = doSlide(delta);
  m_pSlideView->endSlide();
  if (m_pAdapter != nullptr) m_pAdapter->onSlide(this, this, 1);
  // Only a real move counts: a scroll bar repeats its page steps until the list refuses.
  return moved;
}

// Ends a slide and gives the focus back to the item remembered by the slide view. The index must
// be read before forgetFocus drops it; true is returned even when nothing was remembered.
bool xListView::restoreSlideFocus() {
  if (m_pSlideView == nullptr) return false;
  m_pSlideView->stopSlide();
  int remembered = m_pSlideView->rememberedIndex();
  if (remembered != -1) {
    scrollToData(remembered);
    setFocusedData(remembered);
  }
  m_pSlideView->forgetFocus();
  return true;
}

// Moves the style's position first, then reloads the rows from the index that scrollBy reports.
// False means that nothing moved and neither rows nor focus were touched.
bool xListView::doSlide(int delta) {
  if (m_pSlideView == nullptr || m_pListStyle == nullptr || delta == 0) return false;
  int index = 0;
  if (!m_pListStyle->scrollBy(-delta, index, true)) return false;
  // The load can give a row another data index, so the focus is taken off first and set again
  // below by data index, not by row.
  clearFocus();
  loadItems(index, false);
  m_pListStyle->m_nFirstItemOffset = 0;
  // If the remembered item has no row after the move, the list itself takes the focus, so that it
  // stays within the list. A focused title view keeps it.
  if (xListViewItem* item = rowOfData(m_pSlideView->rememberedIndex())) {
    focusRowQuietly(rowOf(item));
  } else if ((m_pTitleView == nullptr || !m_pTitleView->isFocusWithin()) && isFocusWithin() &&
             m_pHostWinMgr != nullptr) {
    m_pHostWinMgr->setFocus_helper(this);
  }
  if (m_pHostWinMgr != nullptr) m_pHostWinMgr->asyncRelayoutViewContent(this);
  m_pSlideView->invalidate();
  return true;
}

// The difference is current minus wanted because doSlide negates it: going from 100 to 250 passes
// -150, which raises the position by 150.
bool xListView::slideTo(int position) {
  return m_pListStyle != nullptr && scrollByPixels(m_pListStyle->m_nScrollPos - position);
}

// Reloads the rows for a position without storing it, so callers set the style's scroll position
// first. The list style must exist.
void xListView::loadAtPos(int position) {
  // Must start at 0, since indexAtPos leaves it untouched for fixed heights without page
  // remainder.
  int offset = 0;
  int index = m_pListStyle->indexAtPos(position, offset);
  m_pListStyle->m_nFirstItemOffset = offset;
  loadItems(std::max(index, 0), true);
  // The offset is meant for this one load; left set, it would still be there for a later load that
  // starts flush with an item.
  m_pListStyle->m_nFirstItemOffset = 0;
}

// ---- Focus and page steps ----

bool xListView::focusStepForward(bool pageMode, bool wrap) {
  // Tries in turn a row already loaded, data beyond the rows, the adapter's onFocusPastEnd, and
  // last the wrap to the start. With no focused row it goes on from the remembered index, and
  // without one it refuses.
  xListViewStyle* style = m_pListStyle.get();
  if (style == nullptr || style->m_nContentHeight < 1 || style->getPageHeight() < 1) return false;
  xListViewItem* focused = focusedItem();
  int b = focused != nullptr ? focused->dataIndex() : (m_pSlideView != nullptr ? m_pSlideView->rememberedIndex() : -1);
  if (b < 0) return false;
  int d = b + 1;
  if (m_pAdapter != nullptr) {
    int e = d < m_nDataCount ? d : 0;
    // The adapter sees an index wrapped into range, but only its shift is added, so `d` stays past
    // the end for the wrap. With 10 items and 9 focused, `d` is 10 and `e` 0; an answer of 1 makes
    // `d` 11, and wrapToStart focuses row 1.
    d = d + m_pAdapter->mapFocusIndex(e, 5) - e;
  }
  int base = focused != nullptr ? m_nFocusRow : rowOf(rowOfData(b));
  // With no row to count from, rowCount() makes the range test fail and leads on to the scrolling
  // branches.
  int r = base >= 0 ? base + (d - b) : rowCount();
  if (r >= 0 && r < rowCount()) {
    const xRect& area = rowsParent()->getLayoutRect();
    if (m_rows[static_cast<std::size_t>(r)]->getLayoutRect().bottom > area.bottom) {
      int height = 0;
      style->itemHeight(d, height);
      // Brings the item's bottom, with its spacing, to the page's bottom: top 500, height 80,
      // spacing 1 and page 400 give position 181.
      int target = style->posOfIndex(d) + height + style->m_nItemSpace - style->getPageHeight();
      doSlide(style->m_nScrollPos - target);
      // The slide has reloaded the rows, so `r` may now name another item; the data index still
      // holds.
      setFocusedData(d);
    } else {
      setFocusedRow(r);
    }
    return true;
  }
  if (d < m_nDataCount) {
    if (!pageMode) {
      scrollForwardByItems(b, d);
    } else {
      pageStepForward(true);
      setFocusedData(d);
    }
    return true;
  }
  if (m_pAdapter != nullptr && m_pAdapter->onFocusPastEnd()) return true;
  return wrapToStart(wrap, d);
}

// Adds up how far to scroll so that `to` comes into the page. From position 200, an item of 80
// with spacing 1 that opens a section with a header of 30 leads to 311.
void xListView::scrollForwardByItems(int from, int to) {
  xListViewStyle* style = m_pListStyle.get();
  int c = style->m_nScrollPos;
  int maximum = style->getMaxScrollPos();
  const xRect area = rowsParent()->getContentRect();
  for (int a = from; a < to; ++a) {
    xListViewItem* next = rowOfData(a + 1);
    // An item already wholly in view needs no scrolling, so it adds nothing.
    if (next != nullptr && next->getLayoutRect().top >= area.top && next->getLayoutRect().bottom <= area.bottom) continue;
    // The row that takes the focus is the one that must come whole into the page.
    int height = 0;
    // Leaves before anything has been moved, so position and focus stay as they were.
    if (!style->itemHeight(a + 1, height)) return;
    c += height + style->m_nItemSpace;
    xListViewSection* here = style->findSectionByIndex(a);
    xListViewSection* there = style->findSectionByIndex(a + 1);
    if (there != nullptr && there != here) c += there->headerHeight();
    if (c >= maximum) break;
  }
  style->setScrollPos(c);
  loadAtPos(c);
  setFocusedData(to);
}

// `index` is at or past the data count, and its excess is the row to focus. That works because row
// 0 then holds data index 0, either after the reload or because all the content fits the page.
bool xListView::wrapToStart(bool wrap, int index) {
  if (!wrap) return false;
  if (m_pListStyle->getPageHeight() < m_pListStyle->m_nContentHeight) {
    m_pListStyle->setScrollPos(0);
    loadItems(0, true);
  }
  setFocusedRow(index - m_nDataCount);
  return true;
}

bool xListView::pageStepForward(bool wrap) {
  xListViewStyle* style = m_pListStyle.get();
  if (style == nullptr) return false;
  int page = style->getPageHeight();
  int content = style->m_nContentHeight;
  if (content <= 0 || page <= 0) return false;
  int next = page + style->m_nScrollPos;
  // Content that fits one page refuses here, before the adapter is asked: page 400, content 300
  // and position 0 give 400 / 400 = 1.
  if (next / page == 0 || (next / page == 1 && page >= content)) return false;
  // Steps are whole pages, not cut to the last full page: with page 400 and content 1000, the step
  // from 400 asks for 800. From 800 the next would be 1200, which counts as past the end.
  if (next < content) {
    style->setScrollPos(next);
    loadAtPos(next);
    return true;
  }
  if (m_pAdapter != nullptr && m_pAdapter->onFocusPastEnd()) return true;
  if (!wrap) return false;
  style->setScrollPos(0);
  loadItems(0, true);
  return true;
}

bool xListView::focusStepBack(bool pageMode, bool wrap) {
  xListViewStyle* style = m_pListStyle.get();
  if (style == nullptr || style->m_nContentHeight < 1 || style->getPageHeight() < 1) return false;
  xListViewItem* focused = focusedItem();
  int a = focused != nullptr ? focused->dataIndex() : (m_pSlideView != nullptr ? m_pSlideView->rememberedIndex() : -1);
  if (a < 0) return false;
  int b = a - 1;
  if (m_pAdapter != nullptr) {
    int c = b < 0 ? m_nDataCount + b : b;
    // As in the forward step, only the adapter's shift is kept, so `b` stays negative for the
    // wrap. With 10 items and 0 focused, `c` is 9; an answer of 8 makes `b` -2, and wrapToEnd
    // focuses item 8.
    b = b + m_pAdapter->mapFocusIndex(c, 4) - c;
  }
  int base = focused != nullptr ? m_nFocusRow : rowOf(rowOfData(a));
  int r = base >= 0 ? base + (b - a) : -1;
  if (r >= 0 && r < rowCount()) {
    xListViewSection* section = style->findSectionByIndex(b);
    // A section's first item is shown together with its header: item top 500 and header 40 scroll
    // to 460. The rows are then loaded from `b`, which is why it sits in row 0.
    if (section != nullptr && section->m_nFirst == b && section->m_nStart < style->m_nScrollPos) {
      style->setScrollPos(style->posOfIndex(b) - section->headerHeight());
      loadItems(b, true);
      r = 0;
    } else if (m_rows[static_cast<std::size_t>(r)]->getLayoutRect().top < rowsParent()->getLayoutRect().top) {
      doSlide(style->m_nScrollPos - style->posOfIndex(b));
      // The slide reloaded the rows, so the row is looked up again.
      r = rowOf(rowOfData(b));
    }
    setFocusedRow(r);
    return true;
  }
  if (b >= 0) {
    if (!pageMode) return scrollBackByItems(a, b);
    pageStepBack(true);
    setFocusedData(b);
    return true;
  }
  if (m_pAdapter != nullptr && m_pAdapter->onFocusPastStart()) return true;
  return wrapToEnd(wrap, b);
}

// Walks back from the item before `from` and lowers the position for each item without a row: from
// 300, an item of 80 with spacing 1 gives 219. The load then starts at `to`, which makes it row 0.
bool xListView::scrollBackByItems(int from, int to) {
  xListViewStyle* style = m_pListStyle.get();
  int c = style->m_nScrollPos;
  for (int i = from - 1; i >= to; --i) {
    if (rowOfData(i) != nullptr) continue;
    xListViewSection* section = style->findSectionByIndex(i);
    if (section != nullptr && section->m_nFirst == i) {
      // The header's top is an absolute position, so it replaces the sum so far instead of being
      // subtracted from it.
      c = style->posOfIndex(i) - section->headerHeight();
      continue;
    }
    int height = 0;
    if (!style->itemHeight(i, height)) return false;
    c -= height + style->m_nItemSpace;
  }
  style->setScrollPos(c);
  loadItems(to, true);
  setFocusedRow(0);
  return true;
}

// `index` is negative and counts from the end: -1 is the last item.
bool xListView::wrapToEnd(bool wrap, int index) {
  if (!wrap) return false;
  bool scrolled = false;
  if (m_pListStyle->getPageHeight() < m_pListStyle->m_nContentHeight) {
    int maximum = m_pListStyle->getMaxScrollPos();
    m_pListStyle->setScrollPos(maximum);
    loadAtPos(maximum);
    scrolled = true;
  }
  setFocusedData(m_nDataCount + index);
  if (scrolled) invalidate();
  return true;
}

bool xListView::pageStepBack(bool wrap) {
  xListViewStyle* style = m_pListStyle.get();
  if (style == nullptr) return false;
  int page = style->getPageHeight();
  int content = style->m_nContentHeight;
  if (content <= 0 || page <= 0) return false;
  // 1 means that the position lies within the first page: with page 400, every position from 0 to
  // 399 gives 1.
  int n = (page + style->m_nScrollPos) / page;
  if (n == 0) return false;
  int position = 0;
  if (n == 1) {
    if (m_pAdapter != nullptr && m_pAdapter->onFocusPastStart()) return true;
    if (!wrap || page >= content) return false;
    int rest = content % page;
    // Wraps to the start of the last page as counted from the top: content 1000 with page 400
    // gives 800, and content 800 gives 400.
    position = content - (rest != 0 ? rest : page);
  } else {
    position = style->m_nScrollPos - page;
  }
  style->setScrollPos(position);
  loadAtPos(position);
  return true;
}

// ---- IScrollNotify ----

bool xListView::stepForward(bool wrap) {
  // Focus mode wins over page mode. With both on, the focus moves by item and a whole page is
  // turned once the next item has no row; with neither, the step is refused.
  if (m_pListStyle == nullptr) return false;
  if (m_pListStyle->focusMode()) return focusStepForward(m_pListStyle->pageMode(), wrap);
  if (m_pListStyle->pageMode()) return pageStepForward(wrap);
  return false;
}

bool xListView::stepBack(bool wrap) {
  if (m_pListStyle == nullptr) return false;
  if (m_pListStyle->focusMode()) return focusStepBack(m_pListStyle->pageMode(), wrap);
  if (m_pListStyle->pageMode()) return pageStepBack(wrap);
  return false;
}

// First uncovers the item cut by the top edge: at 530 with its top at 500 the offset is -30, so
// the list goes back 30. From an item's top it goes to the section header if the item opens one,
// else to the previous item.
bool xListView::lineBack() {
  if (m_pListStyle == nullptr) return false;
  xListViewStyle& style = *m_pListStyle;
  int p = style.m_nScrollPos;
  if (p <= 0) return false;
  int offset = 0;
  int i = style.indexAtPos(p, offset);
  if (i < 0) return false;
  if (offset != 0) return scrollByPixels(-offset);
  xListViewSection* section = style.findSectionByIndex(i);
  if (section != nullptr && section->m_nFirst == i && p != section->m_nStart) return slideTo(section->m_nStart);
  return slideTo(style.posOfIndex(std::max(i - 1, 0)));
}

bool xListView::lineForward() {
  if (m_pListStyle == nullptr) return false;
  xListViewStyle& style = *m_pListStyle;
  int p = style.m_nScrollPos;
  int offset = 0;
  int i = style.indexAtPos(p, offset);
  if (i < 0) return false;
  int target = style.posOfIndex(i + 1);
  if (xListViewSection* section = style.findSectionByIndex(i)) {
    xListViewSection* next = style.findSectionByIndex(i + 1);
    // At or above the header's top, one step passes the whole header and lands on the item below
    // it.
    if (p <= section->m_nStart) {
      target = style.posOfIndex(i);
    } else if (section->m_nLast == i && next != nullptr && next != section && next->m_nFirst == i + 1) {
      // The next section's header gets a stop of its own instead of being skipped on the way to
      // its first item.
      target = next->m_nStart;
    }
  }
  target = std::min(style.getMaxScrollPos(), target);
  if (target == p) return false;
  return slideTo(target);
}

bool xListView::pageBack() {
  if (m_pListStyle == nullptr) return false;
  xListViewStyle& style = *m_pListStyle;
  int p = style.m_nScrollPos;
  int offset = 0;
  int i = style.indexAtPos(std::max(p - style.getPageHeight(), 0), offset);
  if (i < 0) return false;
  // Rounds to the next item's top when the page would start inside an item. With items 100 apart,
  // page 350 and position 1000, 650 becomes 700, so no item between the two pages is missed.
  int target = style.posOfIndex(offset != 0 ? i + 1 : i);
  if (target == p) return false;
  return slideTo(target);
}

// The offset is zero or negative, so the item cut by the page's bottom becomes the new top: items
// 100 apart and page 350 move from 0 to 300.
bool xListView::pageForward() {
  if (m_pListStyle == nullptr) return false;
  xListViewStyle& style = *m_pListStyle;
  int p = style.m_nScrollPos;
  int page = style.getPageHeight();
  int offset = 0;
  if (style.indexAtPos(p + page, offset) < 0) return false;
  // The item at the page's end already starts at the current top, so there is no distance to go.
  if (page + offset == 0) return false;
  return slideTo(p + page + offset);
}

// Here a positive `delta` goes forward, opposite to scrollByPixels. The result snaps to item tops:
// with items 100 apart and no sections, 250 from 0 lands on 200.
bool xListView::scrollByDelta(int delta) {
  if (m_pListStyle == nullptr) return false;
  xListViewStyle& style = *m_pListStyle;
  int p = style.m_nScrollPos;
  int t = p + delta;
  if (xListViewSection* s = style.findSectionByPos(p)) {
    int headerEnd = s->m_nStart + s->headerHeight();
    // A forward move that would leave the header stops at its end, so the first item is not jumped
    // over: header 500 to 540, position 510 and delta 100 stop at 540.
    if ((p < s->m_nStart && t < s->m_nStart) || (p >= s->m_nStart && p < headerEnd && t >= headerEnd)) {
      return slideTo(delta > 0 ? headerEnd : s->m_nStart);
    }
  }
  int offset = 0;
  int i = style.indexAtPos(p, offset);
  int j = style.indexAtPos(std::max(t, 0), offset);
  // A delta that stays within the same item does not move the list.
  if (i == j || j < 0) return false;
  if (delta > 0) {
    xListViewSection* section = style.findSectionByIndex(j);
    // Entering another section stops at its header, even if the delta reaches further.
    if (section != nullptr && (i < section->m_nFirst || i > section->m_nLast)) return slideTo(section->m_nStart);
  }
  return slideTo(style.posOfIndex(j));
}

// ---- Mouse wheel ----

int xListView::wheelDelta(int eventDelta) {
  // Only the sign of `eventDelta` counts; the distance comes from m_nWheelStep. The result has the
  // sign scrollByPixels expects, negative for down, and is 0 at either end.
  xListViewStyle* style = m_pListStyle.get();
  if (style == nullptr || m_nWheelStep <= 0 || m_rows.empty() || eventDelta == 0) return 0;
  bool down = eventDelta < 0;
  int p = style->m_nScrollPos;
  int maximum = style->getMaxScrollPos();
  if ((!down && p < 1) || (down && p >= maximum)) return 0;
  int e = m_rows.front()->dataIndex();
  int target = 0;
  if (!style->hasSections()) {
    e = down ? e + m_nWheelStep : e - m_nWheelStep;
    target = style->posOfIndex(std::max(e, 0));
  } else {
    // The walk stands on an item or on a section's header; a header costs a step of its own.
    xListViewSection* section = style->findSectionByIndex(e);
    // Going down, the walk starts on the header while some of it is still below the page's top, so
    // the first step only clears the header.
    bool onHeader = down && section != nullptr && section->m_nFirst == e && section->headerHeight() > 0 &&
                    section->m_nStart + section->headerHeight() > p;
    const auto& sections = style->sections();
    auto indexOf = [&](xListViewSection* s) {
      for (std::size_t k = 0; k < sections.size(); ++k) {
        if (sections[k].get() == s) return static_cast<int>(k);
      }
      return -1;
    };
    // Going down 3 steps from a section's last but one item visits the last item, the next header
    // and that section's first item. Headers of height 0 take no step, and at the last item of the
    // last section the walk stays put.
    for (int step = 0; step < m_nWheelStep && section != nullptr; ++step) {
      int k = indexOf(section);
      if (down) {
        if (onHeader) {
          onHeader = false;
          e = section->m_nFirst;
        } else if (e < section->m_nLast) {
          ++e;
        } else if (k + 1 < static_cast<int>(sections.size())) {
          section = sections[static_cast<std::size_t>(k + 1)].get();
          e = section->m_nFirst;
          onHeader = section->headerHeight() > 0;
        }
      } else if (onHeader) {
        if (k <= 0) break;
        section = sections[static_cast<std::size_t>(k - 1)].get();
        e = section->m_nLast;
        onHeader = false;
      } else if (e > section->m_nFirst) {
        --e;
      } else if (section->headerHeight() > 0) {
        onHeader = true;
      } else if (k > 0) {
        section = sections[static_cast<std::size_t>(k - 1)].get();
        e = section->m_nLast;
      }
    }
    target = onHeader && section != nullptr ? section->m_nStart : style->posOfIndex(std::max(e, 0));
  }
  // Down from 500 with a target of 800 and a maximum of 700 gives -200.
  return p - std::min(maximum, target);
}
