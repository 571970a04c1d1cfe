// What a user does on an X server, through a connection of the test's own: pointer and keys by
// XTest (the server takes them as real input), and the screen's pixels as the root window shows
// them (XGetImage). Each call waits until the server has taken it.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace testing_support {

class XUser {
 public:
  // `display` stays the caller's.
  explicit XUser(Display* display = nullptr) : display_(display) {}

  void movePointer(int x, int y);
  // `delayMs`: the server holds the event back that long.
  void button(unsigned number, bool press, unsigned long delayMs = 0);
  // Moves there, presses and releases the left button.
  void click(int x, int y);
  void key(unsigned long keysym, bool press);
  void tapKey(unsigned long keysym);

  // Whether `window` is viewable: mapped, with all its ancestors.
  bool viewable(Window window);
  // Whether the pointer at (x, y) of the screen would be over `window`: the topmost window there is
  // it or lies inside it. A window on its way off the screen (a closed one whose frame the window
  // manager has not taken away yet, say) still takes what lands on it.
  bool pointerReaches(Window window, int x, int y);

  // The root window's pixels of the rectangle (screen pixels) as opaque ARGB32, rows packed;
  // empty when the server refused (a rectangle off the screen).
  std::vector<std::uint32_t> screenshot(int x, int y, int width, int height);

 protected:
  // For a fixture that opens its connection after it is made.
  void actOn(Display* display) { display_ = display; }

 private:
  Display* display_;
};

}  // namespace testing_support
