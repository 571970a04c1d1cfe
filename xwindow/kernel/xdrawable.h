// What views keep for backgrounds and state pictures: a picture, a plain colour, or nothing.
#pragma once

#include <memory>

#include "xwindow/kernel/ximage.h"

class xDrawable {
 public:
  // Marked none: nothing is drawn.
  xDrawable() = default;
  // The colour, no picture.
  explicit xDrawable(xColor color) : color_(color), none_(false) {}

  void initEmpty() { none_ = true; }
  // The colour in place of any picture.
  void setColor(xColor color);
  // Shares `image`; a null image marks the drawable none.
  void setImage(const xImage& image);
  // A non-null bitmap replaces the picture (true); null changes nothing (false).
  bool setBitmap(const std::shared_ptr<xGraphic>& bitmap);
  // Drops the bitmap and the SVG.
  void clearImage() { image_.dropContent(); }
  // Drops the whole picture and marks the drawable none.
  void reset();

  bool isNone() const { return none_; }
  // A plain colour: not none and without bitmap or SVG.
  bool isEmpty() const { return !none_ && image_.isNull(); }
  const xImage& image() const { return image_; }
  xImage& image() { return image_; }
  xColor color() const { return color_; }

 private:
  xImage image_;
  xColor color_;
  bool none_ = true;
};
