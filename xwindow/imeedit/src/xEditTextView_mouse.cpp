// The edit view under the mouse: a press places the cursor, a drag selects (a single-line field
// scrolls while the pointer is beyond its edges), a double click selects everything.
#include <algorithm>
#include <cmath>

#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/widget/src/text_fit.h"

xPoint xEditTextView::localPoint(const xMouseEvent& event) const {
  return {event.point.x - getLayoutRect().left, event.point.y - getLayoutRect().top};
}

// A multiline field hit-tests the point directly. A single-line field walks the displayed text
// from the current cursor, and a point outside the field leaves the cursor where it is.
void xEditTextView::setCursorAt(xPoint point) {
  const int cursor = m_document.cursorPosition();
  int position = cursor;
  if (m_bMultiline) {
    position = m_document.hitTestPoint(point);
  } else if (getLocalRect().contains(point)) {
    // The x where the text begins, moved left by the scroll: content at 4 with the viewport at 30
    // gives -26.
    const int origin = getLocalContentRect().left - getTextOffsetRect().left;
    position = m_document.walkByHalfWidths(0, static_cast<int>(m_document.getDisplayText().size()), cursor, point.x,
                                           origin);
  }
  // moveCursorBy takes a distance, hence the difference from the old position.
  moveCursorBy(position - cursor);
}

// Scrolls by how much farther out the pointer went since the last move, not by its whole distance.
// With the right edge at 200, a move to 210 scrolls 10 and a further one to 215 scrolls 5. The
// point is changed for the caller, which hit-tests it next.
void xEditTextView::dragScroll(xPoint& point) {
  const xRect content = getLocalContentRect();
  if (point.y < content.top || point.y >= content.bottom) point.y = content.bottom - 1;
  xRect viewport = getTextOffsetRect();
  if (point.x >= content.left && point.x < content.right) {
    // Back inside, the last position is forgotten, so the next time out is measured from the edge
    // again.
    m_lastDrag = {-1, -1};
    return;
  }
  if (point.x >= content.right) {
    const int from = m_lastDrag.x >= 0 ? m_lastDrag.x : content.right;
    // The farthest scroll that still fills the field: text 300 wide in 200 gives 100, and text
    // that fits gives 0.
    const int limit = std::max(measureWide(m_document.getDisplayText(), m_font).x - content.width(), 0);
    if (point.x > from) viewport.offset(std::min(point.x - from, limit - viewport.left), 0);
    m_lastDrag = point;
    point.x = content.right - 1;
  } else {
    const int from = m_lastDrag.x >= 0 ? m_lastDrag.x : content.left;
    if (point.x < from) viewport.offset(-std::min(from - point.x, viewport.left), 0);
    m_lastDrag = point;
    point.x = 1;
  }
  m_viewport = viewport;
}

// The composition is ended before the hit test because ending it can shorten the text. The anchor
// is read last, once the cursor has settled.
void xEditTextView::beginPress(xPoint point) {
  endComposition();
  setCursorAt(point);
  clearSelection();
  leaveComposing();
  m_anchor = m_document.cursorPosition();
  m_bPressed = true;
}

void xEditTextView::dragSelect(xPoint point) {
  if (!m_bMultiline) dragScroll(point);
  setCursorAt(point);
  const int cursor = m_document.cursorPosition();
  const int anchor = std::max(m_anchor, 0);
  // The selection is a start and a length, so a drag backwards from 8 to 3 becomes start 3, length
  // 5.
  setSelection(std::min(anchor, cursor), std::abs(cursor - anchor));
}

bool xEditTextView::onMouseDown(xMouseEvent& event) {
  if (event.buttons != 1 || !m_bEnabled) return false;
  if (!m_bFocused) moveFocus(1);
  beginPress(localPoint(event));
  invalidate();
  return true;
}

bool xEditTextView::onMouseMove(xMouseEvent& event) {
  if (!m_bPressed) return false;
  dragSelect(localPoint(event));
  return true;
}

bool xEditTextView::onMouseUp(xMouseEvent& /*event*/) {
  if (!m_bPressed) return false;
  m_anchor = -1;
  m_lastDrag = {-1, -1};
  m_bPressed = false;
  // The press state is cleared before the signal, so a handler finds the view no longer pressed.
  // Without a press begun in this view no click is sent.
  m_signalClicked.emit(0, nullptr, 0, this);
  return true;
}

// Leaving ends the drag as a release does, but sends no click; what was selected stays selected.
bool xEditTextView::onMouseLeave(xMouseEvent& /*event*/) {
  if (!m_bPressed) return false;
  m_anchor = -1;
  m_lastDrag = {-1, -1};
  m_bPressed = false;
  return true;
}

bool xEditTextView::onMouseDoubleClick(xMouseEvent& event) {
  if (event.buttons != 1 || !m_bEnabled) return false;
  m_document.UpdateCursorData(m_document.length(), true);
  setSelection(0, m_document.length());
  ensureCaretVisible();
  return true;
}
