// A bitmap of the toolkit: one Cairo ARGB32 image surface (premultiplied), owned.
//
// Pictures are decoded from their bytes (PNG, JPEG, GIF, BMP, chosen by the bytes) within the
// decoders' limits: 8192 x 8192 pixels, 64 MiB per file, 256 MiB of animation frames. A load
// that fails leaves no bitmap and logs why.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "xwindow/kernel/xgeometry.h"

class xGraphic {
 public:
  xGraphic() = default;
  virtual ~xGraphic();
  xGraphic(const xGraphic&) = delete;
  xGraphic& operator=(const xGraphic&) = delete;

  // A new transparent bitmap; false, keeping the old one, when a side is below 1 or over the
  // largest picture.
  bool create(int width, int height);
  // The first frame of the picture in the file at the UTF-8 `path`; the old bitmap goes first.
  bool loadFromFile(const std::string& path);
  // The first frame of the picture in `bytes`; false, keeping the old bitmap, for no bytes.
  // Bytes that do not decode give false and no bitmap.
  bool loadFromMemory(const void* bytes, std::size_t size);
  // Takes `surface` (an ARGB32 image surface, or null for none) in place of the old bitmap.
  void setBitmap(cairo_surface_t* surface);

  // The bitmap, or null; flushed, ready to be a source or to be read.
  cairo_surface_t* surface() const { return surface_; }
  int width() const;
  int height() const;
  // The pixel at (x, y), not premultiplied; transparent black outside the bitmap.
  xColor pixel(int x, int y) const;

 private:
  cairo_surface_t* surface_ = nullptr;
};

// Every frame of the picture in `bytes` (one for a still picture, each composed and the size of
// the whole picture for an animation), appended to `frames` in order. False, appending nothing,
// when the bytes do not decode; `what` names the caller in the log line.
bool decodeGraphicFrames(const void* bytes, std::size_t size,
                         std::vector<std::shared_ptr<xGraphic>>& frames, const char* what);
// The whole file at the UTF-8 `path`. False, logged, when it cannot be read or is over 64 MiB
// (nothing past the limit is read).
bool readPictureFile(const std::string& path, std::vector<unsigned char>& bytes, const char* what);
