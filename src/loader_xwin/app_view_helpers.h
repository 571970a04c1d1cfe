// What the application's own views share: their colours, a layout file loaded into a view
// that a parent layout made, and the rounded outline they draw. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "xwindow/kernel/xgeometry.h"

class xPainter;
class xView;

// Borders: normal grey, and the product green while hovered or focused.
inline constexpr std::uint32_t kBorderNormalColor = 0xFFBBBBBB;
inline constexpr std::uint32_t kBorderHighlightColor = 0xFF10C29B;
// The translucent dark grey behind tips and the waiting view.
inline constexpr std::uint32_t kTipBackgroundColor = 0xE2444444;

// Fills `view` from the layout file `layout` as if its element held the file's children and
// attributes: the children are appended, the attributes read. False when the file does not load
// (nothing changed), and when a listener told that a loaded child appears deleted the view (the
// load ends there; nothing of the view may be used) or closed it (the load ends there too).
bool LoadLayoutInto(xView& view, const std::string& layout);

// The outline of a rounded rectangle with `lineWidth` pixels; the painter's line width is restored.
void DrawRoundOutline(xPainter& painter, const xRect& rect, int lineWidth, int radius, xColor color);

// `value` logical units at `scale`: int(value x scale + 0.5).
int ScaledPixels(float scale, double value);
