/*
 * Paints a placeholder in an empty host text view. Loading the attributes stores the style and
 * translates the text once; each content paint then measures that string anew with the host's
 * current font and scale, places it by gravity and draws it. Loading must come after the handler
 * is attached, since setText() drops the text while there is no owner.
 */
#include "xwindow/widget/src/CHintTextHandle.h"

#include <cmath>

#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xml_attr_readers.h"

void CHintTextHandle::loadAttributes(pugi::xml_node element) {
  parseColorAttr(element, "textColor", m_color);
  std::string text;
  if (parseStringAttr(element, "text", text)) setText(text);
  parseIntAttr(element, "textSize", m_textSize);
  parseIntAttr(element, "textOffsetX", m_offsetX);
  parseGravityAttr(element, "gravity", m_gravity);
}

void CHintTextHandle::setText(const std::string& text) {
  if (owner() != nullptr) m_hint = translateString(text);
}

bool CHintTextHandle::onPaintContent(xView* view, xPainter& painter) {
  auto* host = dynamic_cast<xTextView*>(view);
  if (host == nullptr || !host->getText().empty() || m_hint.empty()) return false;
  const float scale = host->getScale(1);
  xFont font = host->getFont();
  // A logical size becomes device pixels: 14 at scale 1.5 gives 21. At -1 the host's font size
  // stays.
  if (m_textSize != -1) font.size = static_cast<int>(std::lround(static_cast<float>(m_textSize) * scale));

  const xRect content = host->getLocalContentRect();
  const xPoint size = font.measureText(m_hint);
  xRect rect;
  rect.setXYWH(0, 0, size.x, size.y);
  const int gravity = m_gravity != 0 ? m_gravity : host->getGravity();
  applyGravity(content, gravity, rect);
  const int offset = static_cast<int>(std::lround(static_cast<float>(m_offsetX) * scale));
  // The offset pushes the hint inward from the edge it sits on; any other horizontal gravity
  // ignores it.
  if ((gravity & xGravityHorizontalMask) == xGravityLeft) rect.offset(offset, 0);
  if ((gravity & xGravityHorizontalMask) == xGravityRight) rect.offset(-offset, 0);
  rect.intersect(content);
  painter.drawText(rect, m_hint, host->getAlign(), font, m_color);
  return false;
}

xViewHandler* createHintTextHandle() { return new CHintTextHandle(); }
