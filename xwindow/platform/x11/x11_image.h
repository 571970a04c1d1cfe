// A window's copy of its back buffer on the client side, put on the screen by MIT-SHM (shared
// memory, the server reads it in place) when the server attaches the segment, else by
// XPutImage. A shared segment is never rewritten before the server reports it has read it.
#pragma once

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

#include "xwindow/kernel/xgeometry.h"

namespace xPlatform {

class X11Backend;

class X11Image {
 public:
  // `shared`: try MIT-SHM first.
  X11Image(X11Backend& backend, Visual* visual, int depth, int width, int height, bool shared);
  ~X11Image();
  X11Image(const X11Image&) = delete;
  X11Image& operator=(const X11Image&) = delete;

  bool valid() const { return image_ != nullptr; }
  bool shared() const { return shared_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Premultiplied 0xAARRGGBB words, `stride()` bytes a row. Call waitUntilRead() before writing.
  std::uint32_t* row(int y);
  int stride() const;

  // Waits (bounded) until the server has read the last shared put.
  void waitUntilRead();
  // Puts `area` (image pixels) at the same place of `drawable`.
  void put(Drawable drawable, GC gc, const xRect& area);
  // The server reported the last shared put read.
  void markRead() { pendingPut_ = false; }

 private:
  X11Backend& backend_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool shared_ = false;
  bool pendingPut_ = false;
  Drawable pendingDrawable_ = 0;
  std::vector<char> ownPixels_;
  int width_;
  int height_;
};

}  // namespace xPlatform
