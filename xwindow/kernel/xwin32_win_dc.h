// The drawing surface of one native window: a Cairo ARGB32 back buffer that a paint draws into
// and `present` hands to the window (xScreenWindow), which is all the surface knows of it.
//
// The window layer makes the buffer when the window has a handle and resizes it with the
// window; a paint is beginPaint, drawing, present, endPaint. The dirty region collects what the
// paint's clips marked, for a layered window's partial update; endPaint empties it.
#pragma once

#include <cairo.h>

#include <vector>

#include "xwindow/kernel/xcairo.h"
#include "xwindow/kernel/xscreen.h"
#include "xwindow/kernel/xscreen_window.h"

class xWin32WinDC : public xScreen {
 public:
  // No buffer yet. `window` may be null (no buffer is ever made) and must outlive the surface.
  explicit xWin32WinDC(xScreenWindow* window);
  ~xWin32WinDC() override;
  xWin32WinDC(const xWin32WinDC&) = delete;
  xWin32WinDC& operator=(const xWin32WinDC&) = delete;

  // Makes the buffer unless there is one: needs a window with a handle and both sides above 0.
  // True when a new buffer was made; it starts transparent, so the window layer must draw all
  // of it again.
  bool createBackBuffer(int width, int height);
  // The window's new size. A side of 0 or less (a minimised window) and the buffer's own size
  // keep the buffer and its pixels (false). Any other size makes the buffer anew, as
  // createBackBuffer, and says so the same way.
  bool resize(int width, int height);
  bool hasBackBuffer() const { return buffer_ != nullptr; }
  // The buffer, or null without one: to read from (xImage::loadFromSurface), not to draw on.
  cairo_surface_t* backBuffer() const { return buffer_.get(); }
  // What this paint has marked dirty, in surface pixels.
  const xRegion& dirtyRegion() const { return dirty_; }

  void beginPaint() override;
  void endPaint() override;
  // False without buffer, window or handle; otherwise the window's presentPixels.
  bool present() override;
  void setClipRegion(const xRegion& region, bool markDirty) override;

  void fillRectCopy(const xRect& rect, xColor color) override;
  void fillRect(const xRect& rect, xColor color) override;
  void fillGradientRect(const xRect& rect, xColor first, xColor second, int direction) override;
  void drawRect(const xRect& rect, xColor color) override;
  void drawLine(const xPoint& from, const xPoint& to, xColor color) override;
  void drawCircle(int cx, int cy, int radius, xColor color) override;
  void fillCircle(int cx, int cy, int radius, xColor color) override;
  void drawEllipse(int cx, int cy, int rx, int ry, xColor color) override;
  void fillEllipse(int cx, int cy, int rx, int ry, xColor color) override;
  void fillRoundRect(const xRect& rect, int radius, xColor color) override;
  void drawRoundRect(const xRect& rect, int radius, xColor color) override;
  void drawRoundRectXY(const xRect& rect, int rx, int ry, xColor color) override;
  void fillRoundRectXY(const xRect& rect, int rx, int ry, xColor color) override;
  void fillRoundRectImage(const xRect& rect, int radius, const xImage& image) override;
  void drawPolyline(const std::vector<xPointF>& points, xColor color) override;
  void drawPolygon(const std::vector<xPointF>& points, xColor color) override;
  void fillPolygon(const std::vector<xPointF>& points, xColor color) override;
  void drawPath(const std::vector<xPathPoint>& path, xColor color) override;
  void fillPath(const std::vector<xPathPoint>& path, xColor color) override;

  void drawImage(const xRect& rect, const xImage& image) override;
  void drawImageOpaque(const xRect& rect, const xImage& image) override;
  void drawImagePart(const xRect& dest, const xImage& image, const xRect& source) override;

  void drawText(const xRect& rect, const std::string& text, int flags, const xFont& font,
                xColor color) override;
  void drawTextEx(const xRect& rect, const std::string& text, int flags, const xPoint& offset,
                  const xFont& font, xColor color) override;

  void setAuxState(int value) override { auxState_ = value; }
  int getAuxState() override { return auxState_; }
  void setLineWidth(int width) override { lineWidth_ = width; }
  int getLineWidth() override { return lineWidth_; }
  void setFillMode(int mode) override { fillMode_ = mode; }
  int getFillMode() override { return fillMode_; }
  void setGradient(const std::vector<xGradientStop>& stops, int mode) override;
  void clearGradient() override;

  bool captureWindow(xImage& image) override;
  int width() override { return bufferWidth_; }
  int height() override { return bufferHeight_; }

 protected:
  // Starts drawing on `target`; with `clipped` the paint keeps a clip region (a window's paint),
  // without it only the dirty region follows setClipRegion (an off-screen paint).
  void startGraphics(cairo_surface_t* target, bool clipped);
  // Ends the current paint's drawing (and its clip region).
  void stopGraphics();
  cairo_t* graphics() const { return cr_.get(); }

 private:
  void destroyBackBuffer();
  // Paths of the shapes on the pixel-centre grid, replacing the current path.
  void addRoundRectPath(const xRect& rect, int rx, int ry);
  void addEllipsePath(int cx, int cy, int rx, int ry);
  void addPolygonPath(const std::vector<xPointF>& points);
  void addPathPoints(const std::vector<xPathPoint>& path);
  // The fill source over `rect`: the gradient when one is set, else `color`.
  void setFillSource(const xRect& rect, xColor color);
  void fillAxisAligned(const xRect& rect, xColor color, cairo_operator_t op);
  void strokeCurrentPath(xColor color);
  void fillCurrentPath(xColor color, int fillMode);

  xScreenWindow* window_;
  xCairoSurfacePtr buffer_;
  int bufferWidth_ = 0;
  int bufferHeight_ = 0;
  xCairoPtr cr_;
  bool hasClipRegion_ = false;
  xRegion clip_;
  xRegion dirty_;
  int auxState_ = 1;
  int lineWidth_ = 1;
  int fillMode_ = xFillAlternate;
  std::vector<xGradientStop> gradientStops_;
  int gradientMode_ = xGradientLeftToRight;
};
