/*
 * Shows two kinds of small windows tied to an owner's window, and draws a hover border.
 * CPopTipWindowBase keeps at most one CPopTipWidget, which a single-shot timer closes.
 * CToolTipHandle waits on a hover timer, makes its CToolTipFrame on first need, then hides and
 * reuses it; the frame's appear signal drives the duration timer. Both holders keep a raw pointer
 * to their window, clear it through its closed signal, and disconnect before closing the window
 * themselves. CMouseHoverRectHandle is independent of the tips and just paints a border.
 */
#include "loader_xwin/tips.h"

#include <algorithm>
#include <cstdint>

#include "loader_xwin/app_view_helpers.h"
#include "loader_xwin/desktop_helpers.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

constexpr int kPopTipLayer = 9;
constexpr unsigned kPopTipFlags = 0x1880;  // top-most, layered pop-up
constexpr int kToolTipLayer = 18;
constexpr unsigned kToolTipFlags = 0x880;  // layered pop-up
constexpr int kShowActivated = xShowToTop | xShowActivate | xShowRestore;

// Makes the tip's window under its owner's and ties the two, so the tip follows the owner's moves.
// Making it runs handlers that may close the owner or take its window (freed at once outside a
// native event): the tip then has no owner, and its window goes. False without a window.
bool createTipWindow(xView& tip, xView* owner, int layer, unsigned flags) {
  const xWindowObject* ownerWindow = owner != nullptr ? owner->getHostWindow() : nullptr;
  if (tip.m_pHostWinMgr == nullptr || ownerWindow == nullptr) return false;
  // The serial tells the owner's window from a later one that may reuse its address.
  const std::uint64_t ownerSerial = ownerWindow->m_serial;
  const xViewWatch ownerWatch(owner);
  // A root's window needs its root parameters, which only a root element's own attributes make.
  tip.getLayoutInParent();
  xWindowObject* window = tip.m_pHostWinMgr->createWindow(&tip, layer, flags, ownerWindow->getHandle(), nullptr);
  if (window == nullptr) return false;
  // The watch is asked first, since `owner` may be dangling after createWindow. A closed owner or
  // a window with another serial counts as gone, and the new window is released.
  xWindowObject* ownerNow = ownerWatch.alive() && !owner->m_bClosed ? owner->getHostWindow() : nullptr;
  if (ownerNow == nullptr || ownerNow->m_serial != ownerSerial) {
    window->release();
    return false;
  }
  ownerNow->m_followerBits |= xMovesFollowers;
  window->m_followerBits |= xFollowsMaster;
  return true;
}

