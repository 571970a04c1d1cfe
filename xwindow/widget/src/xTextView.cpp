/*
 * Shows a text in a rectangle, wrapping it or handing it to an over-length effect when it does not
 * fit. The text passes through stages: m_text is converted to wide characters, laid out,
 * transformed by the current effect and then cached for painting. Changes to the text, font or
 * rectangle must drop the cached results before refreshEffect measures again. Effects are made
 * once per id and held in m_effects; m_pEffect merely points to the current one, or is null when
 * there is none.
 */
#include "xwindow/widget/src/xTextView.h"

#include <algorithm>
#include <cmath>

#include "foundation/strings.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/text_fit.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// An override with both parts replaces the value; one part replaces that part only.
int combineHint(int own, int hint) {
  const int vertical = hint & xGravityVerticalMask;
  const int horizontal = hint & xGravityHorizontalMask;
  if (vertical != 0 && horizontal != 0) return hint;
  if (vertical != 0) return (own & ~xGravityVerticalMask) | vertical;
  // The mask clears the old part first: own left and top with a hint of right gives right and top,
  // not left and right together.
  if (horizontal != 0) return (own & ~xGravityHorizontalMask) | horizontal;
  return own;
}

// The overlength_style names in order; missing or yielding nothing: the ellipsis alone.
std::vector<int> overLengthIds(pugi::xml_node element) {
  std::vector<int> ids;
  std::string names;
  if (parseStringAttr(element, "overlength_style", names)) {
    std::size_t start = 0;
    while (start <= names.size()) {
      // A last name has no separator after it; taking the smaller value turns npos into the
      // string's end. Otherwise end + 1 would wrap to 0 and the loop would start over. For "a|b"
      // the starts are 0, 2 and then 4, which ends the loop.
      const std::size_t end = std::min(names.find('|', start), names.size());
      const std::string name = trimString(names.substr(start, end - start));
      start = end + 1;
      if (name == "direct_cut") {
        // Id 0 stands for no effect; loadAttributes turns it into a null pointer.
        ids.push_back(0);
        continue;
      }
      const int id = OverLengthEffectRegistry::instance().idOfName(name);
      if (id == -1) {
        xLog(xLogWarning, "Unknow overlength_type:%s", name.c_str());
        // An unknown name is skipped and the remaining ones still count.
        continue;
      }
      ids.push_back(id);
    }
  }
  if (ids.empty()) ids.push_back(COverLengthEllipsisEffect::kId);
  return ids;
}

}  // namespace

xTextView::xTextView() {
  m_font.size = m_textSize;
  m_signalAppearChanged.connect(this, &xTextView::onAppearChanged);
}

xTextView::~xTextView() {
  m_signalAppearChanged.disconnect(this, &xTextView::onAppearChanged);
  // Cleared first because it points into m_effects.
  m_pEffect = nullptr;
  m_effects.clear();
}

int xTextView::onAppearChanged(xSignal* /*signal*/, int appeared, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  if (m_pEffect == nullptr) return 0;
  if (appeared != 0) {
    // Appearing starts the effect afresh from current measurements; disappearing stops it.
    refreshEffect(true);
  } else {
    m_pEffect->deactivate();
  }
  return 0;
}

void xTextView::setText(const std::string& text) {
  // True means the object has already received its text; otherwise the text itself is shown.
  if (!bindTextTranslate(this, text)) setTranslatedText(text);
}

void xTextView::updateText(const std::string& text) { setText(text); }

void xTextView::setTranslatedText(const std::string& text) {
  if (text == m_text) return;
  m_text = text;
  onTextChanged();
}

void xTextView::onTextChanged() {
  m_textSizeCache = {-1, -1};
  m_displaySize = {-1, -1};
  m_bWideValid = false;
  m_signalTextChanged.emit(0, nullptr, 0, this);
  m_bDisplayValid = false;
  // No redraw is asked for here, because the relayout follows.
  refreshEffect(false);
  relayoutView(this);
}

