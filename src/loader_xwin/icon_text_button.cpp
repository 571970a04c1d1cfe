/*
 * Paints a button's icon and text as one group and reports the size that group needs. The
 * wrapContent methods measure it, onRectChanged narrows the button's text area to leave room for
 * the icon, and paintContent works out both rectangles afresh on each paint. They share the scaled
 * distance and the icon size, so a change to the arrangement has to be made in measuring and
 * painting alike.
 */
#include "loader_xwin/icon_text_button.h"

#include <algorithm>

#include "xwindow/kernel/xpainter.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xml_attr_readers.h"

// Places the group at the left edge, vertically centred, unless the alignment is changed later.
xIconTextButton::xIconTextButton() { m_align = xGravityLeft | xGravityCenterVertical; }

void xIconTextButton::loadAttributes(pugi::xml_node element) {
  xButton::loadAttributes(element);
  parseIntAttr(element, "icontextdistance", m_iconTextDistance);
  parseIntAttr(element, "orientation", m_orientation);
  parseStringAttr(element, "backgroundPress", m_backgroundPress.name);
  parseStringAttr(element, "backgroundHover", m_backgroundHover.name);
}

int xIconTextButton::scaledDistance() { return scaledRounded(m_iconTextDistance, getScale(1)); }

// Depends on the state picture, so the size may change between states. Without a picture it is
// zero, but the distance is still added by the callers.
xPoint xIconTextButton::iconSize() {
  xNamedPicture* icon = statePicture();
  if (icon == nullptr) return {0, 0};
  return {icon->image.width(), icon->image.height()};
}

xPoint xIconTextButton::textSize() {
  if (m_text.empty()) return {0, 0};
  return getDisplayTextSize();
}

// The first source that applies wins: the style, then the state colours, then a picture, then the
// plain view background.
bool xIconTextButton::paintBackground(xPainter& painter) {
  if (m_pStyle != nullptr && m_pStyle->onPaintBackground(this, painter)) return true;
  if (hasBackgroundColor()) {
    xButton::paintBackground(painter, getLocalRect());
    return true;
  }
  xNamedPicture* picture = nullptr;
  // Pressed goes before hovered. A pressed button without a loaded press picture falls through to
  // the hover picture if it is also hovered.
  if (isPressed() && m_backgroundPress.loaded()) {
    picture = &m_backgroundPress;
  } else if (isHovered() && m_backgroundHover.loaded()) {
    picture = &m_backgroundHover;
  }
  if (picture == nullptr) {
    drawBackground(painter, getLocalRect());
  } else {
    painter.drawImage(getLocalRect(), picture->image);
  }
  return true;
}

bool xIconTextButton::paintContent(xPainter& painter) {
  if (xView::paintContent(painter)) return true;
  const xRect content = getLocalContentRect();
  const int distance = scaledDistance();
  const xPoint icon = iconSize();
  const xPoint text = textSize();
  xRect group;
  xRect iconRect;
  xRect textRect;
  if (m_orientation == kHorizontal) {
    group.setXYWH(0, 0, text.x + icon.x + distance, content.height());
    applyGravity(content, m_align, group);
    const int iconTop = group.top + (group.height() - icon.y) / 2;
    const int textTop = group.top + (group.height() - text.y) / 2;
    // m_align places the whole group, while m_gravity only picks the icon's side. With a 16 pixel
    // icon, 40 pixel text and distance 4 the group is 60 wide: the text starts at 20 with the icon
    // on the left, the icon at 44 with it on the right.
    if ((m_gravity & xGravityHorizontalMask) == xGravityRight) {
      textRect.setXYWH(group.left, textTop, text.x, text.y);
      iconRect.setXYWH(group.left + text.x + distance, iconTop, icon.x, icon.y);
    } else {
      iconRect.setXYWH(group.left, iconTop, icon.x, icon.y);
      textRect.setXYWH(group.left + icon.x + distance, textTop, text.x, text.y);
    }
  } else {
    group.setXYWH(0, 0, content.width(), icon.y + text.y + distance);
    applyGravity(content, m_align, group);
    iconRect.setXYWH(group.left + (group.width() - icon.x) / 2, group.top, icon.x, icon.y);
    textRect.setXYWH(group.left + (group.width() - text.x) / 2, group.top + icon.y + distance, text.x, text.y);
  }
  if (xNamedPicture* picture = statePicture()) painter.drawImage(iconRect, picture->image);
  if (!m_text.empty()) {
    painter.drawTextEx(textRect, getDisplayText(), xGravityLeft | xGravityCenterVertical, getTextOffsetRect().topLeft(),
                       m_font, stateTextColor());
  }
  return true;
}

bool xIconTextButton::onRectChanged(const xRect& oldRect) {
  const bool handled = xButton::onRectChanged(oldRect);
  if (m_orientation == kHorizontal) {
    xRect textArea = getLocalContentRect();
    // A content area from 0 to 100 with a 16 pixel icon and distance 4 ends at 80. The max keeps a
    // button narrower than its icon from getting a negative text width.
    textArea.right = std::max(textArea.left, textArea.right - scaledDistance() - iconSize().x);
    if (textArea != getTextRect()) setTextRect(textArea);
  }
  return handled;
}

int xIconTextButton::wrapContentWidth() {
  const int textWidth = m_text.empty() ? 0 : getTextSize().x;
  if (m_orientation == kHorizontal) return iconSize().x + scaledDistance() + textWidth;
  return std::max(iconSize().x, textWidth);
}

int xIconTextButton::wrapContentHeight() {
  const int textHeight = m_text.empty() ? 0 : getTextSize().y;
  if (m_orientation == kHorizontal) return std::max(iconSize().y, textHeight);
  return iconSize().y + scaledDistance() + textHeight;
}

bool xIconTextButton::onScaleChanged(float newScale, float oldScale) {
  // When the base class reports no change, the two background pictures are left as they are.
  if (!xButton::onScaleChanged(newScale, oldScale)) return false;
  m_backgroundPress.reload(*this, newScale, oldScale);
  m_backgroundHover.reload(*this, newScale, oldScale);
  return true;
}

xView* createIconTextButton() { return new xIconTextButton(); }
