// Tips: the pop-up tip a window shows for three seconds near its top (CPopTipWindowBase shows a
// CPopTipWidget), and the tool tip (CToolTipHandle, a handler in a layout) that shows a
// CToolTipFrame near the mouse once it has rested on its view for a second. Both are small
// translucent windows of their own. Layouts "BaseUI/pop_tip_widget.xml" and
// "BaseUI/tool_tip_text.xml". Timers run on the UI thread's clock. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xViewHandler.h"

class xImageView;
class xTextView;
class CPopTipWidget;
class CToolTipFrame;

// The translucent rounded background both tips paint over their base paint.
void PaintTipBackground(xView& view, xPainter& painter);

enum PopTipType : int {
  kPopTipInformation = 0,
  kPopTipError = 1,
  kPopTipSuccess = 2,
};

class CPopTipWindowBase : public xFrameLayout, public xKernel::xSlotHandler, public xKernel::xTimerHandler {
 public:
  static constexpr int kTipMs = 3000;

  CPopTipWindowBase();
  // Hides the tip.
  ~CPopTipWindowBase() override;

  // Shows `text` with the icon of `type` below this window's top edge for kTipMs; a tip already up
  // is reused (new text and icon) and its time starts again. Needs this window's native window.
  void ShowPopTip(const std::string& text, int type);
  // Closes the tip, when there is one.
  void HidePopTip();

  CPopTipWidget* popTip() const { return m_pPopTip; }
  bool isTipTimerRunning() const { return m_tipTimer.isActive(); }

 private:
  void onTipTimeout(xKernel::xThreadTimer* timer, int value);
  int onTipClosed(xSignal* signal, int v1, void* p1, int v2, void* p2);
  void forgetTip();

  CPopTipWidget* m_pPopTip = nullptr;
  xKernel::xThreadTimer m_tipTimer;
};

class CPopTipWidget : public xFrameLayout {
 public:
  static constexpr const char* kLayout = "BaseUI/pop_tip_widget.xml";

  // Loads the layout, sets icon and text, makes the native window (owned by `owner`) and places
  // itself; isCreated() tells whether the window was made (not when making it ended the owner or
  // took the owner's window).
  CPopTipWidget(xView* owner, int type, const std::string& text);

  bool isCreated() { return getHostWindow() != nullptr; }
  void setText(const std::string& text);
  void setType(int type);
  int type() const { return m_type; }
  const std::string& text() const { return m_text; }
  // Centred on the owner's window, 80 logical pixels below its top.
  void place();

  // The icon file of a tip type.
  static const char* iconOf(int type);

  bool paintBackground(xPainter& painter) override;

 private:
  xView* m_pOwner;
  int m_type;
  std::string m_text;
  xImageView* m_pIcon = nullptr;
  xTextView* m_pTipText = nullptr;
};

class CToolTipHandle : public xViewHandler, public xKernel::xSlotHandler, public xKernel::xTimerHandler {
 public:
  static constexpr unsigned kTypeTag = 0x1010000;
  static constexpr int kHoverMs = 1000;

  CToolTipHandle();
  // Hides and closes the frame; both timers stop.
  ~CToolTipHandle() override;

  // "duration" (ms), "text", "type" (0 below the mouse, 1 above the view's window).
  void loadAttributes(pugi::xml_node element) override;
  void onAttach() override;

  void setText(const std::string& text) { m_text = text; }
  const std::string& text() const { return m_text; }
  int duration() const { return m_durationMs; }
  int type() const { return m_type; }
  CToolTipFrame* frame() const { return m_pFrame; }
  bool isShownSinceEnter() const { return m_bShown; }
  bool isDurationTimerRunning() const { return m_durationTimer.isActive(); }

  // Where the frame goes for the mouse at `point` (client pixels of the view's window): screen
  // pixels, kept inside the work area of the window's monitor.
  xRect placement(const xPoint& point, int frameWidth, int frameHeight);

  bool onMouseEnter(xView* view, xMouseEvent& event) override;
  bool onMouseLeave(xView* view, xMouseEvent& event) override;
  bool onMouseMove(xView* view, xMouseEvent& event) override;

 private:
  void onHoverTimeout(xKernel::xThreadTimer* timer, int value);
  void onDurationTimeout(xKernel::xThreadTimer* timer, int value);
  int onViewAppear(xSignal* signal, int appeared, void* p1, int v2, void* p2);
  int onFrameAppear(xSignal* signal, int appeared, void* p1, int v2, void* p2);
  int onFrameClosed(xSignal* signal, int v1, void* p1, int v2, void* p2);
  bool createFrame();
  void closeFrame();
  void hideFrame();
  // Places the frame at the last point and shows it, unless the text is empty.
  void showFrame();

  int m_durationMs = 10000;
  std::string m_text;
  int m_type = 0;
  xPoint m_lastPoint{-1, -1};
  CToolTipFrame* m_pFrame = nullptr;
  xView* m_pConnectedView = nullptr;
  xKernel::xThreadTimer m_hoverTimer;
  xKernel::xThreadTimer m_durationTimer;
  bool m_bShown = false;
};

class CToolTipFrame : public xFrameLayout {
 public:
  static constexpr const char* kLayout = "BaseUI/tool_tip_text.xml";

  // Loads the layout and makes the native window, owned by `owner`'s window; starts hidden. No
  // window (isCreated) when making it ended the owner or took the owner's window.
  explicit CToolTipFrame(xView* owner);

  bool isCreated() { return getHostWindow() != nullptr; }
  void setText(const std::string& text);
  std::string text() const;

  bool paintBackground(xPainter& painter) override;

 private:
  xTextView* m_pText = nullptr;
};

// A border that lights up while the mouse is over its view or the focus is within it. It starts
// in "borderColor"; leaving the view always brings back the normal grey.
class CMouseHoverRectHandle : public xViewHandler {
 public:
  static constexpr unsigned kTypeTag = 0x1030100;

  CMouseHoverRectHandle();

  // "borderRound", "borderColor", "background" and "showBorder" (the last two kept only).
  void loadAttributes(pugi::xml_node element) override;
  xColor currentBorderColor() const { return m_currentColor; }

  bool onMouseEnter(xView* view, xMouseEvent& event) override;
  bool onMouseLeave(xView* view, xMouseEvent& event) override;
  // Draws the border, then lets the view paint its own background.
  bool onPaintBackground(xView* view, xPainter& painter) override;

 private:
  int m_borderRound = 1;
  xColor m_borderColor;
  xColor m_currentColor;
  std::string m_background;
  bool m_bShowBorder = true;
};

xViewHandler* createToolTipHandle();
xViewHandler* createMouseHoverRectHandle();
