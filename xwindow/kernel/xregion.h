// Regions: the clip and dirty areas of the toolkit, as a list of rectangles plus their bounding
// rectangle. The operations below keep the rectangles disjoint; a region is empty exactly when
// its bounding rectangle is. Rectangles added one by one stay ordered by top, then left; the
// pieces of a cut take the place of the rectangle they came from.
#pragma once

#include <vector>

#include "xwindow/kernel/xgeometry.h"

class xRegion {
 public:
  xRegion() = default;
  // Exactly `rect`, even an empty one, which is then also the bounding rectangle.
  explicit xRegion(const xRect& rect) { setRect(rect); }

  void setRect(const xRect& rect);
  // No rectangles, bounding rectangle (0, 0, 0, 0).
  void clear();
  bool isEmpty() const { return bounds_.isEmpty(); }

  const std::vector<xRect>& rects() const { return rects_; }
  const xRect& boundingRect() const { return bounds_; }

  xRegion intersected(const xRect& rect) const;
  xRegion subtracted(const xRect& rect) const;

  void intersect(const xRect& rect);
  void subtract(const xRect& rect);
  // Adds `rect`, cutting what already lies in the region and merging neighbours that share a
  // whole edge.
  void unite(const xRect& rect);
  void unite(const xRegion& other);

 private:
  // Inserts a non-empty rectangle in top-then-left order and widens the bounding rectangle;
  // overlap is not looked at.
  void addRect(const xRect& rect);
  void recomputeBounds();

  std::vector<xRect> rects_;
  xRect bounds_;
};

// Appends to `out` the non-empty pieces of `rect` outside `hole`, in this order: the band above,
// the piece to the left, the piece to the right, the band below. `hole` must overlap `rect`.
void appendRectMinus(const xRect& rect, const xRect& hole, std::vector<xRect>& out);
