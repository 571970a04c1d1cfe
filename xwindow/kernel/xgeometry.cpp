/*
 * Edge arithmetic on rectangles, and packing of colour channels into one word. The copying forms
 * offsetBy, inflateRect and deflateRect run the in-place method on a copy, while intersect and
 * unite assign the result of the copying form. Edges are stored as computed, without reordering,
 * so a result can be inverted.
 */
#include "xwindow/kernel/xgeometry.h"

#include <algorithm>

void xRect::set(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
}

void xRect::setXYWH(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) { set(x, y, x + w, y + h); }

void xRect::setSize(const xPoint& size) {
  setWidth(size.x);
  setHeight(size.y);
}

bool xRect::equals(const xRect& other) const { return *this == other; }

bool xRect::sameSize(const xRect& other) const { return width() == other.width() && height() == other.height(); }

// Right and bottom are exclusive: with edges 0 and 10, 9 is inside and 10 is not, so adjoining
// rects share no point.
bool xRect::contains(const xPoint& point) const {
  return left <= point.x && point.x < right && top <= point.y && point.y < bottom;
}

void xRect::offset(std::int32_t dx, std::int32_t dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

xRect xRect::offsetBy(std::int32_t dx, std::int32_t dy) const {
  xRect moved = *this;
  moved.offset(dx, dy);
  return moved;
}

// Rects that do not meet give crossed edges: 0 to 10 with 20 to 30 yields left 20, right 10.
xRect xRect::intersected(const xRect& other) const {
  return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
          std::min(bottom, other.bottom)};
}

void xRect::intersect(const xRect& other) { *this = intersected(other); }

xRect xRect::united(const xRect& other) const {
  // An empty rect must not stretch the union towards its position.
  if (isEmpty()) return other;
  if (other.isEmpty()) return *this;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

void xRect::unite(const xRect& other) {
  // Keeps this rect's own edges even when both are empty, where united would return the other.
  if (other.isEmpty()) return;
  *this = united(other);
}

void xRect::inflateEdges(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  left -= l;
  top -= t;
  right += r;
  bottom += b;
}

void xRect::deflateEdges(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  left += l;
  top += t;
  right -= r;
  bottom -= b;
}

xRect inflateRect(const xRect& rect, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  xRect result = rect;
  result.inflateEdges(l, t, r, b);
  return result;
}

xRect deflateRect(const xRect& rect, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  xRect result = rect;
  result.deflateEdges(l, t, r, b);
  return result;
}

void xColor::setARGB(std::uint8_t alpha, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // Widening first keeps an alpha of 128 or more from shifting into the sign bit of an int.
  value = static_cast<std::uint32_t>(alpha) << 24 | static_cast<std::uint32_t>(red) << 16 |
          static_cast<std::uint32_t>(green) << 8 | blue;
}
