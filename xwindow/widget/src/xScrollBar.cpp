/*
 * Turns page, range and position into a block's length and offset, and mouse input into scroll
 * requests. computeBlock derives the block's geometry from the layout height and the scroll
 * figures, so changes to either, or to the block picture's scale, run through it. Dragging and
 * paging do not move the block directly: they call m_pNotify, and the block moves when the target
 * passes its new position back through the setters. The code after such a call therefore reads
 * m_blockOffset again.
 */
#include "xwindow/widget/src/xScrollBar.h"

#include <algorithm>

#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xnine_patch.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/window/xml_attr_readers.h"

xScrollBar::xScrollBar() {
  m_bMouseAcceptable = true;
  m_bMouseTrackable = true;
  m_bMouseTrackScreenArea = true;
}

void xScrollBar::setGeometry(const xRect& rect) {
  setLayoutRect(rect);
  computeBlock();
}

void xScrollBar::SetScrollInfo(int pageRange, int range, int position) {
  if (pageRange < 0 || range < 0 || position < 0) {
    xLog(xLogError, "SetScrollInfo(PageRange:%d Range:%d Pos:%d) fail", pageRange, range, position);
    return;
  }
  m_pageRange = pageRange;
  m_range = range;
  m_position = position;
  computeBlock();
  redrawView(this);
}

void xScrollBar::setPosition(int position) {
  m_position = position;
  // With nothing to scroll the position is just remembered; the block already has length 0.
  if (m_range - m_pageRange >= 1) {
    computeBlock();
    redrawView(this);
  }
}

int xScrollBar::getMinBlockLength() const {
  if (!m_block.loaded()) return 0;
  const std::shared_ptr<xNinePatch>& patch = m_block.image.ninePatch();
  if (patch == nullptr || patch->verticalStart < 0) return m_block.image.height();
  // The fixed ends cannot shrink: a picture 40 high that stretches from 10 to 26 gives 40 - 16 - 2
  // = 22.
  return m_block.image.height() - (patch->verticalEnd - patch->verticalStart) - 2;
}

void xScrollBar::computeBlock() {
  const int track = m_rectLayout.height();
  const int scrollable = m_range - m_pageRange;
  // Also keeps both divisors below from being 0.
  if (scrollable <= 0 || m_pageRange <= 0 || m_range <= 0) {
    m_blockLength = 0;
    m_blockOffset = 0;
    return;
  }
  // Track 200, page 100 and range 400 give a length of 50.
  m_blockLength = std::max(getMinBlockLength(), track * m_pageRange / m_range);
  // Position 150 of 300 scrollable gives (200 - 50) * 150 / 300 = 75. Using the track less the
  // block makes the last position end exactly at the track's end, even when the minimum length
  // applies.
  m_blockOffset = (track - m_blockLength) * m_position / scrollable;
}

xRect xScrollBar::blockRect() {
  xRect rect;
  if (!m_block.loaded() || m_blockLength < 1) return rect;
  const xRect content = getLocalContentRect();
  const int width = m_block.image.contentWidth();
  rect.left = content.left + (content.width() - width) / 2;
  rect.right = rect.left + width;
  rect.top = content.top + m_blockOffset;
  rect.bottom = rect.top + m_blockLength;
  return rect;
}

void xScrollBar::updateHover() {
  // The band takes the full content width, so a point beside a narrow block picture but level with
  // it counts as over the block.
  xRect band = getLocalContentRect();
  band.offset(0, m_blockOffset);
  band.bottom = std::min(band.bottom, band.top + m_blockLength);
  m_bOverBlock = band.contains(m_lastPoint);
  redrawView(this);
}

xPoint xScrollBar::localPoint(const xMouseEvent& event) const {
  return {event.point.x - m_rectLayout.left, event.point.y - m_rectLayout.top};
}

void xScrollBar::pageStep() {
  // At most one repeat is pending, whichever way this step was started.
  m_repeatTimer.stop();
  if (m_bOverBlock || m_pNotify == nullptr) return;
  if (blockRect().contains(m_lastPoint)) return;
  const bool above = m_lastPoint.y < getLocalContentRect().top + m_blockOffset;
  // A target that did not move, for example at an end, stops the repetition.
  if (!(above ? m_pNotify->pageBack() : m_pNotify->pageForward())) return;
  // The block may have moved under the point during the call, so hover is worked out again before
  // the next step is scheduled.
  updateHover();
  if (!m_bOverBlock) m_repeatTimer.startSingleShot(kRepeatMs, this, &xScrollBar::onRepeat);
}

