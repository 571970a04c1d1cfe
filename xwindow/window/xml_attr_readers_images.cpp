// The readers that load pictures through the current window manager.
#include "xwindow/kernel/xdrawable.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// Loads `name` at scale 1 into `image` only when it loads.
bool loadPicture(const std::string& name, xImage& image) {
  xWindowManager* manager = currentWindowManager();
  if (manager == nullptr) return false;
  // Loading goes into a local so that a failed load leaves the caller's image as it was.
  xImage loaded;
  if (!manager->loadImage(name, loaded, 1.0f)) return false;
  image = loaded;
  return true;
}

}  // namespace

// parseStringAttr removes the attribute before the picture is loaded, so a failed load returns
// false yet leaves nothing to be reported as unread. A name like "@x/icon" reaches the manager as
// "icon".
bool parseImageAttr(pugi::xml_node element, const char* name, xImage& value) {
  std::string imageName;
  return parseStringAttr(element, name, imageName) && loadPicture(imageName, value);
}

bool parseDrawableOrImageAttr(pugi::xml_node element, const char* name, xDrawable& value) {
  xColor color;
  if (parseColorAttr(element, name, color)) {
    value.setColor(color);
    return true;
  }
  xImage image;
  if (!parseImageAttr(element, name, image)) return false;
  value.setImage(image);
  return true;
}

// True does not say which output was set: a colour changes only the drawable, other text only
// `text`. Colour must be tried first, since parseStringAttr accepts any non-empty value.
bool parseDrawableAttr(pugi::xml_node element, const char* name, xDrawable& drawable, std::string& text) {
  xColor color;
  if (parseColorAttr(element, name, color)) {
    drawable.setColor(color);
    return true;
  }
  return parseStringAttr(element, name, text);
}
