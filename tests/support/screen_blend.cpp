/*
 * Works out from the windows' own pixmaps what a compositing manager should have painted, and
 * compares reads of the screen with that. composedScreen starts with the bare root colour and has
 * composeWindow lay the top-level windows over it in stacking order; showsComposedScreen then
 * demands exact equality. showsBlended instead allows a tolerance and, on a mismatch, tries two
 * other backgrounds through showsOver to tell the likely cause. The error count is shared by
 * composedScreen, composeWindow and the X error handler, and is read only after an XSync has
 * brought in the errors of earlier requests.
 */
#include "support/screen_blend.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <sstream>

#include "support/image_compare.h"
#include "support/x_server.h"
#include "support/x_user.h"

namespace testing_support {

namespace {

// Blends `picture` over a ground of one colour and compares within the tolerance. `picture` has to
// hold width x height pixels, as the blend gets bare pointers; the size of `shown` is checked here
// before its pixels are read.
bool showsOver(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& picture, std::uint32_t colour,
               int width, int height) {
  const std::vector<std::uint32_t> ground(picture.size(), colour);
  const std::vector<std::uint32_t> over = blendedOver(picture.data(), ground.data(), width, height);
  return shown.size() == over.size() && withinTolerance(shown.data(), over.data(), width, height);
}

// At namespace scope because an Xlib error handler is a plain function that gets no pointer to the
// caller's data.
int readErrors = 0;
int countReadError(Display*, XErrorEvent*) {
  ++readErrors;
  return 0;
}

// Lays `window`'s own pixels over `screen` (the windows beneath it composed, `screenWidth` x
// `screenHeight`) as a compositing manager paints it. False when it could not be read.
bool composeWindow(Display* display, Window window, std::vector<std::uint32_t>& screen, int screenWidth,
                   int screenHeight) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  // Such windows put nothing on the screen, so they count as read and the caller goes on with the
  // next one.
  if (attributes.c_class == InputOnly || attributes.map_state != IsViewable) return true;
  const int border = attributes.border_width;
  // The window's x and y are the outer corner of its border while its width and height leave the
  // border out, hence twice the border. With x 10, width 100 and border 2 the outer rectangle runs
  // from 10 to 114.
  const xRect outer{attributes.x, attributes.y, attributes.x + attributes.width + 2 * border,
                    attributes.y + attributes.height + 2 * border};
  const xRect shown = outer.intersected(xRect{0, 0, screenWidth, screenHeight});
  if (shown.isEmpty()) return true;
  const int width = shown.width();
  const int height = shown.height();
  // Only a redirected window has a pixmap of its own (which holds its border too).
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
  // Naming the pixmap returns an id at once even if the server refuses it. The round trip brings
  // that error in before the count is tested, so no image is asked of a bad pixmap.
  XSync(display, False);
  if (readErrors != 0) return false;
  // The pixmap's origin is the outer corner. For a window at x -20 the visible part starts at
  // screen x 0, so the read starts at pixmap x 20.
  XImage* image = XGetImage(display, pixmap, shown.left - outer.left, shown.top - outer.top,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  XFreePixmap(display, pixmap);
  if (image == nullptr) return false;
  int count = 0;
  int ordering = 0;
  XRectangle* shape = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
  // Clear outside the shape: the manager paints nothing of the window there.
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height, 0);
  for (int i = 0; i < count; ++i) {
    // The shape's rectangles are relative to the window's inside corner, within its border.
    const xRect part = xRect{shape[i].x, shape[i].y, shape[i].x + shape[i].width, shape[i].y + shape[i].height}
                           .offsetBy(attributes.x + border, attributes.y + border)
                           .intersected(shown);
    for (int y = part.top; y < part.bottom; ++y) {
      for (int x = part.left; x < part.right; ++x) {
        const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, x - shown.left, y - shown.top));
        // Only depth 32 carries alpha. For other depths the top byte is replaced, so 0x00123456
        // becomes 0xff123456 and covers what lies beneath.
        picture[static_cast<std::size_t>(y - shown.top) * width + (x - shown.left)] =
            attributes.depth == 32 ? pixel : 0xff000000u | (pixel & 0xffffffu);
      }
    }
  }
  if (shape != nullptr) XFree(shape);
  XDestroyImage(image);
  // `screen` already holds the root and the lower windows at this point, which is why the caller
  // has to go from bottom to top.
  const std::vector<std::uint32_t> beneath = croppedPicture(screen, screenWidth, shown);
  const std::vector<std::uint32_t> over = blendedOver(picture.data(), beneath.data(), width, height);
  // Copied row by row, since a row of the window's part is `width` pixels long but a row of the
  // screen `screenWidth`.
  for (int y = 0; y < height; ++y) {
    std::copy_n(over.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                screen.begin() + static_cast<std::ptrdiff_t>(shown.top + y) * screenWidth + shown.left);
  }
  return true;
}

}  // namespace