void xTextView::clearCaches() {
  m_textSizeCache = {-1, -1};
  m_displaySize = {-1, -1};
  m_bDisplayValid = false;
  m_bWideValid = false;
}

void xTextView::setGravity(int gravity) {
  if (gravity == m_gravity) return;
  // Gravity moves the text without changing its size or content, so the caches stay valid.
  m_gravity = gravity;
  redrawView(this);
}

void xTextView::setTextRect(const xRect& rect) {
  if (rect == m_rectText) return;
  m_rectText = rect;
  // The rectangle decides both wrapping and overflow, so results made for the old one are dropped.
  clearCaches();
  refreshEffect(true);
}

COverLengthEffectBase* xTextView::findOverLengthEffect(int id) const {
  for (const auto& effect : m_effects) {
    if (effect->id() == id) return effect.get();
  }
  return nullptr;
}

COverLengthEffectBase* xTextView::effectOf(int id) {
  // Reusing the object keeps the attributes it loaded earlier when a style is chosen again.
  if (COverLengthEffectBase* made = findOverLengthEffect(id)) return made;
  COverLengthEffectBase* created = OverLengthEffectRegistry::instance().createById(id);
  if (created == nullptr) return nullptr;
  created->setHost(this);
  m_effects.emplace_back(created);
  return created;
}

bool xTextView::setOverLengthStyle(int id) {
  if (m_pEffect != nullptr && m_pEffect->id() == id) return false;
  m_bDisplayValid = false;
  m_displaySize = {-1, -1};
  // The old effect is stopped before the pointer moves on, since it stays alive in m_effects.
  if (m_pEffect != nullptr) m_pEffect->deactivate();
  m_pEffect = nullptr;
  if (id == 0) return true;
  m_pEffect = effectOf(id);
  // An id the registry cannot create leaves the view without an effect, yet the answer is still
  // true.
  if (m_pEffect != nullptr) {
    clearCaches();
    refreshEffect(true);
  }
  return true;
}

void xTextView::enableScrollEffect(bool enable) {
  for (const auto& effect : m_effects) {
    // Looks through all effects made so far, so the scroll effect is switched even while another
    // one is current.
    if (effect->id() != CHorizontalScrollEffect::kId) continue;
    if (auto* scroll = dynamic_cast<COverLengthScrollEffectBase*>(effect.get())) scroll->setEnabled(enable);
  }
}

void xTextView::refreshEffect(bool redraw) {
  if (m_pEffect == nullptr) return;
  // Stopped first, so that activate starts from the new overflow state rather than continuing the
  // old run.
  m_pEffect->deactivate();
  const xPoint size = getTextSize();
  const bool overflow = size.x > m_rectText.width() || size.y > m_rectText.height();
  if (!m_pEffect->activate(overflow) && redraw) redrawView(this);
}

const std::u16string& xTextView::getWideText() {
  if (!m_bWideValid) {
    m_wideText = utf8ToWide(m_text);
    m_bWideValid = true;
  }
  return m_wideText;
}

xPoint xTextView::getTextSize() {
  // A negative width marks an unmeasured text; an empty text's width of 0 is a valid cached
  // result. The size is that of the text before wrapping.
  if (m_textSizeCache.x < 0) m_textSizeCache = measureWide(getWideText(), m_font);
  return m_textSizeCache;
}

std::u16string xTextView::layoutText() {
  const std::u16string& wide = getWideText();
  const xPoint size = getTextSize();
  if (m_rectText.width() >= size.x && m_rectText.height() >= size.y) return wide;
  if (!m_bMultiline) return wide;
  // With a wrap_content height the text determines the height, so the present rectangle must not
  // limit the lines.
  const int maxHeight = m_height == xWrapContent ? -1 : m_rectText.height();
  return wrapTextLines(wide, m_font, m_rectText.width(), m_bCheckCutable, maxHeight, true);
}

