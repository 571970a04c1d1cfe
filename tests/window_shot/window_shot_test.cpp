// window-shot's code on an Xvfb of the test's own: plain Xlib windows of known colours, found by
// their title (also inside a frame, as a window manager reparents them), read back pixel for
// pixel (also where another window covers them, as their client paints again what was covered),
// and nothing for a window that is not viewable.
// gtest before Xlib: Xlib's macros (None, Bool) would break gtest's declarations.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/scoped_home.h"
#include "support/x_server.h"
#include "window_shot/window_shot.h"

namespace {

using namespace std::chrono_literals;

class WindowShot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.running());
    display_ = window_shot::openDisplay(x_.display());
    ASSERT_TRUE(display_);
  }

  // A window of that colour under `parent` (the root when 0), titled, mapped when `map`.
  Window makeWindow(const std::string& title, unsigned rgb, int x, int y, int width, int height, Window parent = 0,
                    bool map = true) {
    Display* display = display_.get();
    const Window under = parent != 0 ? parent : DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, under, x, y, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, rgb);
    if (!title.empty()) {
      XStoreName(display, window, title.c_str());
      XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                      XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    }
    if (map) XMapWindow(display, window);
    XSync(display, False);
    return window;
  }

  // Draws a rectangle of another colour into the window.
  void fill(Window window, unsigned rgb, int x, int y, int width, int height) {
    GC gc = XCreateGC(display_.get(), window, 0, nullptr);
    XSetForeground(display_.get(), gc, rgb);
    XFillRectangle(display_.get(), window, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display_.get(), gc);
    XSync(display_.get(), False);
  }

  testing_support::XServer x_;
  window_shot::DisplayHandle display_;
};

