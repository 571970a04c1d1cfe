/*
 * Draws an on or off picture with a text and toggles on a completed click. The mouse handlers keep
 * the hovered, pressed and checked flags and ask for a redraw; painting then picks the picture
 * from those flags. The icon and text rectangles stay in logical units and are scaled when used,
 * whereas the font holds a scaled size, so onScaleChanged has to update the font and refit the
 * text rectangle.
 */
#include "xwindow/widget/src/xRadioButton.h"

#include <algorithm>

#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {
constexpr int kTextPlacement = xGravityLeft | xGravityCenterVertical;
}  // namespace

xRadioButton::xRadioButton() {
  m_font.size = m_textSize;
  m_bMouseAcceptable = true;
  m_bMouseTrackable = true;
  m_bMouseTrackScreenArea = true;
}

void xRadioButton::setChecked(bool checked) {
  if (checked == m_bChecked) return;
  // No clicked signal is sent from here; that is left to onMouseUp.
  m_bChecked = checked;
  redrawView(this);
}

void xRadioButton::setTranslatedText(const std::string& text) {
  if (text == m_text) return;
  m_text = text;
  // The refit comes before the relayout because wrapContentWidth reads the text rectangle's right
  // edge.
  fitTextRect();
  relayoutView(this);
}

const xNamedPicture* xRadioButton::statePicture() const {
  const xNamedPicture* picture = nullptr;
  // A checked button without an "on" picture falls back to the plain "off" picture, hovered or
  // not. A hover picture that is not loaded gives way to the plain one of the same state.
  if (m_bChecked && m_on.loaded()) {
    picture = m_bHovered && m_hoverOn.loaded() ? &m_hoverOn : &m_on;
  } else if (m_bChecked) {
    picture = &m_off;
  } else {
    picture = m_bHovered && m_hoverOff.loaded() ? &m_hoverOff : &m_off;
  }
  return picture->loaded() ? picture : nullptr;
}

xRect xRadioButton::scaled(const xRect& logical) {
  const float scale = getScale(1);
  return {scaledRounded(logical.left, scale), scaledRounded(logical.top, scale), scaledRounded(logical.right, scale),
          scaledRounded(logical.bottom, scale)};
}

void xRadioButton::fitTextRect() {
  const float scale = getScale(0);
  // A scale of 0 would be a divisor below.
  if (m_width != xWrapContent || scale == 0) return;
  const int textWidth = m_font.measureText(m_text).x;
  const int right = textWidth + scaledRounded(m_rcText.left, scale);
  // Converts the device-pixel edge back to logical units, rounded: left 10 at scale 1.5 is 15,
  // plus a text 60 wide is 75, stored as 50.
  m_rcText.right = static_cast<int>(static_cast<float>(right) / scale + 0.5f);
}

bool xRadioButton::paintContent(xPainter& painter) {
  if (xView::paintContent(painter)) return true;
  if (const xNamedPicture* picture = statePicture()) {
    xImage image = picture->image;
    if (m_bOverlap) {
      painter.drawImage(scaled(m_rcIcon), image);
    } else {
      painter.drawImageOpaque(scaled(m_rcIcon), image);
    }
  }
  if (m_text.empty()) return true;
  const xRect textRect = scaled(m_rcText);
  const std::string shown = elideText(m_text, m_font, textRect.width());
  // Measured after shortening, so that the gravity places the text really shown.
  const xPoint size = m_font.measureText(shown);
  xRect placed;
  placed.setXYWH(0, 0, size.x, size.y);
  applyGravity(textRect, kTextPlacement, placed);
  placed.intersect(textRect);
  painter.drawText(placed, shown, kTextPlacement, m_font, m_textColor);
  return true;
}

int xRadioButton::wrapContentWidth() {
  // Both right edges count from the view's left side, so the larger one is the width needed: icon
  // to 24 and text to 80 give 80 logical units.
  return scaledRounded(std::max(m_rcIcon.right, m_rcText.right), getScale(1));
}

bool xRadioButton::onScaleChanged(float newScale, float oldScale) {
  if (!isNewScale(newScale, oldScale)) return false;
  xView::onScaleChanged(newScale, oldScale);
  m_scale = newScale;
  // Must precede fitTextRect, which measures with this font.
  m_font.size = scaledRounded(m_textSize, newScale);
  for (xNamedPicture* picture : {&m_on, &m_off, &m_hoverOn, &m_hoverOff}) picture->reload(*this, newScale, oldScale);
  fitTextRect();
  return true;
}

bool xRadioButton::onMouseDown(xMouseEvent& event) {
  if (event.buttons != 1) return false;
  m_bPressed = true;
  redrawView(this);
  return true;
}

bool xRadioButton::onMouseUp(xMouseEvent& /*event*/) {
  // A release counts as a click only after a press on this view; onMouseLeave drops the press, so
  // dragging out cancels it.
  if (!m_bPressed) return false;
  m_bPressed = false;
  // Toggled before the signal, so a handler that calls isChecked sees the new state.
  m_bChecked = !m_bChecked;
  redrawView(this);
  m_signalClicked.emit(0, nullptr, 0, this);
  return true;
}

bool xRadioButton::onMouseEnter(xMouseEvent& /*event*/) {
  m_bHovered = true;
  redrawView(this);
  return false;
}

bool xRadioButton::onMouseLeave(xMouseEvent& /*event*/) {
  m_bHovered = false;
  m_bPressed = false;
  redrawView(this);
  return false;
}

void xRadioButton::loadAttributes(pugi::xml_node element) {
  xView::loadAttributes(element);
  parseRectAttr(element, "rcIcon", m_rcIcon);
  parseRectAttr(element, "rcText", m_rcText);
  parseStringAttr(element, "on", m_on.name);
  parseStringAttr(element, "off", m_off.name);
  parseStringAttr(element, "pixHoverOn", m_hoverOn.name);
  parseStringAttr(element, "pixHoverOff", m_hoverOff.name);
  int textSize = 0;
  // A size of 0 is ignored and the earlier one kept.
  if (parseIntAttr(element, "textSize", textSize) && textSize != 0) {
    m_textSize = textSize;
    // m_scale is 0 until the first scale change; 1 stands in so that the font does not get size 0.
    m_font.size = scaledRounded(m_textSize, m_scale > 0 ? m_scale : 1.0f);
  }
  parseColorAttr(element, "textColor", m_textColor);
  std::string text;
  if (parseStringAttr(element, "text", text)) {
    m_text = text;
    // Text that translation leaves unchanged is shown as given and not bound.
    if (!text.empty() && translateString(text) != text) bindTextTranslate(this, text);
  }
}

xView* createRadioButton() { return new xRadioButton(); }
