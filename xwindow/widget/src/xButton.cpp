/*
 * Draws a clickable text view whose colours and picture follow its state. The mouse, key and focus
 * handlers change the pressed, hovered and focused flags and ask for a redraw; painting then picks
 * the background colour, picture and text colour from those flags and the disabled one. Attributes
 * store picture names and colours, with a flag bit for each state colour that was given, and
 * onScaleChanged loads the pictures. A click is signalled when the mouse button is released.
 */
#include "xwindow/widget/src/xButton.h"

#include "xwindow/kernel/xpainter.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// The bit is raised only when the attribute was read, so a state colour that was not given is told
// apart from one given with any value.
void readColor(pugi::xml_node element, const char* name, xColor& color, int& flags, int flag) {
  if (parseColorAttr(element, name, color)) flags |= flag;
}

}  // namespace

xButton::xButton() {
  m_gravity = xGravityCenter;
  m_bClickable = true;
  m_bMouseAcceptable = true;
  m_bMouseTrackable = true;
  m_bMouseTrackScreenArea = true;
}

// Clearing the flag bits puts the state colours out of use without touching their values. Only the
// main picture loses its name; the other three keep theirs, so the next scale change loads them
// again.
void xButton::reset() {
  const bool hadPicture = m_src.loaded();
  for (xNamedPicture* picture : {&m_src, &m_pixDisable, &m_pixPress, &m_pixHover}) picture->image = xImage();
  m_bgFlags = 0;
  m_borderRound = 0;
  m_borderWidth = 0;
  m_txtFlags = 0;
  m_src.name.clear();
  if (!m_text.empty()) {
    updateText("");
  } else if (hadPicture) {
    relayoutView(this);
  }
}

void xButton::setSrc(const std::string& fileName) {
  m_src.set(*this, fileName);
  relayoutView(this);
}

void xButton::setHoverPic(const std::string& fileName) {
  m_pixHover.set(*this, fileName);
  // The hover picture has no part in the wrapped size, so a redraw is enough.
  if (m_bHovered) redrawView(this);
}

void xButton::setDisablePic(const std::string& fileName) {
  m_pixDisable.set(*this, fileName);
  // The disabled picture can set the wrapped size, so the button is laid out again, not just
  // redrawn.
  if (m_bDisabled) relayoutView(this);
}

// Disabled goes before pressed, pressed before hovered. A state without its own colour falls
// through: a pressed and hovered button with only a hover colour shows the hover colour.
xColor xButton::stateBackgroundColor() const {
  if (m_bDisabled && (m_bgFlags & kBgDisable) != 0) return m_bgDisable;
  if (m_bPressed && (m_bgFlags & kBgPress) != 0) return m_bgPress;
  if (m_bHovered && (m_bgFlags & kBgHover) != 0) return m_bgHover;
  return m_bgNormal;
}

// The last match wins here, so the order is pressed, hovered, disabled, then the plain text
// colour; it differs from the background's order.
xColor xButton::stateTextColor() const {
  xColor color = m_textColor;
  if (m_bDisabled && (m_txtFlags & kTxtDisable) != 0) color = m_txtDisable;
  if (m_bHovered && (m_txtFlags & kTxtHover) != 0) color = m_txtHover;
  if (m_bPressed && (m_txtFlags & kTxtPress) != 0) color = m_txtPress;
  return color;
}

xNamedPicture* xButton::statePicture() {
  if (m_bDisabled && m_pixDisable.loaded()) return &m_pixDisable;
  if (m_bPressed && m_pixPress.loaded()) return &m_pixPress;
  if (m_bHovered && m_pixHover.loaded()) return &m_pixHover;
  return m_src.loaded() ? &m_src : nullptr;
}

// Same choice as statePicture but without the hover picture, so the button does not change size as
// the mouse passes over it. With only a hover picture it is measured by its text.
xNamedPicture* xButton::wrapPicture() {
  if (m_bDisabled && m_pixDisable.loaded()) return &m_pixDisable;
  if (m_bPressed && m_pixPress.loaded()) return &m_pixPress;
  return m_src.loaded() ? &m_src : nullptr;
}

void xButton::paintBackground(xPainter& painter, const xRect& rect) {
  const float scale = getScale(1);
  const xColor color = stateBackgroundColor();
  const int radius = scaledRounded(m_borderRound, scale);
  if (m_borderRound != 0) {
    painter.fillRoundRect(rect, radius, color);
  } else if (m_bOverlap) {
    painter.fillRect(rect, color);
  } else {
    painter.fillRectCopy(rect, color);
  }
  if (m_borderWidth == 0) return;
  // The line width belongs to the painter, so it is put back for whatever is drawn next. A border
  // of 1 at scale 1.5 becomes 2 pixels.
  const int previousWidth = painter.getLineWidth();
  painter.setLineWidth(scaledRounded(m_borderWidth, scale));
  if (m_borderRound != 0) {
    painter.drawRoundRect(rect, radius, m_borderColor);
  } else {
    painter.drawRect(rect, m_borderColor);
  }
  painter.setLineWidth(previousWidth);
}