TEST_F(WindowShot, FindsTheWindowByItsTitleAndReadsItsPixels) {
  makeWindow("Other", 0x000000, 0, 0, 50, 50);
  const Window window = makeWindow(window_shot::kLauncherTitle, 0xF1F7FB, 100, 60, 80, 40);
  fill(window, 0x10C29B, 10, 5, 20, 10);

  ASSERT_EQ(window_shot::waitForViewableWindow(display_.get(), window_shot::kLauncherTitle, 5s), window);
  window_shot::Placement placement;
  ASSERT_TRUE(window_shot::placementOf(display_.get(), window, placement));
  EXPECT_EQ(placement.x, 100);
  EXPECT_EQ(placement.y, 60);
  EXPECT_EQ(placement.width, 80);
  EXPECT_EQ(placement.height, 40);

  const window_shot::Surface shot = window_shot::grab(display_.get(), window);
  ASSERT_TRUE(shot);
  EXPECT_EQ(cairo_image_surface_get_width(shot.get()), 80);
  EXPECT_EQ(cairo_image_surface_get_height(shot.get()), 40);
  EXPECT_EQ(window_shot::pixelAt(shot.get(), 0, 0), 0xF1F7FBu);
  EXPECT_EQ(window_shot::pixelAt(shot.get(), 10, 5), 0x10C29Bu);
  EXPECT_EQ(window_shot::pixelAt(shot.get(), 29, 14), 0x10C29Bu);
  EXPECT_EQ(window_shot::pixelAt(shot.get(), 30, 15), 0xF1F7FBu);
  EXPECT_EQ(window_shot::pixelAt(shot.get(), 79, 39), 0xF1F7FBu);
  unsigned rgb = 0;
  ASSERT_TRUE(window_shot::samplePixel(display_.get(), window, 15, 8, rgb));
  EXPECT_EQ(rgb, 0x10C29Bu);
  EXPECT_FALSE(window_shot::samplePixel(display_.get(), window, 80, 0, rgb));

  // Saved and read back, the picture is the same.
  const testing_support::ScopedHome folder;
  const std::string path = folder.path("shot.png");
  ASSERT_TRUE(window_shot::savePng(shot.get(), path));
  const window_shot::Surface loaded(cairo_image_surface_create_from_png(path.c_str()));
  ASSERT_EQ(cairo_surface_status(loaded.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(window_shot::pixelAt(loaded.get(), 10, 5), 0x10C29Bu);
  EXPECT_EQ(window_shot::pixelAt(loaded.get(), 0, 0), 0xF1F7FBu);
}

TEST_F(WindowShot, FindsTheClientInsideAFrameAndSkipsUnmappedOnes) {
  // An unmapped window of the title first, then one inside a frame, as a manager reparents it.
  makeWindow(window_shot::kLauncherTitle, 0xFF0000, 0, 0, 30, 30, 0, false);
  const Window frame = makeWindow("", 0x333333, 200, 100, 120, 90);
  const Window client = makeWindow(window_shot::kLauncherTitle, 0x00FF00, 4, 20, 100, 60, frame);

  EXPECT_EQ(window_shot::findViewableWindow(display_.get(), window_shot::kLauncherTitle), client);
  window_shot::Placement placement;
  ASSERT_TRUE(window_shot::placementOf(display_.get(), client, placement));
  EXPECT_EQ(placement.x, 204);
  EXPECT_EQ(placement.y, 120);
  const window_shot::Surface shot = window_shot::grab(display_.get(), client);
  ASSERT_TRUE(shot);
  EXPECT_EQ(window_shot::pixelAt(shot.get(), 50, 30), 0x00FF00u);

  // Unmapped, it is neither found nor read.
  XUnmapWindow(display_.get(), frame);
  XSync(display_.get(), False);
  EXPECT_EQ(window_shot::findViewableWindow(display_.get(), window_shot::kLauncherTitle), 0u);
  EXPECT_FALSE(window_shot::grab(display_.get(), client));
  EXPECT_EQ(window_shot::waitForViewableWindow(display_.get(), window_shot::kLauncherTitle, 50ms), 0u);
}

// A window as an application keeps it: on its own connection, with no background of the server's,
// and painted again by a thread of its own (two colours side by side) whenever it is exposed.
class PaintedWindow {
 public:
  PaintedWindow(const std::string& display, int x, int y, int width, int height) : width_(width), height_(height) {
    connection_ = window_shot::openDisplay(display);
    Display* own = connection_.get();
    if (own == nullptr) return;  // window() stays 0 and the test fails on it
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask;
    window_ = XCreateWindow(own, DefaultRootWindow(own), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixmap | CWEventMask, &attributes);
    XStoreName(own, window_, window_shot::kLauncherTitle);
    XMapWindow(own, window_);
    XSync(own, False);
    painter_ = std::thread([this] { run(); });
  }
  ~PaintedWindow() {
    stop_ = true;
    if (painter_.joinable()) painter_.join();
  }
  PaintedWindow(const PaintedWindow&) = delete;
  PaintedWindow& operator=(const PaintedWindow&) = delete;

  Window window() const { return window_; }
  int paints() const { return paints_; }

  static constexpr unsigned kLeft = 0xF1F7FB;
  static constexpr unsigned kRight = 0x10C29B;

 private:
  void run() {
    Display* own = connection_.get();
    GC gc = XCreateGC(own, window_, 0, nullptr);
    pollfd wake{ConnectionNumber(own), POLLIN, 0};
    while (!stop_) {
      while (XPending(own) > 0) {
        XEvent event;
        XNextEvent(own, &event);
        if (event.type != Expose || event.xexpose.count != 0) continue;
        XSetForeground(own, gc, kLeft);
        XFillRectangle(own, window_, gc, 0, 0, static_cast<unsigned>(width_ / 2), static_cast<unsigned>(height_));
        XSetForeground(own, gc, kRight);
        XFillRectangle(own, window_, gc, width_ / 2, 0, static_cast<unsigned>(width_ - width_ / 2),
                       static_cast<unsigned>(height_));
        XFlush(own);
        ++paints_;
      }
      ::poll(&wake, 1, 10);
    }
    XFreeGC(own, gc);
  }

  window_shot::DisplayHandle connection_;
  Window window_ = 0;
  int width_;
  int height_;
  std::atomic<bool> stop_{false};
  std::atomic<int> paints_{0};
  std::thread painter_;
};

TEST_F(WindowShot, ReadsTheWindowsOwnPixelsWhereAnotherCoversItOrTheScreenEnds) {
  // The Xvfb screen is 1024 pixels wide: the window reaches 40 pixels beyond it.
  PaintedWindow painted(x_.display(), 924, 100, 140, 60);
  ASSERT_NE(painted.window(), 0u) << "no connection of its own to the server";
  for (int i = 0; i < 1000 && painted.paints() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(painted.paints(), 0);
  // Another window over the middle of it, from the left half into the right.
  makeWindow("Cover", 0x000000, 954, 90, 60, 80);
  unsigned rgb = 0;
  ASSERT_TRUE(window_shot::samplePixel(display_.get(), DefaultRootWindow(display_.get()), 994, 130, rgb));
  ASSERT_EQ(rgb, 0x000000u) << "the screen shows the cover there";

  ASSERT_EQ(window_shot::findViewableWindow(display_.get(), window_shot::kLauncherTitle), painted.window());
  const window_shot::Surface shot = window_shot::grab(display_.get(), painted.window());
  ASSERT_TRUE(shot);
  EXPECT_EQ(cairo_image_surface_get_width(shot.get()), 140);
  for (const int y : {0, 30, 59}) {
    EXPECT_EQ(window_shot::pixelAt(shot.get(), 0, y), PaintedWindow::kLeft);
    EXPECT_EQ(window_shot::pixelAt(shot.get(), 40, y), PaintedWindow::kLeft) << "under the cover, y " << y;
    EXPECT_EQ(window_shot::pixelAt(shot.get(), 69, y), PaintedWindow::kLeft) << "under the cover, y " << y;
    EXPECT_EQ(window_shot::pixelAt(shot.get(), 70, y), PaintedWindow::kRight) << "under the cover, y " << y;
    EXPECT_EQ(window_shot::pixelAt(shot.get(), 120, y), PaintedWindow::kRight) << "beyond the screen, y " << y;
    EXPECT_EQ(window_shot::pixelAt(shot.get(), 139, y), PaintedWindow::kRight) << "beyond the screen, y " << y;
  }
  // The screen is as it was: the cover still on top.
  ASSERT_TRUE(window_shot::samplePixel(display_.get(), DefaultRootWindow(display_.get()), 994, 130, rgb));
  EXPECT_EQ(rgb, 0x000000u);
}

TEST_F(WindowShot, AWindowThatIsGoneIsNoError) {
  const Window window = makeWindow(window_shot::kLauncherTitle, 0xF1F7FB, 0, 0, 20, 20);
  XDestroyWindow(display_.get(), window);
  XSync(display_.get(), False);
  window_shot::Placement placement;
  EXPECT_FALSE(window_shot::placementOf(display_.get(), window, placement));
  EXPECT_FALSE(window_shot::grab(display_.get(), window));
  unsigned rgb = 0;
  EXPECT_FALSE(window_shot::samplePixel(display_.get(), window, 0, 0, rgb));
}

}  // namespace
