/*
 * Paints the hint and border of an edit view and links a multi-line edit view with its scroll bar.
 * The bar is its own notify target, so line, page and delta moves all go through scrollEdit, which
 * gives the edit view the focus and then scrolls it. The container looks up both children by id,
 * hands each to the other, and scrolls the edit view itself on the wheel. The hover handlers just
 * store a border colour and ask for a redraw; focus is read while painting and wins over the
 * stored colour.
 */
#include "loader_xwin/edit_scroll.h"

#include <cmath>

#include "loader_xwin/app_view_helpers.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xml_attr_readers.h"

// ---- CEditHintTextHandle ----

void CEditHintTextHandle::loadAttributes(pugi::xml_node element) {
  std::string text;
  if (parseStringAttr(element, "text", text)) {
    // The direct call is the fallback for a text that bindTextTranslate reports as not bound.
    if (!bindTextTranslate(this, text)) setTranslatedText(text);
  }
  m_textSize = element.attribute("textSize").as_int(m_textSize);
  parseIntAttr(element, "borderRound", m_borderRound);
  CHintTextHandle::loadAttributes(element);
}

void CEditHintTextHandle::setTranslatedText(const std::string& text) {
  m_fullHint = text;
  // Only marks the elided text as stale, because eliding needs the view's font and width, which
  // are read at paint time.
  m_bElidedFresh = false;
}

bool CEditHintTextHandle::onPaintContent(xView* view, xPainter& painter) {
  auto* host = dynamic_cast<xTextView*>(view);
  if (host != nullptr && !m_bElidedFresh) {
    xFont font = host->getFont();
    // A textSize of -1 keeps the view's own font size; otherwise it is scaled and rounded, so 14
    // at scale 1.5 gives 21.
    if (m_textSize != -1) font.size = static_cast<int>(std::lround(static_cast<float>(m_textSize) * host->getScale(1)));
    // Kept as elided until a new hint arrives, even when the view grows.
    CHintTextHandle::setText(makeEllipsisText(m_fullHint, host->getLocalContentRect().width(), font));
    m_bElidedFresh = true;
  }
  return CHintTextHandle::onPaintContent(view, painter);
}

bool CEditHintTextHandle::onPaintBackground(xView* view, xPainter& painter) {
  if (m_borderRound < 1) return false;
  const float scale = view->getScale(1);
  const xColor color = view->hasFocus() ? xColor{kBorderHighlightColor} : m_currentColor;
  DrawRoundOutline(painter, view->getLocalRect(), ScaledPixels(scale, 1), ScaledPixels(scale, m_borderRound), color);
  return false;
}

bool CEditHintTextHandle::onMouseEnter(xView* view, xMouseEvent&) {
  m_currentColor = xColor{kBorderHighlightColor};
  redrawView(view);
  return false;
}

bool CEditHintTextHandle::onMouseLeave(xView* view, xMouseEvent&) {
  m_currentColor = xColor{kBorderNormalColor};
  redrawView(view);
  return false;
}

// ---- xEditScrollCtrl ----

xEditScrollCtrl::xEditScrollCtrl() { m_pNotify = this; }

// The edit view is not touched: a tree deleted without closing may have taken it first; our slot
// on it goes with the handler part.
xEditScrollCtrl::~xEditScrollCtrl() = default;

void xEditScrollCtrl::setEditView(xEditTextView* edit) {
  // Setting the same view again must not connect the slot a second time.
  if (edit == m_pEdit) return;
  // The old view's slot goes before the pointer changes; otherwise closing a view that was
  // replaced would detach the new one.
  if (m_pEdit != nullptr) m_pEdit->m_signalClosed.disconnect(this, &xEditScrollCtrl::onEditClosed);
  m_pEdit = edit;
  if (m_pEdit != nullptr) m_pEdit->m_signalClosed.connect(this, &xEditScrollCtrl::onEditClosed);
}

int xEditScrollCtrl::onEditClosed(xSignal*, int, void*, int, void*) {
  // Nulls m_pEdit, so later scroll calls return false instead of reaching a closed view.
  setEditView(nullptr);
  return 0;
}

void xEditScrollCtrl::loadAttributes(pugi::xml_node element) {
  xScrollBar::loadAttributes(element);
  parseIntAttr(element, "arrow_move_offset", m_arrowStep);
}