std::u16string xTextView::getDisplayTextW() {
  if (m_bDisplayValid) return m_displayText;
  std::u16string laid = layoutText();
  const xPoint size = measureWide(laid, m_font);
  // Measured after wrapping: a multiline text that fits once wrapped is not treated as overflowing
  // here. needsTransform lets an effect change a text that fits.
  const bool overflow = size.x > m_rectText.width() || size.y > m_rectText.height();
  if (m_pEffect != nullptr && (overflow || m_pEffect->needsTransform())) {
    laid = utf8ToWide(m_pEffect->transformText(m_rectText, wideToUtf8(laid)));
  }
  m_displayText = std::move(laid);
  m_bDisplayValid = true;
  m_displaySize = {-1, -1};
  return m_displayText;
}

std::string xTextView::getDisplayText() { return wideToUtf8(getDisplayTextW()); }

xPoint xTextView::getDisplayTextSize() {
  if (m_displaySize.x < 0 || !m_bDisplayValid) {
    // Must run before the assignment, because building the display text resets m_displaySize.
    const std::u16string shown = getDisplayTextW();
    m_displaySize = measureWide(shown, m_font);
  }
  return m_displaySize;
}

int xTextView::getEffectiveGravity() {
  if (m_pEffect == nullptr) return m_gravity;
  const xPoint size = getTextSize();
  // Compares the unwrapped size, so a long line takes the effect's hint even if wrapping would
  // make it fit.
  if (size.x <= m_rectText.width() && size.y <= m_rectText.height()) return m_gravity;
  return combineHint(m_gravity, m_pEffect->getGravityHint());
}

int xTextView::getEffectiveAlign() {
  if (m_pEffect == nullptr) return m_align;
  const xPoint size = getTextSize();
  if (size.x <= m_rectText.width() && size.y <= m_rectText.height()) return m_align;
  return combineHint(m_align, m_pEffect->getAlignHint());
}

xRect xTextView::getTextOffsetRect() {
  xRect rect = getLocalRect();
  if (m_pEffect != nullptr) rect.offsetByPoint(m_pEffect->getDrawOffset());
  return rect;
}

void xTextView::paintText(xPainter& painter, xColor color) {
  if (m_text.empty()) return;
  const xPoint size = getDisplayTextSize();
  xRect placed;
  placed.setXYWH(0, 0, size.x, size.y);
  applyGravity(m_rectText, getEffectiveGravity(), placed);
  // Text larger than its rectangle is confined to it.
  placed.intersect(m_rectText);
  const bool clip = m_rectText != getLocalContentRect();
  const xRegion savedClip = painter.clip();
  if (clip) {
    const xPoint origin = painter.origin();
    // The placed rectangle is view-local; adding the painter's origin brings it into the clip's
    // coordinates. The saved clip is restored after drawing so that later painting is unaffected.
    painter.setClip(placed.offsetBy(origin.x, origin.y), xClipIntersect, false);
  }
  // The effect's offset goes in as a separate point, so the text can shift while its rectangle and
  // clip stay put.
  painter.drawTextEx(placed, getDisplayText(), getEffectiveAlign(), getTextOffsetRect().topLeft(), m_font, color);
  if (clip) painter.setClipRegion(savedClip);
}

bool xTextView::paintContent(xPainter& painter) {
  if (xView::paintContent(painter)) return true;
  // An effect that paints the content itself replaces the ordinary text.
  if (m_pEffect != nullptr && m_pEffect->paintContent(painter)) return true;
  paintText(painter, m_textColor);
  return true;
}

int xTextView::scaledLogical(int value) {
  // Rounds to the nearest pixel: 5 at scale 1.5 is 7.5 and becomes 8.
  return static_cast<int>(static_cast<float>(value) * getScale(1) + 0.5f);
}

int xTextView::wrapContentWidth() {
  int width = 0;
  if (m_pEffect != nullptr && m_pEffect->getWrapContentWidth(width)) return width;
  width = getTextSize().x;
  // -1 means no limit. A limit of 100 at scale 1.5 cuts a text 220 wide to 150.
  if (m_width == xWrapContent && m_wrapLimited != -1) width = std::min(width, scaledLogical(m_wrapLimited));
  return width;
}

