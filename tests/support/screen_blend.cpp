#include "support/screen_blend.h"

#include <X11/Xutil.h>

#include <sstream>

#include "support/image_compare.h"
#include "support/x_server.h"
#include "support/x_user.h"

namespace testing_support {

namespace {

bool showsOver(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& picture, std::uint32_t colour,
               int width, int height) {
  const std::vector<std::uint32_t> ground(picture.size(), colour);
  const std::vector<std::uint32_t> over = blendedOver(picture.data(), ground.data(), width, height);
  return shown.size() == over.size() && withinTolerance(shown.data(), over.data(), width, height);
}

}  // namespace

::testing::AssertionResult showsBlended(Display* display, const XServer& server, Window window, const xRect& rect,
                                        const std::vector<std::uint32_t>& shown,
                                        const std::vector<std::uint32_t>& picture,
                                        const std::vector<std::uint32_t>& beneath, const std::string& component,
                                        const std::string& name) {
  const int width = rect.width();
  const int height = rect.height();
  const std::size_t size = static_cast<std::size_t>(width) * height;
  if (picture.size() != size || beneath.size() != size) {
    return ::testing::AssertionFailure() << name << ": no picture of the window or of the screen beneath it";
  }
  if (shown.size() != size) return ::testing::AssertionFailure() << name << ": the screen could not be read";
  const std::vector<std::uint32_t> expected = blendedOver(picture.data(), beneath.data(), width, height);
  ::testing::AssertionResult match = matchesPicture(shown.data(), expected.data(), width, height, component, name);
  if (match) return match;

  std::ostringstream cause;
  cause << "\n  the screen there shows ";
  if (showsOver(shown, picture, 0xff000000u, width, height)) {
    cause << "the picture over black: nothing blends it";
  } else if (showsOver(shown, picture, kCompositorRootColour, width, height)) {
    cause << "the picture over the compositing manager's bare root: the manager blends it but shows no window "
             "beneath it";
  } else {
    cause << "neither the picture over black nor over the compositing manager's bare root";
  }
  const int screen = DefaultScreen(display);
  const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
  const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
  cause << "\n  compositing manager: " << server.compositorState() << "; " << selection << " owner: ";
  if (owner == None) {
    cause << "none";
  } else {
    cause << "0x" << std::hex << owner << std::dec;
  }
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) != 0) {
    cause << "; the window: depth " << attributes.depth << ", "
          << (attributes.map_state == IsViewable ? "viewable" : "not viewable");
  } else {
    cause << "; the window is gone";
  }
  const int screenWidth = DisplayWidth(display, screen);
  const int screenHeight = DisplayHeight(display, screen);
  const std::vector<std::uint32_t> whole = XUser(display).screenshot(0, 0, screenWidth, screenHeight);
  cause << "\n  saved ";
  if (whole.size() == static_cast<std::size_t>(screenWidth) * screenHeight) {
    cause << writeMismatchPicture(whole.data(), screenWidth, screenHeight, component, name + "_screen") << ", ";
  }
  cause << writeMismatchPicture(beneath.data(), width, height, component, name + "_beneath") << " and "
        << writeMismatchPicture(expected.data(), width, height, component, name + "_expected");
  return match << cause.str();
}

}  // namespace testing_support
