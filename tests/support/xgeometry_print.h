// Readable failure output for the toolkit's value types.
#pragma once

#include <ostream>
#include <vector>

#include "xwindow/kernel/xgeometry.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it stays in the type's own namespace.
inline void PrintTo(const xRect& rect, std::ostream* out) {
  *out << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << ")";
}

inline void PrintTo(const xPoint& point, std::ostream* out) { *out << "(" << point.x << ", " << point.y << ")"; }

// Goes back to decimal, or later numbers would print in hex.
inline void PrintTo(const xColor& color, std::ostream* out) { *out << std::hex << "0x" << color.value << std::dec; }
