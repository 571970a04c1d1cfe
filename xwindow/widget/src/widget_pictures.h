// State pictures of the widgets: a picture named by an attribute and loaded through the window
// manager at the view's scale. One that does not load is simply not drawn. UI thread only.
#pragma once

#include <string>

#include "xwindow/kernel/ximage.h"

class xView;

struct xNamedPicture {
  std::string name;
  xImage image;

  bool loaded() const { return !image.isNull(); }
  // A new scale reached the view: a named picture is loaded again when the old scale was known
  // or it has none yet.
  void reload(xView& view, float newScale, float oldScale);
  // A new name by code: the picture is dropped and the view's scale applied again, which loads it.
  void set(xView& view, const std::string& newName);
};

// The widgets' rule for a new scale: ignored (false) when it is not positive or within the
// epsilon of the old one.
bool isNewScale(float newScale, float oldScale);
// `value` logical units at `scale`, rounded half up.
int scaledRounded(int value, float scale);
