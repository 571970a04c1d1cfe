// The vertical scroll bar: a block picture whose length and offset show page, range and position.
// Dragging the block scrolls the target by the matching content delta; holding the mouse beside
// the block pages towards the point every 100 ms until the block reaches it. UI thread only.
#pragma once

#include <string>

#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/widget/src/widget_pictures.h"
#include "xwindow/widget/src/xScrollCtrlViewBase.h"

class xScrollBar : public xScrollCtrlViewBase, public xKernel::xTimerHandler {
 public:
  static constexpr int kRepeatMs = 100;

  xScrollBar();

  void setGeometry(const xRect& rect) override;
  // Any negative value is refused with an error; otherwise stored, the block recomputed, redrawn.
  void SetScrollInfo(int pageRange, int range, int position) override;
  void setScrollPos(int position) override { setPosition(position); }
  void setPosition(int position);

  int blockLength() const { return m_blockLength; }
  int blockOffset() const { return m_blockOffset; }
  bool isOverBlock() const { return m_bOverBlock; }
  bool isPressed() const { return m_bPressed; }
  // The block's shortest length: the block picture's height less a nine-patch's stretchable part
  // and markers; 0 without a picture.
  int getMinBlockLength() const;
  // The block (view-local); empty without a block picture or length.
  xRect blockRect();
  // One page towards the remembered point, repeated while the mouse is held beside the block.
  void pageStep();

  // ---- xView ----
  void loadAttributes(pugi::xml_node element) override;
  bool paintBackground(xPainter& painter) override;
  bool paintContent(xPainter& painter) override;
  bool onScaleChanged(float newScale, float oldScale) override;
  bool onRectChanged(const xRect& oldRect) override;
  bool onMouseDown(xMouseEvent& event) override;
  bool onMouseUp(xMouseEvent& event) override;
  bool onMouseMove(xMouseEvent& event) override;
  bool onMouseEnter(xMouseEvent& event) override;
  bool onMouseLeave(xMouseEvent& event) override;

 private:
  void computeBlock();
  void updateHover();
  xPoint localPoint(const xMouseEvent& event) const;
  void onRepeat(xKernel::xThreadTimer* timer, int value);

  int m_pageRange = 0;
  int m_range = 0;
  int m_position = 0;
  int m_blockLength = 0;
  int m_blockOffset = 0;
  xNamedPicture m_block;
  xNamedPicture m_blockHover;
  xNamedPicture m_blockPress;
  bool m_bPressed = false;
  bool m_bOverBlock = false;
  xPoint m_lastPoint{-1, -1};
  xKernel::xThreadTimer m_repeatTimer;
};

xView* createScrollBar();
