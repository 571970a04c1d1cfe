// The fixture's stop of a child process: a child that does not end on SIGTERM (a stuck server or
// window manager) is killed and reaped instead of hanging the test. The screen as a compositing
// manager shows it once it has painted the windows as they are (composedScreen), which tells a test
// whether a background it reads is the one that stays.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/screen_blend.h"
#include "support/x_server.h"
#include "support/x_user.h"

extern char** environ;

namespace {

TEST(StopChild, AChildDeafToTermIsKilledAndReaped) {
  // SIGTERM blocked in the child: it stays pending through exec and never ends the child.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const char* argv[] = {"sleep", "60", nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sleep", nullptr, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0);
  const pid_t child = pid;

  const auto start = std::chrono::steady_clock::now();
  testing_support::stopChild(pid);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(pid, 0);
  EXPECT_LT(took, std::chrono::seconds(30));  // bounded, not the child's minute
  // Reaped: no such child is left.
  errno = 0;
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Pixels where `screen` and `composed` (whole screens) differ; -1 when their sizes do.
int differingPixels(const std::vector<std::uint32_t>& screen, const std::vector<std::uint32_t>& composed) {
  if (screen.size() != composed.size()) return -1;
  int differing = 0;
  for (std::size_t i = 0; i < screen.size(); ++i) differing += screen[i] != composed[i] ? 1 : 0;
  return differing;
}

// An override-redirect window of `depth` (24, or 32 with an ARGB visual) filled with `pixel`,
// mapped.
Window mapFilled(Display* display, int x, int y, int width, int height, int depth, unsigned long pixel) {
  XVisualInfo visual{};
  visual.visual = DefaultVisual(display, DefaultScreen(display));
  XSetWindowAttributes attributes{};
  unsigned long mask = CWBackPixel | CWOverrideRedirect;
  if (depth == 32) {
    XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &visual);
    attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), visual.visual, AllocNone);
    attributes.border_pixel = 0;
    mask |= CWColormap | CWBorderPixel;
  }
  attributes.background_pixel = pixel;
  attributes.override_redirect = True;
  const Window window =
      XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, depth == 32 ? 32 : CopyFromParent, InputOutput,
                    visual.visual, mask, &attributes);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

TEST(ComposedScreen, IsTheScreenOnceTheCompositingManagerHasPaintedTheWindowsAsTheyAre) {
  testing_support::XServer::Options options;
  options.windowManager = true;
  options.compositor = true;
  testing_support::XServer server(options);
  ASSERT_TRUE(server.running()) << "Xvfb, openbox or xcompmgr did not start";
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  testing_support::XUser user(display);
  const int width = DisplayWidth(display, 0);
  const int height = DisplayHeight(display, 0);
  const auto differing = [&] {
    return differingPixels(user.screenshot(0, 0, width, height), testing_support::composedScreen(display));
  };
  // Bounded generously: the manager paints in its own time on a loaded machine.
  const auto caughtUp = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (differing() != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };

  // A window the window manager frames (where it likes), and a translucent pop-up.
  const Window framed = XCreateSimpleWindow(display, DefaultRootWindow(display), 50, 50, 300, 200, 0, 0, 0xc02010);
  XMapWindow(display, framed);
  const Window translucent = mapFilled(display, 150, 80, 200, 60, 32, 0x80204000);
  ASSERT_TRUE(caughtUp()) << differing() << " pixels differ";
  const std::vector<std::uint32_t> before = user.screenshot(0, 0, width, height);

  // Held: a window shown and a pop-up gone meanwhile are in the composition, not on the screen.
  ASSERT_TRUE(server.pauseCompositor(true));
  const Window shown = mapFilled(display, 600, 500, 100, 100, 24, 0x1030c0);
  XUnmapWindow(display, translucent);
  XSync(display, False);
  const std::vector<std::uint32_t> screen = user.screenshot(0, 0, width, height);
  const std::vector<std::uint32_t> composed = testing_support::composedScreen(display);
  ASSERT_EQ(screen.size(), before.size());
  ASSERT_EQ(composed.size(), before.size());
  const std::size_t inShown = static_cast<std::size_t>(550) * width + 650;
  const std::size_t inGone = static_cast<std::size_t>(110) * width + 250;
  EXPECT_EQ(composed[inShown], 0xff1030c0u);
  EXPECT_EQ(screen[inShown], before[inShown]);
  EXPECT_NE(composed[inGone], before[inGone]);
  EXPECT_EQ(screen[inGone], before[inGone]);

  ASSERT_TRUE(server.pauseCompositor(false));
  EXPECT_TRUE(caughtUp()) << differing() << " pixels differ";
  XDestroyWindow(display, shown);
  XDestroyWindow(display, framed);
  XCloseDisplay(display);
}

}  // namespace
