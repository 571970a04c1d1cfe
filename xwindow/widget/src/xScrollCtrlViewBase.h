// Scroll controls and what they drive. A scroll control (the scroll bar) turns the user's drags
// and clicks into IScrollNotify calls on its target (a list); the target feeds it page, range and
// position back and places it beside its content. UI thread only.
#pragma once

#include "xwindow/window/xView.h"

class xListViewStyle;

// What a scroll control asks of its target; each call answers whether something moved.
class IScrollNotify {
 public:
  virtual ~IScrollNotify() = default;
  // Focus or page steps; `wrap` allows wrapping around an end.
  virtual bool stepBack(bool wrap) = 0;
  virtual bool stepForward(bool wrap) = 0;
  virtual bool lineBack() = 0;
  virtual bool lineForward() = 0;
  virtual bool pageBack() = 0;
  virtual bool pageForward() = 0;
  // Moves the content by `delta` pixels.
  virtual bool scrollByDelta(int delta) = 0;
};

// Where the target keeps its scroll control clear of its edges: device pixels, not scaled.
struct xScrollCtrlMargins {
  int top = 0;
  int bottom = 0;
  int right = 0;
};

class xScrollCtrlViewBase : public xView {
 public:
  // Places the control along the right edge of `rect` (the target's content), as wide as its
  // layout width at its scale, within the list style's margins (scm_top, scm_bottom, scm_right).
  virtual void placeBeside(const xRect& rect, const xListViewStyle& style);
  // The same within `margins`; then setGeometry.
  void placeBeside(const xRect& rect, const xScrollCtrlMargins& margins);
  virtual void setGeometry(const xRect& rect) = 0;
  virtual void SetScrollInfo(int pageRange, int range, int position) = 0;
  virtual void setScrollPos(int position) = 0;

  IScrollNotify* m_pNotify = nullptr;  // not owned
};
