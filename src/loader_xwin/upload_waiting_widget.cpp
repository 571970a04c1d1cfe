/*
 * Drives a waiting view from a layout, a run of numbered SVG frames and two appear signals.
 * loadChildren has to run first: it finds the panel, animation and text views the other methods
 * use, and a view that was not found is simply left out. buildFrames then fills the animation, and
 * does so again after a real change of scale. The animation's own appear signal starts and stops
 * the turning, while the widget's signal pulls the focus here, where the key and mouse handlers
 * consume what arrives.
 */
#include "loader_xwin/upload_waiting_widget.h"

#include <cmath>
#include <vector>

#include "loader_xwin/app_view_helpers.h"
#include "loader_xwin/desktop_helpers.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"

CFeedbackUploadWaittingWidget::CFeedbackUploadWaittingWidget() {
  m_bMouseAcceptable = true;
  m_bMouseTrackable = true;
  m_focusable = 1;
  m_signalAppearChanged.connect(this, &CFeedbackUploadWaittingWidget::onOwnAppear);
}

CFeedbackUploadWaittingWidget::~CFeedbackUploadWaittingWidget() {
  m_signalAppearChanged.disconnect(this, &CFeedbackUploadWaittingWidget::onOwnAppear);
  if (m_pAnimation != nullptr) {
    m_pAnimation->m_signalAppearChanged.disconnect(this, &CFeedbackUploadWaittingWidget::onAnimationAppear);
  }
}

void CFeedbackUploadWaittingWidget::loadChildren(pugi::xml_node element) {
  // Loaded on screen, a listener told that a child appears may delete the widget.
  const xViewWatch watch(this);
  // A failed load is only logged, and only after the watch has been checked; the element's own
  // children are still loaded.
  const bool loaded = LoadLayoutInto(*this, kLayout);
  if (!watch.alive()) return;
  if (!loaded) xLog(xLogError, "CFeedbackUploadWaittingWidget: layout %s did not load", kLayout);
  xFrameLayout::loadChildren(element);
  if (!watch.alive()) return;
  // Looked up after both loads, so a view from either source is found. A missing view, or one of
  // another type, leaves its pointer null.
  m_pContant = findViewById("Contant");
  m_pAnimation = dynamic_cast<xAnimationBox*>(findViewById("Animation"));
  m_pText = dynamic_cast<xTextView*>(findViewById("UploadingText"));
  if (m_pAnimation != nullptr) {
    m_pAnimation->m_signalAppearChanged.connect(this, &CFeedbackUploadWaittingWidget::onAnimationAppear);
  }
  // An animation that came on screen during the loads, before the connect above, missed
  // onAnimationAppear; buildFrames starts it through its isAppeared check.
  buildFrames(getScale(1));
}

void CFeedbackUploadWaittingWidget::buildFrames(float scale) {
  if (m_pAnimation == nullptr) return;
  std::vector<xImage> frames;
  frames.reserve(kFrameCount);
  for (int i = 1; i <= kFrameCount; ++i) {
    xImage frame;
    const std::string name = FormatString("icon_loading_%d.svg", i);
    // The steps depend on this order: the icon is enlarged while still SVG and only then turned
    // into pixels. At scale 2 it is drawn 2 * 1.83 = 3.66 times its size. A frame that fails is
    // dropped and the rest keep their order.
    if (!loadSvgImage(name, frame, scale) || !scaleSvgImage(frame, kIconFactor) || !rasterizeSvgImage(frame)) {
      xLog(xLogWarning, "CFeedbackUploadWaittingWidget: frame %s did not load", name.c_str());
      continue;
    }
    frames.push_back(frame);
  }
  ++m_frameBuilds;
  // Read before setPictures, which stops the box and would lose the answer.
  const bool running = m_pAnimation->isRunning();
  m_pAnimation->setPictures(frames);
  // New pictures stop the box; one on screen goes on turning.
  if (running || m_pAnimation->isAppeared()) m_pAnimation->start(true);
}

int CFeedbackUploadWaittingWidget::onAnimationAppear(xSignal*, int appeared, void*, int, void*) {
  if (appeared != 0) {
    // The pointer needs no check: this slot is connected only when the animation was found.
    m_pAnimation->start(false);
  } else {
    m_pAnimation->stop();
  }
  return 0;
}

int CFeedbackUploadWaittingWidget::onOwnAppear(xSignal*, int appeared, void*, int, void*) {
  // The focus leaves the view beneath that had it (an edit, or a button Return would click).
  if (appeared != 0 && m_pHostWinMgr != nullptr && !isDisabled()) m_pHostWinMgr->setFocus_helper(this);
  return 0;
}

// The key code is not looked at, so Return, Tab and Escape end here alike.
bool CFeedbackUploadWaittingWidget::onKeyDown(int) { return true; }

bool CFeedbackUploadWaittingWidget::onKeyUp(int) { return true; }

bool CFeedbackUploadWaittingWidget::onKeyLongPress(int) { return true; }

bool CFeedbackUploadWaittingWidget::onMouseDown(xMouseEvent&) { return true; }

bool CFeedbackUploadWaittingWidget::onMouseUp(xMouseEvent&) { return true; }

bool CFeedbackUploadWaittingWidget::onMouseDoubleClick(xMouseEvent&) { return true; }

bool CFeedbackUploadWaittingWidget::onMouseWheel(xMouseWheelEvent&) { return true; }

bool CFeedbackUploadWaittingWidget::onScaleChanged(float newScale, float oldScale) {
  const bool changed = xFrameLayout::onScaleChanged(newScale, oldScale);
  // Rasterising every frame is costly, so an unchanged scale is skipped: 1 to 1.25 rebuilds, 1.25
  // to 1.25 does not.
  if (newScale > 0 && std::fabs(newScale - oldScale) > 0.00001f) buildFrames(newScale);
  return changed;
}

void CFeedbackUploadWaittingWidget::setText(const std::string& text) {
  // Text set before loadChildren is not kept for later.
  if (m_pText != nullptr) m_pText->setText(text);
}

bool CFeedbackUploadWaittingWidget::paintBackground(xPainter& painter) {
  xFrameLayout::paintBackground(painter);
  if (m_pContant == nullptr) return true;
  const xRect own = getLayoutRect();
  // Painting is relative to this view's corner: with the view at left 100 and the panel at left
  // 160, the fill starts at 60.
  const xRect panel = m_pContant->getLayoutRect().offsetBy(-own.left, -own.top);
  painter.fillRoundRect(panel, ScaledPixels(getScale(1), 12), xColor{kTipBackgroundColor});
  return true;
}

xView* createFeedbackUploadWaittingWidget() {
  auto* view = new CFeedbackUploadWaittingWidget();
  // The id contains the view's address, so it can only be made once the view exists.
  view->m_strId = defaultViewId("FeedbackUploadWaittingWidget", view);
  return view;
}
