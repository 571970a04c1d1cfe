// An off-screen surface: each paint draws into a new transparent bitmap that endPaint hands to
// the target xGraphic (the SVG rasteriser draws pictures this way). It has no window and no clip:
// setClipRegion only records the dirty region.
#pragma once

#include <memory>

#include "xwindow/kernel/xgraphic.h"
#include "xwindow/kernel/xwin32_win_dc.h"

class xGraphicScreen : public xWin32WinDC {
 public:
  // `target` must outlive the surface's paints.
  xGraphicScreen(xGraphic& target, int width, int height);
  ~xGraphicScreen() override;

  // A new bitmap of the surface's size; nothing for a size below 1 x 1.
  void beginPaint() override;
  // The bitmap replaces the target's.
  void endPaint() override;
  bool present() override { return false; }
  bool captureWindow(xImage&) override { return false; }
  int width() override { return width_; }
  int height() override { return height_; }

 private:
  xGraphic& target_;
  int width_;
  int height_;
  xCairoSurfacePtr bitmap_;
};
