/*
 * Holds one named picture and paints it across the content rectangle, reloading it when the view's
 * scale changes.
 */
#include "xwindow/widget/src/xImageView.h"

#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/window/xml_attr_readers.h"

bool xImageView::setSrc(const std::string& fileName) {
  if (m_pHostWinMgr == nullptr) return false;
  m_src.set(*this, fileName);
  relayoutView(this);
  return true;
}

void xImageView::loadAttributes(pugi::xml_node element) {
  xView::loadAttributes(element);
  // Just the name is stored in this step; the image itself is not loaded here.
  parseStringAttr(element, "src", m_src.name);
}

bool xImageView::paintContent(xPainter& painter) {
  if (xView::paintContent(painter)) return true;
  // Without a loaded picture there is nothing to draw, yet the painting still counts as handled.
  if (!m_src.loaded()) return true;
  if (m_bOverlap) {
    painter.drawImage(getLocalContentRect(), m_src.image);
  } else {
    painter.drawImageOpaque(getLocalContentRect(), m_src.image);
  }
  return true;
}

bool xImageView::onScaleChanged(float newScale, float oldScale) {
  // An unchanged scale returns before the base class or the picture is touched.
  if (!isNewScale(newScale, oldScale)) return false;
  xView::onScaleChanged(newScale, oldScale);
  m_src.reload(*this, newScale, oldScale);
  return true;
}

xView* createImageView() { return new xImageView(); }
