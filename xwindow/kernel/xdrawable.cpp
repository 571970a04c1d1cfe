/*
 * Switches between picture, colour and nothing; setting a colour drops the picture, while setting
 * a picture leaves the stored colour unchanged.
 */
#include "xwindow/kernel/xdrawable.h"

void xDrawable::setColor(xColor color) {
  color_ = color;
  image_.reset();
  none_ = false;
}

void xDrawable::setImage(const xImage& image) {
  image_.assign(image);
  none_ = image.isNull();
}

bool xDrawable::setBitmap(const std::shared_ptr<xGraphic>& bitmap) {
  if (!bitmap) return false;
  image_.dropContent();
  image_.setBitmap(bitmap);
  return true;
}

void xDrawable::reset() {
  image_.reset();
  none_ = true;
}
