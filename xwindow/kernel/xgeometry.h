// The toolkit's value types: integer points and rectangles, floating points, and colours.
// Rectangles exclude their right and bottom edges; nothing here normalises a rectangle, so an
// empty result (an intersection of disjoint rectangles) may have right < left.
#pragma once

#include <cstdint>

struct xPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;  // as a size: x is the width, y the height

  void set(std::int32_t newX, std::int32_t newY) {
    x = newX;
    y = newY;
  }
  bool equals(const xPoint& other) const { return x == other.x && y == other.y; }
  void offset(std::int32_t dx, std::int32_t dy) {
    x += dx;
    y += dy;
  }
  friend bool operator==(const xPoint&, const xPoint&) = default;
};

struct xPointF {
  double x = 0;
  double y = 0;

  void offset(double dx, double dy) {
    x += dx;
    y += dy;
  }
  friend bool operator==(const xPointF&, const xPointF&) = default;
};

struct xRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  void set(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b);
  void setXYWH(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
  void setWidth(std::int32_t w) { right = left + w; }
  void setHeight(std::int32_t h) { bottom = top + h; }
  void setSize(const xPoint& size);
  void clear() { set(0, 0, 0, 0); }

  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  xPoint size() const { return {width(), height()}; }
  xPoint topLeft() const { return {left, top}; }

  // True when right <= left or bottom <= top.
  bool isEmpty() const { return right <= left || bottom <= top; }
  bool equals(const xRect& other) const;
  bool differs(const xRect& other) const { return !equals(other); }
  bool sameSize(const xRect& other) const;
  bool contains(const xPoint& point) const;

  // Moves every edge; offsetBy returns a moved copy.
  void offset(std::int32_t dx, std::int32_t dy);
  void offsetByPoint(const xPoint& delta) { offset(delta.x, delta.y); }
  xRect offsetBy(std::int32_t dx, std::int32_t dy) const;

  // The larger left and top, the smaller right and bottom; not normalised.
  xRect intersected(const xRect& other) const;
  void intersect(const xRect& other);

  // The bounding rectangle. An empty operand counts for nothing; of two empty operands the
  // result is `other`.
  xRect united(const xRect& other) const;
  // In place: an empty `other` changes nothing; an empty rectangle becomes `other`.
  void unite(const xRect& other);

  // Edges moved outwards (inflate) or inwards (deflate) by their own amount.
  void inflateEdges(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b);
  void deflateEdges(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b);
  // dx from the left and the right, dy from the top and the bottom.
  void deflate(std::int32_t dx, std::int32_t dy) { deflateEdges(dx, dy, dx, dy); }

  friend bool operator==(const xRect&, const xRect&) = default;
};

xRect inflateRect(const xRect& rect, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b);
xRect deflateRect(const xRect& rect, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b);

// A colour 0xAARRGGBB, not premultiplied (in memory: blue, green, red, alpha).
struct xColor {
  std::uint32_t value = 0;

  void setRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) { setARGB(255, red, green, blue); }
  void setARGB(std::uint8_t alpha, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // Transparent black.
  void clear() { value = 0; }

  std::uint8_t alpha() const { return static_cast<std::uint8_t>(value >> 24); }
  std::uint8_t red() const { return static_cast<std::uint8_t>(value >> 16); }
  std::uint8_t green() const { return static_cast<std::uint8_t>(value >> 8); }
  std::uint8_t blue() const { return static_cast<std::uint8_t>(value); }

  friend bool operator==(const xColor&, const xColor&) = default;
};
