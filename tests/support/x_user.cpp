/*
 * Sends pointer and key input through XTest and reads back window state and pixels over the same
 * connection. Input calls end with XSync, so the server has processed the request before the test
 * goes on; whether the receiving application has reacted is not known by then.
 */
#include "support/x_user.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace testing_support {

void XUser::movePointer(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
}

void XUser::button(unsigned number, bool press, unsigned long delayMs) {
  XTestFakeButtonEvent(display_, number, press ? True : False, delayMs);
  XSync(display_, False);
}

void XUser::click(int x, int y) {
  movePointer(x, y);
  button(1, true);
  button(1, false);
}

void XUser::key(unsigned long keysym, bool press) {
  // Only the key itself is pressed, no modifier: XK_A gives the same key as XK_a, and Shift must
  // be pressed separately.
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
  XSync(display_, False);
}

void XUser::tapKey(unsigned long keysym) {
  key(keysym, true);
  key(keysym, false);
}

bool XUser::viewable(Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool XUser::pointerReaches(Window window, int x, int y) {
  const Window root = DefaultRootWindow(display_);
  // Down from the root, each time into the topmost mapped child that holds the point.
  for (Window at = root; at != None;) {
    if (at == window) return true;
    Window child = None;
    int atX = 0;
    int atY = 0;
    // The source is the root on each level, so x and y stay screen coordinates. With no child
    // under the point, child is None and the loop ends.
    if (!XTranslateCoordinates(display_, root, at, x, y, &atX, &atY, &child)) return false;
    at = child;
  }
  return false;
}

std::vector<std::uint32_t> XUser::screenshot(int x, int y, int width, int height) {
  // A rectangle off the screen is an error: ignored, the answer is empty.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // Lets a late error arrive before the previous handler is put back.
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (image == nullptr) return {};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      // Rows are packed without padding: at width 10, row 2, column 3 is index 23.
      pixels[static_cast<std::size_t>(row) * width + column] =
          0xff000000u | static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xffffff);
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace testing_support
