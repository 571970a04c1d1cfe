/*
 * Lays out, draws and operates a row of clickable tabs. rebuild turns the stored keys into
 * translated texts and measured rects; the drawing, the hit test and the wrapped width all read
 * those rects, so a change of keys, language, scale or size has to go through it again. Mouse
 * events pass through hitTest into m_hovered and m_pressed, and a release on the pressed tab moves
 * m_current and emits m_signalSelected.
 */
#include "loader_xwin/tab_bar.h"

#include <cmath>

#include "loader_xwin/app_view_helpers.h"
#include "loader_xwin/translation.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {
constexpr int kChineseLanguage = 2;
}  // namespace

xTabBar::xTabBar() {
  m_font.size = m_fontSize;
  m_font.bold = true;
  // The family to go back to when the language is not Chinese, since onLanguageChanged overwrites
  // m_font.family.
  m_layoutFamily = m_font.family;
  m_bClickable = true;
  m_bMouseAcceptable = true;
  m_bMouseTrackable = true;
  m_bMouseTrackScreenArea = true;
  ConnectLanguageChanged(this, &xTabBar::onLanguageChanged);
}

xTabBar::~xTabBar() { DisconnectLanguageChanged(this, &xTabBar::onLanguageChanged); }

void xTabBar::loadAttributes(pugi::xml_node element) {
  xView::loadAttributes(element);
  bool bold = true;
  parseBoolAttr(element, "textBold", bold);
  // Tabs are always measured and drawn bold, whatever the layout says.
  m_font.bold = true;
  if (parseIntAttr(element, "textSize", m_fontSize)) m_font.size = m_fontSize;
  parseColorAttr(element, "textColor", m_textColor);
  parseColorAttr(element, "txtColorSelect", m_selectColor);
  parseColorAttr(element, "txtColorSelectLine", m_lineColor);
  parseStringAttr(element, "chinese_font_family", m_chineseFamily);
}

void xTabBar::setItems(const std::vector<std::string>& keys) {
  m_keys = keys;
  rebuild(true);
  requestRelayout();
}

// The index is not range-checked: one that matches no tab, such as -1, leaves no tab drawn as
// current.
void xTabBar::setCurrentIndex(int index) {
  if (index == m_current) return;
  m_current = index;
  redrawView(this);
}

// Places the tabs from left to right with a gap before each. With a gap of 20, text widths of 50
// and 70 give 20..70 and 90..160. Without `retranslate` the texts are kept and just measured
// again, unless the number of keys has changed.
void xTabBar::rebuild(bool retranslate) {
  if (retranslate || m_items.size() != m_keys.size()) {
    m_items.assign(m_keys.size(), Item{});
    for (std::size_t i = 0; i < m_keys.size(); ++i) m_items[i].text = TranslateText(m_keys[i]);
  }
  const float scale = getScale(1);
  const int gap = ScaledPixels(scale, 20);
  const int height = getLayoutRect().height();
  int x = gap;
  for (Item& item : m_items) {
    const xPoint size = m_font.measureText(item.text);
    const int top = (height - size.y) / 2;
    item.rect = xRect{x, top, x + size.x, top + size.y};
    x += gap + size.x;
  }
}

int xTabBar::onLanguageChanged(xSignal*, int, void*, int, void*) {
  const bool chinese = !m_chineseFamily.empty() && ChooseLanguage() == kChineseLanguage;
  m_font.family = chinese ? m_chineseFamily : m_layoutFamily;
  rebuild(true);
  requestRelayout();
  redrawView(this);
  return 0;
}

bool xTabBar::onScaleChanged(float newScale, float oldScale) {
  xView::onScaleChanged(newScale, oldScale);
  if (newScale <= 0 || std::fabs(newScale - oldScale) <= xScaleEpsilon) return false;
  // Computed from the unscaled m_fontSize, not from the current font size, so rounding does not
  // add up over several changes.
  const int size = ScaledPixels(newScale, m_fontSize);
  if (size != m_font.size) m_font.size = size;
  rebuild(false);
  return true;
}

bool xTabBar::onRectChanged(const xRect& oldRect) {
  const bool handled = xView::onRectChanged(oldRect);
  if (oldRect.width() != getLayoutRect().width() || oldRect.height() != getLayoutRect().height()) rebuild(true);
  return handled;
}

// Right and bottom edges count as outside, and the gaps between tabs belong to none. With the bar
// at x 100, a point at x 125 becomes 25 and hits a tab spanning 20..70.
int xTabBar::hitTest(const xPoint& point) const {
  const xPoint local{point.x - m_rectLayout.left, point.y - m_rectLayout.top};
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const xRect& rect = m_items[i].rect;
    if (local.x >= rect.left && local.x < rect.right && local.y >= rect.top && local.y < rect.bottom) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void xTabBar::updateHover(const xPoint& point) {
  const int hit = hitTest(point);
  if (hit == m_hovered) return;
  m_hovered = hit;
  // Leaving the pressed tab cancels the press for good; coming back before the release does not
  // restore it.
  if (m_pressed != -1 && m_pressed != hit) m_pressed = -1;
  redrawView(this);
}

bool xTabBar::onMouseMove(xMouseEvent& event) {
  updateHover(event.point);
  return true;
}

bool xTabBar::onMouseEnter(xMouseEvent& event) {
  updateHover(event.point);
  return true;
}

bool xTabBar::onMouseLeave(xMouseEvent& event) {
  updateHover(event.point);
  return true;
}

bool xTabBar::onMouseDown(xMouseEvent& event) {
  if (m_pressed == -1) {
    m_pressed = hitTest(event.point);
    if (m_pressed != -1 && !hasFocus() && m_pHostWinMgr != nullptr) m_pHostWinMgr->setFocus_helper(this);
    redrawView(this);
  }
  return true;
}

bool xTabBar::onMouseUp(xMouseEvent& event) {
  if (m_pressed == -1) return false;
  if (hitTest(event.point) == m_pressed) {
    const int previous = m_current;
    // m_current changes before the signal, so handlers already read the new index. The bar is
    // still used after them, so they must not delete it.
    m_current = m_pressed;
    m_signalSelected.emit(m_current, nullptr, previous);
  }
  m_pressed = -1;
  redrawView(this);
  return true;
}

bool xTabBar::paintContent(xPainter& painter) {
  if (xView::paintContent(painter)) return true;
  const float scale = getScale(1);
  const int lineWidth = ScaledPixels(scale, 2);
  const int bottom = getLayoutRect().height();
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const Item& item = m_items[i];
    const int index = static_cast<int>(i);
    xFont font = m_font;
    // rebuild measured the texts in bold, but just the current tab is drawn so; the rects
    // therefore stay put when the selection moves.
    font.bold = index == m_current;
    const bool highlighted = index == m_current || index == m_hovered;
    painter.drawText(item.rect, item.text, xTextAlignCentre, font, highlighted ? m_selectColor : m_textColor);
    if (index == m_current || index == m_pressed) {
      painter.fillRect(xRect{item.rect.left, bottom - lineWidth, item.rect.right, bottom}, m_lineColor);
    }
  }
  return true;
}

int xTabBar::wrapContentWidth() { return m_items.empty() ? 0 : m_items.back().rect.right; }

xView* createTabBar() { return new xTabBar(); }