bool containsPoint(const xRect& rect, const xPoint& point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

void PaintTipBackground(xView& view, xPainter& painter) {
  painter.fillRoundRect(view.getLocalRect(), ScaledPixels(view.getScale(1), 4), xColor{kTipBackgroundColor});
}

// ---- CPopTipWindowBase ----

CPopTipWindowBase::CPopTipWindowBase() = default;

CPopTipWindowBase::~CPopTipWindowBase() { HidePopTip(); }

void CPopTipWindowBase::ShowPopTip(const std::string& text, int type) {
  m_tipTimer.stop();
  if (m_pPopTip != nullptr) {
    m_pPopTip->setText(text);
    m_pPopTip->setType(type);
    m_pPopTip->place();
  } else {
    auto* tip = new CPopTipWidget(this, type, text);
    // A tip without a window is closed and not stored, so m_pPopTip is set just for tips that were
    // really created, and a failed attempt starts no timer.
    if (!tip->isCreated()) {
      xLog(xLogError, "CPopTipWindowBase: the tip window was not made");
      tip->close();
      return;
    }
    m_pPopTip = tip;
    tip->m_signalClosed.connect(this, &CPopTipWindowBase::onTipClosed);
  }
  m_pPopTip->show(kShowActivated);
  m_tipTimer.startSingleShot(kTipMs, this, &CPopTipWindowBase::onTipTimeout);
}

void CPopTipWindowBase::onTipTimeout(xKernel::xThreadTimer*, int) { HidePopTip(); }

void CPopTipWindowBase::HidePopTip() {
  m_tipTimer.stop();
  CPopTipWidget* tip = m_pPopTip;
  if (tip == nullptr) return;
  // Forgetting comes first: it disconnects onTipClosed and clears m_pPopTip, so closing the tip
  // does not call back into this object, which may be in its destructor.
  forgetTip();
  tip->close();
}

// Runs when the tip is closed by something other than HidePopTip, which disconnects first. It
// drops the pointer without closing the tip again.
int CPopTipWindowBase::onTipClosed(xSignal*, int, void*, int, void*) {
  m_tipTimer.stop();
  forgetTip();
  return 0;
}

void CPopTipWindowBase::forgetTip() {
  if (m_pPopTip == nullptr) return;
  m_pPopTip->m_signalClosed.disconnect(this, &CPopTipWindowBase::onTipClosed);
  m_pPopTip = nullptr;
}

// ---- CPopTipWidget ----

CPopTipWidget::CPopTipWidget(xView* owner, int type, const std::string& text) : m_pOwner(owner), m_type(type) {
  if (!loadLayout(kLayout)) return;
  m_pIcon = dynamic_cast<xImageView*>(findViewById("Icon"));
  m_pTipText = dynamic_cast<xTextView*>(findViewById("TipText"));
  // Icon and text go in before the window is made, so place() measures the tip with its content.
  setType(type);
  setText(text);
  if (createTipWindow(*this, owner, kPopTipLayer, kPopTipFlags)) place();
}

const char* CPopTipWidget::iconOf(int type) {
  switch (type) {
    case kPopTipError:
      return "tips_icon_error.svg";
    case kPopTipSuccess:
      return "tips_icon_success.svg";
    default:
      return "tips_icon_information.svg";
  }
}

// Does not move the window; a new text can change the width, so ShowPopTip calls place()
// afterwards.
void CPopTipWidget::setText(const std::string& text) {
  m_text = text;
  if (m_pTipText != nullptr) m_pTipText->setText(text);
  redrawView(this);
}

void CPopTipWidget::setType(int type) {
  m_type = type;
  if (m_pIcon != nullptr) m_pIcon->setSrc(iconOf(type));
}

void CPopTipWidget::place() {
  if (getHostWindow() == nullptr || m_pOwner == nullptr) return;
  const xRect owner = GetWindowRectOfView(m_pOwner);
  const float scale = getScale(1);
  const int width = getOuterWidth();
  const int height = getOuterHeight();
  xRect rect;
  // An owner at left 100 and 800 wide with a tip 200 wide gives 100 - (200 - 800) / 2 = 400, so
  // both share the centre 500. A tip wider than its owner sticks out on both sides.
  rect.setXYWH(owner.left - (width - owner.width()) / 2, owner.top + ScaledPixels(scale, 80), width, height);
  // The root parameters hold unscaled units, so the pixels are divided by the scale: 400 at scale
  // 2 is stored as 200.
  if (RootLayoutParams* params = toRootLayoutParams(getLayoutInParent())) {
    params->m_rectLogic.setXYWH(static_cast<int>(rect.left / scale), static_cast<int>(rect.top / scale),
                                static_cast<int>(rect.width() / scale), static_cast<int>(rect.height() / scale));
  }
  SetWindowRectOfView(this, false, rect);
}

bool CPopTipWidget::paintBackground(xPainter& painter) {
  xFrameLayout::paintBackground(painter);
  PaintTipBackground(*this, painter);
  return true;
}

// ---- CToolTipHandle ----

CToolTipHandle::CToolTipHandle() : xViewHandler(0) {}

CToolTipHandle::~CToolTipHandle() {
  m_hoverTimer.stop();
  m_durationTimer.stop();
  if (m_pConnectedView != nullptr) m_pConnectedView->m_signalAppearChanged.disconnect(this, &CToolTipHandle::onViewAppear);
  closeFrame();
}

void CToolTipHandle::loadAttributes(pugi::xml_node element) {
  parseIntAttr(element, "duration", m_durationMs);
  parseStringAttr(element, "text", m_text);
  parseIntAttr(element, "type", m_type);
  // onAttach returns when there is no owner yet and does not connect twice to the same view, so it
  // can be called from here as well as on attaching.
  onAttach();
}

void CToolTipHandle::onAttach() {
  if (owner() == nullptr || m_pConnectedView == owner()) return;
  m_pConnectedView = owner();
  m_pConnectedView->m_signalAppearChanged.connect(this, &CToolTipHandle::onViewAppear);
}

int CToolTipHandle::onViewAppear(xSignal*, int appeared, void*, int, void*) {
  if (appeared == 0) {
    m_hoverTimer.stop();
    hideFrame();
  }
  return 0;
}

bool CToolTipHandle::onMouseEnter(xView* view, xMouseEvent& event) {
  if (!view->isAppeared()) return false;
  m_lastPoint = event.point;
  m_bShown = false;
  // The wait counts from entering the view; later moves update m_lastPoint but do not restart the
  // timer.
  m_hoverTimer.startSingleShot(kHoverMs, this, &CToolTipHandle::onHoverTimeout);
  return false;
}

bool CToolTipHandle::onMouseLeave(xView*, xMouseEvent&) {
  hideFrame();
  m_hoverTimer.stop();
  m_bShown = false;
  return false;
}

bool CToolTipHandle::onMouseMove(xView* view, xMouseEvent& event) {
  if (!view->isAppeared() || event.point == m_lastPoint) return false;
  m_lastPoint = event.point;
  // Brings the frame back after its duration ran out, without a new hover wait. The point
  // comparison above keeps a move event at an unchanged position from doing so while the mouse
  // rests.
  if (m_bShown && m_pFrame != nullptr && !m_pFrame->isAppeared()) showFrame();
  return false;
}

void CToolTipHandle::onHoverTimeout(xKernel::xThreadTimer*, int) {
  xView* view = owner();
  if (view == nullptr) return;
  const xRect window = GetWindowRectOfView(view);
  // The mouse may have gone elsewhere during the wait, so the cursor is checked against the view's
  // rect, shifted from window to screen coordinates.
  const xRect screen = view->getLayoutRect().offsetBy(window.left, window.top);
  if (!containsPoint(screen, GetCursorScreenPos())) return;
  if (m_pFrame == nullptr && !createFrame()) return;
  if (m_bShown) return;
  showFrame();
  m_bShown = true;
}

void CToolTipHandle::showFrame() {
  if (m_pFrame == nullptr) return;
  // The text goes in first because the outer size used for the placement depends on it.
  m_pFrame->setText(m_text);
  if (m_text.empty()) return;
  const xRect rect = placement(m_lastPoint, m_pFrame->getOuterWidth(), m_pFrame->getOuterHeight());
  SetWindowRectOfView(m_pFrame, true, rect);
  m_pFrame->show(0);
  m_pFrame->invalidate();
}

// Type 1 puts the frame just above the window, with a gap of one logical pixel; otherwise it
// starts 18 logical pixels below the mouse. Without a view, a window manager or a work area the
// result is not adjusted to the monitor.
xRect CToolTipHandle::placement(const xPoint& point, int frameWidth, int frameHeight) {
  xView* view = owner();
  const float scale = view != nullptr ? view->getScale(1) : 1.0f;
  const xRect origin = view != nullptr ? GetWindowRectOfView(view) : xRect();
  xRect rect;
  rect.left = origin.left + point.x;
  rect.right = rect.left + frameWidth;
  if (m_type == 1) {
    rect.bottom = origin.top - static_cast<int>(scale + 0.5f);
    rect.top = rect.bottom - frameHeight;
  } else {
    rect.top = origin.top + point.y + ScaledPixels(scale, 18);
    rect.bottom = rect.top + frameHeight;
  }
  if (view == nullptr || view->m_pHostWinMgr == nullptr) return rect;
  const xRect work = GetMonitorWorkArea(*view->m_pHostWinMgr, origin);
  if (work.isEmpty()) return rect;
  if (rect.right > work.right) {
    // Flips the frame to the left of the mouse: with the work area ending at 1920, a mouse at 1900
    // and a width of 200, it moves from 1900..2100 to 1700..1900. It does not start left of the
    // work area.
    rect.left = std::max(work.left, rect.left - frameWidth);
    rect.right = rect.left + frameWidth;
  }
  if (m_type == 1 && rect.top < work.top) {
    rect.top = work.top;
    rect.bottom = rect.top + frameHeight;
  } else if (m_type == 0 && rect.bottom > work.bottom) {
    // Flips the frame above the mouse, clear of the pointer. At scale 1, with the mouse at y 1070,
    // a height of 30 and a work area ending at 1080, 1088..1118 becomes 1030..1060.
    rect.bottom = origin.top + point.y - ScaledPixels(scale, 10);
    rect.top = rect.bottom - frameHeight;
  }
  return rect;
}

bool CToolTipHandle::createFrame() {
  closeFrame();
  auto* frame = new CToolTipFrame(owner());
  if (!frame->isCreated()) {
    frame->close();
    return false;
  }
  m_pFrame = frame;
  frame->setText(m_text);
  frame->m_signalAppearChanged.connect(this, &CToolTipHandle::onFrameAppear);
  frame->m_signalClosed.connect(this, &CToolTipHandle::onFrameClosed);
  return true;
}

// The duration counts from the moment the frame appears. m_bShown stays set when the frame goes,
// which lets onMouseMove show it again.
int CToolTipHandle::onFrameAppear(xSignal*, int appeared, void*, int, void*) {
  if (appeared != 0) {
    m_durationTimer.startSingleShot(m_durationMs, this, &CToolTipHandle::onDurationTimeout);
  } else {
    m_durationTimer.stop();
  }
  return 0;
}

void CToolTipHandle::onDurationTimeout(xKernel::xThreadTimer*, int) { hideFrame(); }

int CToolTipHandle::onFrameClosed(xSignal*, int, void*, int, void*) {
  if (m_pFrame != nullptr) {
    m_pFrame->m_signalAppearChanged.disconnect(this, &CToolTipHandle::onFrameAppear);
    m_pFrame->m_signalClosed.disconnect(this, &CToolTipHandle::onFrameClosed);
  }
  m_pFrame = nullptr;
  m_durationTimer.stop();
  return 0;
}

void CToolTipHandle::hideFrame() {
  if (m_pFrame != nullptr && m_pFrame->isVisible()) m_pFrame->hide();
}

void CToolTipHandle::closeFrame() {
  CToolTipFrame* frame = m_pFrame;
  if (frame == nullptr) return;
  // A plain call, not a signal: it disconnects both slots, clears m_pFrame and stops the duration
  // timer, so hide() and close() below cause no callbacks. This is why `frame` holds a copy of the
  // pointer.
  onFrameClosed(nullptr, 0, nullptr, 0, nullptr);
  frame->hide();
  frame->close();
}

// ---- CToolTipFrame ----

CToolTipFrame::CToolTipFrame(xView* owner) {
  if (!loadLayout(kLayout)) return;
  m_pText = dynamic_cast<xTextView*>(findViewById("ToolTipText"));
  // Set before the window is made, so that it starts hidden and showFrame can place it first.
  m_visibility = xInvisible;
  createTipWindow(*this, owner, kToolTipLayer, kToolTipFlags);
}

void CToolTipFrame::setText(const std::string& text) {
  if (m_pText != nullptr && m_pText->getText() != text) m_pText->setText(text);
}

std::string CToolTipFrame::text() const { return m_pText != nullptr ? m_pText->getText() : std::string(); }

bool CToolTipFrame::paintBackground(xPainter& painter) {
  xFrameLayout::paintBackground(painter);
  PaintTipBackground(*this, painter);
  return true;
}

// ---- CMouseHoverRectHandle ----

CMouseHoverRectHandle::CMouseHoverRectHandle()
    : xViewHandler(0), m_borderColor{kBorderNormalColor}, m_currentColor{kBorderNormalColor} {}

void CMouseHoverRectHandle::loadAttributes(pugi::xml_node element) {
  parseIntAttr(element, "borderRound", m_borderRound);
  if (parseColorAttr(element, "borderColor", m_borderColor)) m_currentColor = m_borderColor;
  parseStringAttr(element, "background", m_background);
  parseBoolAttr(element, "showBorder", m_bShowBorder);
}

bool CMouseHoverRectHandle::onMouseEnter(xView* view, xMouseEvent&) {
  m_currentColor = xColor{kBorderHighlightColor};
  redrawView(view);
  return false;
}

bool CMouseHoverRectHandle::onMouseLeave(xView* view, xMouseEvent&) {
  m_currentColor = xColor{kBorderNormalColor};
  redrawView(view);
  return false;
}

bool CMouseHoverRectHandle::onPaintBackground(xView* view, xPainter& painter) {
  // Focus within the view wins over the mouse, so the border stays lit after the mouse leaves for
  // as long as the focus is there.
  const xColor color = view->isFocusWithin() ? xColor{kBorderHighlightColor} : m_currentColor;
  const xRect rect = view->getLocalRect();
  if (m_borderRound != 0) {
    painter.drawRoundRect(rect, ScaledPixels(view->getScale(1), m_borderRound), color);
  } else {
    painter.drawRect(rect, color);
  }
  return false;
}

xViewHandler* createToolTipHandle() { return new CToolTipHandle(); }
xViewHandler* createMouseHoverRectHandle() { return new CMouseHoverRectHandle(); }