void xScrollBar::onRepeat(xKernel::xThreadTimer* /*timer*/, int /*value*/) { pageStep(); }

bool xScrollBar::onMouseDown(xMouseEvent& event) {
  if (event.buttons != 1 || m_pNotify == nullptr) return false;
  m_bPressed = true;
  m_lastPoint = localPoint(event);
  updateHover();
  if (!m_bOverBlock) pageStep();
  return true;
}

bool xScrollBar::onMouseMove(xMouseEvent& event) {
  const xPoint point = localPoint(event);
  if (!(m_bPressed && m_bOverBlock && m_pNotify != nullptr)) {
    // While the button is held beside the block, this is also the point the next repeat pages
    // towards.
    m_lastPoint = point;
    updateHover();
    return false;
  }
  const int dy = point.y - m_lastPoint.y;
  if (dy == 0) return true;
  const int scrollable = m_range - m_pageRange;
  const int travel = m_rectLayout.height() - m_blockLength;
  // Pixels of block travel become content pixels: with 300 scrollable and a travel of 150, a move
  // of 10 asks for 20.
  const int delta = scrollable > 0 && travel > 0 ? dy * scrollable / travel : 0;
  const int before = m_blockOffset;
  if (m_pNotify->scrollByDelta(delta)) {
    m_lastPoint.x = point.x;
    // Advances by what the block really moved, not by dy. If the pointer moved 10 and the block 9,
    // the remaining 1 counts in the next move, so rounding does not make the block drift from the
    // pointer.
    m_lastPoint.y += m_blockOffset - before;
  }
  return true;
}

bool xScrollBar::onMouseUp(xMouseEvent& /*event*/) {
  if (!m_bPressed) return false;
  m_bPressed = false;
  m_lastPoint = {-1, -1};
  m_repeatTimer.stop();
  redrawView(this);
  return true;
}

bool xScrollBar::onMouseEnter(xMouseEvent& event) {
  m_lastPoint = localPoint(event);
  updateHover();
  return false;
}

bool xScrollBar::onMouseLeave(xMouseEvent& /*event*/) {
  // Leaving ends both a drag and the paging repeat.
  m_bPressed = false;
  m_bOverBlock = false;
  m_repeatTimer.stop();
  redrawView(this);
  return false;
}

bool xScrollBar::onRectChanged(const xRect& oldRect) {
  const bool handled = xView::onRectChanged(oldRect);
  computeBlock();
  return handled;
}

bool xScrollBar::paintContent(xPainter& painter) {
  if (xView::paintContent(painter)) return true;
  const xRect rect = blockRect();
  if (rect.isEmpty()) return true;
  xNamedPicture* picture = &m_block;
  if (m_bOverBlock) picture = m_bPressed ? &m_blockPress : &m_blockHover;
  // A missing hover or press picture falls back to the plain block, which blockRect has already
  // required to be loaded.
  if (!picture->loaded()) picture = &m_block;
  painter.drawImage(rect, picture->image);
  return true;
}

bool xScrollBar::paintBackground(xPainter& painter) {
  if (m_pStyle != nullptr && m_pStyle->onPaintBackground(this, painter)) return true;
  xImage& background = m_drawableBg.image();
  const xRect local = getLocalRect();
  // A background narrower than the bar keeps its own width and is centred; others take the base
  // class's painting.
  if (!m_drawableBg.isNone() && !background.isNull() && background.contentWidth() < local.width()) {
    xRect centred = local;
    centred.left = (local.width() - background.contentWidth()) / 2;
    centred.right = centred.left + background.contentWidth();
    painter.drawImage(centred, background);
    return true;
  }
  return xView::paintBackground(painter);
}

bool xScrollBar::onScaleChanged(float newScale, float oldScale) {
  if (!isNewScale(newScale, oldScale)) return false;
  xView::onScaleChanged(newScale, oldScale);
  for (xNamedPicture* picture : {&m_block, &m_blockHover, &m_blockPress}) picture->reload(*this, newScale, oldScale);
  // After the reload, since the minimum length depends on the block picture's height.
  computeBlock();
  return true;
}

void xScrollBar::loadAttributes(pugi::xml_node element) {
  xView::loadAttributes(element);
  parseStringAttr(element, "block", m_block.name);
  parseStringAttr(element, "block_hover", m_blockHover.name);
  parseStringAttr(element, "block_press", m_blockPress.name);
}

xView* createScrollBar() { return new xScrollBar(); }
