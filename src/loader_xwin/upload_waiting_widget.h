// The waiting view: a dark rounded panel with a turning animation and a text, laid over a window
// while something runs (the device's reset, the upload of a problem report). Its 36 frames are
// SVG icons rasterised at the view's scale, built again when the scale changes; the animation runs
// only while the view is on screen. While it shows it holds the input of what it covers: it takes
// every mouse event over its area and, as it appears, the window's focus, whose keys it swallows,
// so nothing beneath it (a second submit, a second reset) can be reached.
// Layout "Settings/feedback_upload_waitting_widget.xml". UI thread only.
#pragma once

#include <string>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/xFrameLayout.h"

class xAnimationBox;
class xTextView;

class CFeedbackUploadWaittingWidget : public xFrameLayout, public xKernel::xSlotHandler {
 public:
  static constexpr const char* kLayout = "Settings/feedback_upload_waitting_widget.xml";
  static constexpr int kFrameCount = 36;
  // The icons are drawn for a smaller panel: they are enlarged by this factor.
  static constexpr double kIconFactor = 1.83;

  CFeedbackUploadWaittingWidget();
  ~CFeedbackUploadWaittingWidget() override;

  // The text under the animation.
  void setText(const std::string& text);

  xAnimationBox* animation() const { return m_pAnimation; }
  xTextView* textView() const { return m_pText; }
  xView* panel() const { return m_pContant; }
  // How many times the frames were built.
  int frameBuilds() const { return m_frameBuilds; }

  // ---- xView ----
  // The layout's children first, then the element's own; then the frames.
  void loadChildren(pugi::xml_node element) override;
  bool onScaleChanged(float newScale, float oldScale) override;
  bool paintBackground(xPainter& painter) override;
  bool onKeyDown(int keyCode) override;
  bool onKeyUp(int keyCode) override;
  bool onKeyLongPress(int keyCode) override;
  bool onMouseDown(xMouseEvent& event) override;
  bool onMouseUp(xMouseEvent& event) override;
  bool onMouseDoubleClick(xMouseEvent& event) override;
  bool onMouseWheel(xMouseWheelEvent& event) override;

 private:
  void buildFrames(float scale);
  int onAnimationAppear(xSignal* signal, int appeared, void* p1, int v2, void* p2);
  // On screen: the focus of its window comes here.
  int onOwnAppear(xSignal* signal, int appeared, void* p1, int v2, void* p2);

  xView* m_pContant = nullptr;
  xAnimationBox* m_pAnimation = nullptr;
  xTextView* m_pText = nullptr;
  int m_frameBuilds = 0;
};

// The waiting view with the default id "@FeedbackUploadWaittingWidget:<address>".
xView* createFeedbackUploadWaittingWidget();
