// Nine-patch pictures: a bitmap with a 1-pixel border whose opaque runs in row 0 and column 0
// mark the part that stretches. Drawn into a destination, the columns left and right of the
// horizontal run keep their width and the run's columns take the rest; rows likewise.
#pragma once

#include <vector>

#include "xwindow/kernel/xgeometry.h"

struct xNinePatch {
  // The opaque run of row 0: its first x and one past its last; -1 when there is none.
  int horizontalStart = -1;
  int horizontalEnd = -1;
  // The opaque run of column 0 in y, the same way.
  int verticalStart = -1;
  int verticalEnd = -1;
  // A ".c.9." picture fills its stretched cells with this colour instead of scaling them.
  xColor fillColor;
  bool fill = false;

  bool hasRun() const { return horizontalStart >= 0 || verticalStart >= 0; }
};

struct xNinePatchCell {
  xRect source;       // bitmap pixels
  xRect dest;         // surface pixels
  bool fillWithColor;  // stretched cell of a filled nine-patch: fill `dest`, draw nothing
};

// The cells that draw a `width` x `height` nine-patch bitmap into `dest`, row by row, top row
// first, each left to right. The runs count only inside the border (a run reaching it stops at
// it), and cells of zero or negative size (a destination smaller than the fixed parts) are left
// out. Empty when `patch` has no run.
std::vector<xNinePatchCell> ninePatchCells(const xNinePatch& patch, int width, int height,
                                           const xRect& dest);