bool xEditScrollCtrl::scrollEdit(int pixels) {
  // Zero also covers an arrow step that was never configured: the arrows then neither scroll nor
  // take the focus.
  if (m_pEdit == nullptr || pixels == 0) return false;
  if (!m_pEdit->hasFocus() && m_pHostWinMgr != nullptr) m_pHostWinMgr->setFocus_helper(m_pEdit);
  // The sign is the direction and the edit view gets a positive amount: with a step of 20,
  // lineBack passes -20 and ends in scrollUp(20).
  return pixels < 0 ? m_pEdit->scrollUp(-pixels) : m_pEdit->scrollDown(pixels);
}

bool xEditScrollCtrl::lineBack() { return scrollEdit(-m_arrowStep); }
bool xEditScrollCtrl::lineForward() { return scrollEdit(m_arrowStep); }
// A page is the edit view's layout height. It is read before scrollEdit can test the pointer,
// hence the null check here.
bool xEditScrollCtrl::pageBack() { return m_pEdit != nullptr && scrollEdit(-m_pEdit->getLayoutRect().height()); }
bool xEditScrollCtrl::pageForward() { return m_pEdit != nullptr && scrollEdit(m_pEdit->getLayoutRect().height()); }
bool xEditScrollCtrl::scrollByDelta(int delta) { return scrollEdit(delta); }

// ---- xMultiEditScrollView ----

xMultiEditScrollView::xMultiEditScrollView() {
  m_bMouseAcceptable = true;
  m_bMouseTrackable = true;
}

void xMultiEditScrollView::loadChildren(pugi::xml_node element) {
  // The base call creates the children, so it has to come before the lookups by id.
  xLinearLayout::loadChildren(element);
  m_pEdit = dynamic_cast<xEditTextView*>(findViewById("editMultiScroll"));
  auto* scroll = dynamic_cast<xEditScrollCtrl*>(findViewById("scrollCtrl"));
  if (m_pEdit != nullptr && scroll != nullptr) {
    scroll->setEditView(m_pEdit);
    m_pEdit->setScrollCtrl(scroll);
  }
}

void xMultiEditScrollView::loadAttributes(pugi::xml_node element) {
  xLinearLayout::loadAttributes(element);
  parseIntAttr(element, "mouse_wheel_roll_offset", m_wheelStep);
}

void xMultiEditScrollView::setHover(bool hovered) {
  if (m_pEdit == nullptr || !m_pEdit->isEnabled()) return;
  m_currentColor = xColor{hovered ? kBorderHighlightColor : kBorderNormalColor};
  invalidate(false);
}

bool xMultiEditScrollView::onMouseEnter(xMouseEvent&) {
  setHover(true);
  return false;
}

bool xMultiEditScrollView::onMouseLeave(xMouseEvent&) {
  setHover(false);
  return false;
}

bool xMultiEditScrollView::onMouseWheel(xMouseWheelEvent& event) {
  if (m_pEdit == nullptr) return false;
  // Only the sign of delta counts, not its size: -120 and -240 both scroll down by one
  // m_wheelStep.
  return event.delta < 0 ? m_pEdit->scrollDown(m_wheelStep) : m_pEdit->scrollUp(m_wheelStep);
}

bool xMultiEditScrollView::onFocusChanged(bool) {
  // The border colour depends on the focus at paint time, so a focus change needs a repaint to
  // show.
  invalidate();
  return false;
}

bool xMultiEditScrollView::paintBackground(xPainter& painter) {
  // A style that paints the background itself replaces the outline below.
  if (m_pStyle != nullptr && m_pStyle->onPaintBackground(this, painter)) return true;
  if (m_pEdit == nullptr) return true;
  const float scale = getScale(1);
  const xColor color = m_pEdit->hasFocus() ? xColor{kBorderHighlightColor} : m_currentColor;
  // Adding 0.5 before the cast rounds to the nearest pixel: a line width of 1 at scale 1.5 becomes
  // 2.
  DrawRoundOutline(painter, getLocalRect(), static_cast<int>(painter.getLineWidth() * scale + 0.5f),
                   ScaledPixels(scale, 4), color);
  return true;
}

xViewHandler* createEditHintTextHandle() { return new CEditHintTextHandle(); }
xView* createEditScrollCtrl() { return new xEditScrollCtrl(); }
xView* createMultiEditScrollView() { return new xMultiEditScrollView(); }