void xButton::paintImage(xPainter& painter, const xRect& rect) {
  xNamedPicture* picture = statePicture();
  if (picture == nullptr) return;
  xRect placed;
  placed.setXYWH(0, 0, picture->image.width(), picture->image.height());
  applyGravity(rect, m_gravity, placed);
  // A picture larger than the content area gets a target rectangle cut down to that area.
  placed.intersect(rect);
  if (m_bOverlap) {
    painter.drawImage(placed, picture->image);
  } else {
    painter.drawImageOpaque(placed, picture->image);
  }
}

void xButton::paintText(xPainter& painter, const xRect& rect) {
  if (m_text.empty()) return;
  const xPoint size = getDisplayTextSize();
  xRect placed;
  placed.setXYWH(0, 0, size.x, size.y);
  applyGravity(rect, getEffectiveGravity(), placed);
  placed.intersect(rect);
  painter.drawTextEx(placed, getDisplayText(), getEffectiveAlign(), getTextOffsetRect().topLeft(), m_font,
                     stateTextColor());
}

// The style is asked first and ends the painting by returning true. The button's own fill and
// border are used only when a background colour is set; otherwise the base class paints.
bool xButton::paintBackground(xPainter& painter) {
  if (m_pStyle != nullptr && m_pStyle->onPaintBackground(this, painter)) return true;
  if (!hasBackgroundColor()) return xView::paintBackground(painter);
  paintBackground(painter, getLocalRect());
  return true;
}

bool xButton::paintContent(xPainter& painter) {
  if (xView::paintContent(painter)) return true;
  // The picture goes first so that the text lies on top of it.
  paintImage(painter, getLocalContentRect());
  xTextView::paintText(painter, stateTextColor());
  return true;
}

int xButton::wrapContentWidth() {
  if (xNamedPicture* picture = wrapPicture()) return picture->image.width();
  return xTextView::wrapContentWidth();
}

int xButton::wrapContentHeight() {
  if (xNamedPicture* picture = wrapPicture()) return picture->image.height();
  return xTextView::wrapContentHeight();
}

bool xButton::onScaleChanged(float newScale, float oldScale) {
  if (!isNewScale(newScale, oldScale)) return false;
  xTextView::onScaleChanged(newScale, oldScale);
  for (xNamedPicture* picture : {&m_src, &m_pixDisable, &m_pixPress, &m_pixHover}) {
    picture->reload(*this, newScale, oldScale);
  }
  return true;
}

bool xButton::onMouseDown(xMouseEvent& event) {
  // Needs exactly 1: a press with further bits set in `buttons` is refused and leaves the state
  // alone.
  if (event.buttons != 1) return false;
  m_bPressed = true;
  redrawView(this);
  return true;
}

bool xButton::onMouseUp(xMouseEvent& /*event*/) {
  // A release counts as a click only while the pressed flag is still set; leaving the button or
  // losing focus clears it. The signal goes out last, so its slots find the button already
  // released.
  if (!m_bPressed) return false;
  m_bPressed = false;
  redrawView(this);
  m_signalClicked.emit(0, nullptr, 0, this);
  return true;
}

bool xButton::onMouseEnter(xMouseEvent& /*event*/) {
  m_bHovered = true;
  redrawView(this);
  return false;
}

bool xButton::onMouseLeave(xMouseEvent& /*event*/) {
  m_bHovered = false;
  // Dragging off the button cancels the press, so coming back and releasing there does not click.
  m_bPressed = false;
  redrawView(this);
  return false;
}

bool xButton::onKeyDown(int keyCode) {
  // The Return key changes only the pressed look; neither key handler emits the click signal.
  if (keyCode == xPlatform::VK_RETURN && m_bFocused) {
    m_bPressed = true;
    redrawView(this);
  }
  return false;
}

bool xButton::onKeyUp(int keyCode) {
  if (keyCode == xPlatform::VK_RETURN && m_bFocused) {
    m_bPressed = false;
    redrawView(this);
  }
  return false;
}

bool xButton::onFocusChanged(bool focused) {
  m_bFocused = focused;
  // onKeyUp ignores Return without focus, so a press held while focus moves away would otherwise
  // stay shown.
  if (!focused && m_bPressed) {
    m_bPressed = false;
    redrawView(this);
  }
  return false;
}

void xButton::loadAttributes(pugi::xml_node element) {
  xTextView::loadAttributes(element);
  // Only names are stored here; the images come when onScaleChanged calls reload.
  parseStringAttr(element, "src", m_src.name);
  readColor(element, "bgColorNormal", m_bgNormal, m_bgFlags, kBgNormal);
  readColor(element, "bgColorDisable", m_bgDisable, m_bgFlags, kBgDisable);
  readColor(element, "bgColorPress", m_bgPress, m_bgFlags, kBgPress);
  readColor(element, "bgColorHover", m_bgHover, m_bgFlags, kBgHover);
  readColor(element, "txtColorDisable", m_txtDisable, m_txtFlags, kTxtDisable);
  readColor(element, "txtColorPress", m_txtPress, m_txtFlags, kTxtPress);
  readColor(element, "txtColorHover", m_txtHover, m_txtFlags, kTxtHover);
  parseColorAttr(element, "borderColor", m_borderColor);
  parseIntAttr(element, "borderRound", m_borderRound);
  parseIntAttr(element, "borderWidth", m_borderWidth);
  parseStringAttr(element, "pixDisable", m_pixDisable.name);
  parseStringAttr(element, "pixPress", m_pixPress.name);
  parseStringAttr(element, "pixHover", m_pixHover.name);
}

xView* createButton() { return new xButton(); }
