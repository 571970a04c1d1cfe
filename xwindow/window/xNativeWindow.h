// What every shown root view's native window is to the view layer, whatever makes it: the views
// the mouse is on (hovered, pressed, the drag view), the flag word, the capture state, the title,
// the drawing surface and the size signal. xWindowObject is the one implementation, on a native
// window of the platform seam. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xwin32_win_dc.h"

class xView;

// Show flags (xNativeWindow::show, xWindowManager::show_helper).
enum xShowFlags : int {
  xShowToTop = 0x01,
  xShowActivate = 0x02,
  xShowMinimize = 0x04,
  xShowRestore = 0x10,
  xShowHide = 0x40,
};

// States of getState.
enum xNativeState : int {
  xStateMinimized = 4,
  xStateShown = 16,
  xStateHidden = 64,
};

// Cursor kinds of setCursorKind.
enum xCursorKind : int {
  xCursorHand = 2,
  xCursorSizeAll = 3,
};

class xNativeWindow {
 public:
  xNativeWindow() = default;
  virtual ~xNativeWindow() = default;
  xNativeWindow(const xNativeWindow&) = delete;
  xNativeWindow& operator=(const xNativeWindow&) = delete;

  virtual bool show(int flags) = 0;
  // Asks the window to repaint `rect` (window pixels) from its pending redraws.
  virtual bool redraw(const xRect& rect) = 0;
  // Forgets the views, flags back to the default, empty title, capture released.
  virtual void close();
  // Clears the hovered, pressed (releasing the capture) and drag view when they are `view`.
  virtual void forgetView(xView* view);
  virtual bool setTitle(const std::string& title);
  virtual bool getParentWindowRect(xRect& rect) const;
  virtual std::uintptr_t getHandle() const { return 0; }
  // xNativeState; 0 without a window.
  virtual int getState() const { return 0; }
  virtual xView* getRootView() = 0;
  // Holds the capture while the pressed view tracks the mouse outside the window.
  virtual void updateCapture() = 0;
  // The cursor from now on: the picture `id` of the resources, as the window manager loads it for
  // the window's scale (the variant for that scale; an SVG drawn at it), its top-left pixel the
  // hot spot. False without a window or when the picture does not load.
  virtual bool setCursorFromResource(const std::string& id) = 0;
  virtual bool setCursorFromFile(const std::string& path) = 0;
  virtual bool setCursorKind(int kind) = 0;
  virtual bool setArrowCursor() = 0;

  void setFlags(unsigned flags) { m_flags = flags; }
  unsigned flags() const { return m_flags; }
  const std::string& title() const { return m_strTitle; }
  xWin32WinDC* surface() const { return m_pSurface.get(); }

  xView* m_pHoverView = nullptr;
  xView* m_pPressedView = nullptr;
  xView* m_pDragView = nullptr;
  bool m_bCapture = false;
  // (size kind, null, 0, null) on every size change.
  xSignal m_signalSize;

 protected:
  unsigned m_flags = 0x1081;
  std::string m_strTitle;
  std::unique_ptr<xWin32WinDC> m_pSurface;
};