int xTextView::wrapContentHeight() {
  int height = 0;
  if (m_pEffect != nullptr && m_pEffect->getWrapContentHeight(height)) return height;
  std::u16string text = getWideText();
  if (m_bMultiline) {
    // The width comes from the parent here and is not known from this view, so the height is that
    // of the unwrapped text.
    if (m_width == xMatchParent) {
      xLog(xLogWarning, "xTextView::wrapContentHeight, can not get right width");
    } else {
      // Padding is taken off so that lines break at the width left for the text.
      const int available = measureWidth() - scaledLogical(m_paddingLeft) - scaledLogical(m_paddingRight);
      if (available > 0) text = wrapTextLines(text, m_font, available, m_bCheckCutable, -1, true);
    }
  }
  height = measureWide(text, m_font).y;
  if (m_height == xWrapContent && m_wrapLimitedHeight != -1) {
    height = std::min(height, scaledLogical(m_wrapLimitedHeight));
  }
  return height;
}

bool xTextView::onScaleChanged(float newScale, float oldScale) {
  if (newScale <= 0 || std::fabs(newScale - oldScale) <= xScaleEpsilon) return false;
  xView::onScaleChanged(newScale, oldScale);
  // Kept for loadAttributes, which needs it to size the font.
  m_scale = newScale;
  const int size = static_cast<int>(static_cast<float>(m_textSize) * newScale + 0.5f);
  // Rounding can give the same font size, as 20 at scale 1.02 does; the measurements then still
  // hold.
  if (size == m_font.size) return false;
  m_font.size = size;
  clearCaches();
  return true;
}

bool xTextView::onRectChanged(const xRect& oldRect) {
  const bool handled = xView::onRectChanged(oldRect);
  const xRect content = getLocalContentRect();
  // A text rectangle that is already set survives a change the base class handled; otherwise it
  // follows the content rectangle.
  if ((!handled || m_rectText.isEmpty()) && content != m_rectText) {
    m_rectText = content;
    clearCaches();
    refreshEffect(true);
  }
  return handled;
}

void xTextView::loadAttributes(pugi::xml_node element) {
  xView::loadAttributes(element);
  parseGravityAttr(element, "gravity", m_gravity);
  parseGravityAttr(element, "align", m_align);
  std::string text;
  if (parseStringAttr(element, "text", text)) {
    m_text = text;
    clearCaches();
    // Binding is left out when translation would change nothing; the key stored above is then the
    // text shown.
    if (!text.empty() && translateString(text) != text) bindTextTranslate(this, text);
  }
  parseColorAttr(element, "textColor", m_textColor);
  if (parseIntAttr(element, "textSize", m_textSize)) {
    // Without a positive scale yet, 1 is used so that the font does not get size 0.
    m_font.size = static_cast<int>(static_cast<float>(m_textSize) * (m_scale > 0 ? m_scale : 1.0f) + 0.5f);
    clearCaches();
  }
  if (parseBoolAttr(element, "textBold", m_font.bold)) clearCaches();
  parseBoolAttr(element, "multiline", m_bMultiline);
  parseBoolAttr(element, "checkcutable", m_bCheckCutable);
  parseIntAttr(element, "wraplimited", m_wrapLimited);
  parseIntAttr(element, "wraplimitedHeight", m_wrapLimitedHeight);

  const std::vector<int> ids = overLengthIds(element);
  for (const int id : ids) {
    // Each named effect is made and reads its attributes now, so setOverLengthStyle can switch to
    // it later without the layout. The last name in the list stays current.
    m_pEffect = id == 0 ? nullptr : effectOf(id);
    if (m_pEffect != nullptr) m_pEffect->loadAttributes(element);
  }
  // The ellipsis, when named, ends current whatever followed it.
  if (std::find(ids.begin(), ids.end(), COverLengthEllipsisEffect::kId) != ids.end()) {
    m_pEffect = effectOf(COverLengthEllipsisEffect::kId);
  }
  // Multiline, cutting and effect settings were read after the earlier clears and also shape the
  // displayed text.
  clearCaches();
}

xView* createTextView() { return new xTextView(); }
