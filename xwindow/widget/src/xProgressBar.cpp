/*
 * Keeps a value within 0..range and paints it as a bar over a track. setValue and loadAttributes
 * update the stored state and the bar's pixel length; painting works the length out again from the
 * current rectangle, then draws the track before the bar so that the bar lies on top. Picture
 * names are kept beside the drawables so that a scale change can load the pictures again.
 */
#include "xwindow/widget/src/xProgressBar.h"

#include <algorithm>

#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/widget/src/widget_pictures.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// The drawable's thickness in `rect`, centred vertically.
xRect centredBand(const xRect& rect, const xDrawable& drawable) {
  // A colour has no height of its own and fills the rectangle; a picture 10 high in a rectangle 30
  // high starts 10 below its top.
  const int thickness = drawable.image().isNull() ? rect.height() : drawable.image().contentHeight();
  xRect band = rect;
  band.top = rect.top + (rect.height() - thickness) / 2;
  band.bottom = band.top + thickness;
  return band;
}

}  // namespace

void xProgressBar::updateBarLength() {
  // The integer part of value / range alone would stay 0 until the bar is full.
  if (m_range <= 0) {
    m_barLength = 0;
    return;
  }
  // Multiplying as double keeps the fraction and cannot overflow int: value 1 of range 3 over 200
  // pixels gives 66.
  m_barLength = static_cast<int>(static_cast<double>(m_value) * getBarRect().width() / m_range);
}

bool xProgressBar::setValue(int value, bool emit) {
  // std::clamp needs ordered bounds, so a negative range counts as 0 here.
  value = std::clamp(value, 0, std::max(m_range, 0));
  if (value == m_value) return false;
  const int old = m_value;
  m_value = value;
  if (m_range > 0) updateBarLength();
  redrawView(this);
  if (emit) m_signalValueChanged.emit(m_value, nullptr, old, this);
  return true;
}

void xProgressBar::loadAttributes(pugi::xml_node element) {
  xView::loadAttributes(element);
  parseIntAttr(element, "range", m_range);
  parseDrawableAttr(element, "bg", m_bg, m_bgName);
  parseDrawableAttr(element, "bar", m_bar, m_barName);
  updateBarLength();
}

bool xProgressBar::paintContent(xPainter& painter) {
  if (xView::paintContent(painter)) return true;
  if (m_value < 0 || m_range <= 0) return true;
  // The rectangle may have changed since the value was set.
  updateBarLength();
  const xRect rect = getBarRect();
  if (!m_bg.isNone()) {
    const xRect track = centredBand(rect, m_bg);
    if (m_bg.image().isNull()) {
      painter.drawRect(track, m_bg.color());
    } else {
      painter.drawImage(track, m_bg.image());
    }
  }
  if (!m_bar.isNone() && m_barLength > 0) {
    xRect bar = centredBand(rect, m_bar);
    bar.right = bar.left + m_barLength;
    if (!m_bar.image().isNull()) {
      painter.drawImage(bar, m_bar.image());
    } else if (m_bOverlap) {
      painter.fillRect(bar, m_bar.color());
    } else {
      painter.fillRectCopy(bar, m_bar.color());
    }
  }
  return true;
}

void xProgressBar::reloadPicture(xDrawable& drawable, const std::string& name, float newScale, float oldScale) {
  // Without a positive old scale a picture that is already there is kept, while a missing one is
  // still loaded.
  if (name.empty() || (oldScale <= 0 && !drawable.image().isNull()) || m_pHostWinMgr == nullptr) return;
  xImage image;
  // When loading fails the previous picture stays.
  if (m_pHostWinMgr->loadImage(name, image, newScale)) drawable.setImage(image);
}

bool xProgressBar::onScaleChanged(float newScale, float oldScale) {
  if (!isNewScale(newScale, oldScale)) return false;
  xView::onScaleChanged(newScale, oldScale);
  reloadPicture(m_bg, m_bgName, newScale, oldScale);
  reloadPicture(m_bar, m_barName, newScale, oldScale);
  return true;
}

xView* createProgressBar() { return new xProgressBar(); }