// Gives the whole screen or nothing: one unreadable window or one X error empties the result, so a
// caller never compares with a partly composed picture.
std::vector<std::uint32_t> composedScreen(Display* display) {
  const int screenNumber = DefaultScreen(display);
  const int screenWidth = DisplayWidth(display, screenNumber);
  const int screenHeight = DisplayHeight(display, screenNumber);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return {};
  // Bottom to top.
  const std::vector<Window> stack(children, children + count);
  // The list is copied above, so Xlib's own can be freed here, ahead of the loop that may stop
  // early.
  if (children != nullptr) XFree(children);
  std::vector<std::uint32_t> screen(static_cast<std::size_t>(screenWidth) * screenHeight, kCompositorRootColour);
  // A window may go at any time between the calls: its errors only tell that it could not be read.
  readErrors = 0;
  auto* previous = XSetErrorHandler(countReadError);
  bool read = true;
  for (const Window window : stack) {
    if (!composeWindow(display, window, screen, screenWidth, screenHeight)) {
      read = false;
      break;
    }
  }
  // Errors of requests still under way have to arrive while the counting handler is installed;
  // later they would go to the previous one, and Xlib's default handler ends the process.
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!read || readErrors != 0) return {};
  return screen;
}

bool showsComposedScreen(Display* display, const std::vector<std::uint32_t>& shot, const xRect& area) {
  const std::vector<std::uint32_t> composed = composedScreen(display);
  // Both are tested for being empty first, so two failed reads do not pass as equal pictures.
  return !shot.empty() && !composed.empty() &&
         croppedPicture(composed, DisplayWidth(display, DefaultScreen(display)), area) == shot;
}

::testing::AssertionResult showsBlended(Display* display, const XServer& server, Window window, const xRect& rect,
                                        const std::vector<std::uint32_t>& shown,
                                        const std::vector<std::uint32_t>& picture,
                                        const std::vector<std::uint32_t>& beneath, const std::string& component,
                                        const std::string& name) {
  const int width = rect.width();
  const int height = rect.height();
  const std::size_t size = static_cast<std::size_t>(width) * height;
  // The blend and the comparison below take bare pointers with a width and height, so all three
  // pictures must have the rectangle's size before they run.
  if (picture.size() != size || beneath.size() != size) {
    return ::testing::AssertionFailure() << name << ": no picture of the window or of the screen beneath it";
  }
  if (shown.size() != size) return ::testing::AssertionFailure() << name << ": the screen could not be read";
  const std::vector<std::uint32_t> expected = blendedOver(picture.data(), beneath.data(), width, height);
  ::testing::AssertionResult match = matchesPicture(shown.data(), expected.data(), width, height, component, name);
  if (match) return match;

  std::ostringstream cause;
  cause << "\n  the screen there shows ";
  // For a premultiplied picture, black adds nothing: a pixel 0x80400000 shows as 0xff400000 if
  // nothing blends it. This case is tried first, so it is the one reported if both grounds would
  // match.
  if (showsOver(shown, picture, 0xff000000u, width, height)) {
    cause << "the picture over black: nothing blends it";
  } else if (showsOver(shown, picture, kCompositorRootColour, width, height)) {
    cause << "the picture over the compositing manager's bare root: the manager blends it but shows no window "
             "beneath it";
  } else {
    cause << "neither the picture over black nor over the compositing manager's bare root";
  }
  const int screen = DefaultScreen(display);
  // Each screen has its own selection, held by its compositing manager: for screen 0 the name is
  // _NET_WM_CM_S0.
  const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
  // With False the atom is created if it does not exist yet, so the query is valid even when no
  // manager has ever run.
  const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
  cause << "\n  compositing manager: " << server.compositorState() << "; " << selection << " owner: ";
  if (owner == None) {
    cause << "none";
  } else {
    // Back to decimal afterwards, as the window's depth goes into the same stream.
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
  // Read only now, after the comparison failed, so it can show a later state than `shown` does.
  const std::vector<std::uint32_t> whole = XUser(display).screenshot(0, 0, screenWidth, screenHeight);
  cause << "\n  saved ";
  if (whole.size() == static_cast<std::size_t>(screenWidth) * screenHeight) {
    cause << writeMismatchPicture(whole.data(), screenWidth, screenHeight, component, name + "_screen") << ", ";
  }
  cause << writeMismatchPicture(beneath.data(), width, height, component, name + "_beneath") << " and "
        << writeMismatchPicture(expected.data(), width, height, component, name + "_expected");
  // `match` is a failure here, and the cause is appended to the message it already carries.
  return match << cause.str();
}

}  // namespace testing_support
