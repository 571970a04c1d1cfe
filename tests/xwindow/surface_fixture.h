// Window surfaces under test: a stub window that records what is presented, and a surface with
// its buffer made and a paint running over the whole of it, read back through present.
#pragma once

#include <cstdint>
#include <vector>

#include "xwindow/kernel/xscreen_window.h"
#include "xwindow/kernel/xwin32_win_dc.h"

class xView;
class xWindowManager;

namespace surface_test {

// One presented buffer: premultiplied 0xAARRGGBB, rows packed.
struct Snapshot {
  int width = 0;
  int height = 0;
  xRect dirty;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // The bounding rectangle of the pixels that are not transparent black.
  xRect paintedBounds() const;
  int paintedCount() const;
};

class StubScreenWindow : public xScreenWindow {
 public:
  std::uintptr_t handle = 1;
  bool layered = false;
  bool presentResult = true;
  std::vector<Snapshot> presents;

  std::uintptr_t nativeHandle() const override { return handle; }
  bool isLayered() const override { return layered; }
  bool presentPixels(const xScreenPixels& pixels, const xRect& dirty) override;
};

// A surface of width x height with a buffer, a paint begun and the whole surface as its clip.
class PaintedSurface {
 public:
  PaintedSurface(int width, int height, bool layered = false);

  xWin32WinDC& screen() { return screen_; }
  StubScreenWindow& window() { return window_; }
  // Presents and returns what the window got.
  Snapshot snapshot();

 private:
  StubScreenWindow window_;
  xWin32WinDC screen_;
};

// Paints `root` and its visible descendants on a surface of root's layout size, each view's
// background and then its content through `manager`, as a window's paint pass would.
Snapshot paintSubtree(xWindowManager& manager, xView* root);

}  // namespace surface_test
