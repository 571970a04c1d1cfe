// The X11 backend's desktop: monitors from RandR with the work area and the DPI, display changes
// to every window, the clipboard both ways with another client, and the loop's end when the
// display goes.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/Xatom.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "foundation/strings.h"
#include "support/ui_loop.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/x11/clipboard_owner.h"
#include "xwindow/x11/x11_fixture.h"

namespace {

using testing_support::ClipboardOwner;
using testing_support::linesStarting;
using testing_support::X11Test;
using xPlatform::Monitor;
using xPlatform::WindowParams;

// The size is fixed at 50x40, so windows at x 0 and x 600 stand apart, one in each half of the
// 1024 pixel wide screen.
WindowParams paramsAt(int x, int y) {
  WindowParams params;
  params.rect.setXYWH(x, y, 50, 40);
  return params;
}

// The result points into `monitors`, so that vector must outlive it. Called on a temporary, it can
// only be compared with null in the same expression.
const Monitor* named(const std::vector<Monitor>& monitors, const std::string& name) {
  for (const Monitor& monitor : monitors) {
    if (monitor.name == name) return &monitor;
  }
  return nullptr;
}

// Xlib reads format 32 data as an array of C longs, 8 bytes each on a 64-bit machine, so the
// values must be long and not 32-bit integers. The count is in items, not bytes.
void setRootLongs(Display* display, const char* name, Atom type, const std::vector<long>& values) {
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
  XSync(display, False);
}

TEST_F(X11Test, TheScreenIsOneMonitorAt96Dpi) {
  const std::vector<Monitor> monitors = backend().monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].rect.right, 1024);
  EXPECT_EQ(monitors[0].rect.bottom, 768);
  EXPECT_EQ(monitors[0].workArea.bottom, 768);  // no window manager: the whole screen
  EXPECT_EQ(monitors[0].dpiX, 96);
  EXPECT_EQ(backend().desktopWorkArea().right, 1024);
}

TEST_F(X11Test, MonitorsFollowRandrAndEveryWindowHearsTheChange) {
  TestWindow a = makeWindow("a", paramsAt(0, 0));
  TestWindow b = makeWindow("b", paramsAt(600, 0));
  // The geometry is pixels/millimetres for width and height, then the offset; "none" ties the
  // monitor to no output. LEFT covers x 0 to 511 and RIGHT starts at 512, so together they fill
  // the 1024 pixels.
  ASSERT_EQ(std::system("xrandr --setmonitor LEFT 512/135x768/203+0+0 none"), 0);
  ASSERT_EQ(std::system("xrandr --setmonitor RIGHT 512/135x768/203+512+0 none"), 0);
  // Xvfb announces no monitor change by itself: a change of the primary output does.
  ASSERT_EQ(std::system("xrandr --output screen --primary"), 0);
  ASSERT_TRUE(pumpUntil([&] { return named(backend().monitors(), "RIGHT") != nullptr; }));
  // Each window hears of the change through its own sink, so the wait ends only when both names
  // are in the log.
  ASSERT_TRUE(pumpUntil([&] { return !linesStarting(log(), "a displayChange").empty() &&
                                     !linesStarting(log(), "b displayChange").empty(); }));
  const std::vector<Monitor> monitors = backend().monitors();
  const Monitor* left = named(monitors, "LEFT");
  const Monitor* right = named(monitors, "RIGHT");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(left->rect.right, 512);
  EXPECT_EQ(right->rect.left, 512);
  EXPECT_EQ(right->rect.right, 1024);

  log().clear();
  // No event is pumped between the command and the two checks, so monitors() has to be current
  // without one.
  ASSERT_EQ(std::system("xrandr --delmonitor RIGHT"), 0);
  EXPECT_EQ(named(backend().monitors(), "RIGHT"), nullptr);
  EXPECT_NE(named(backend().monitors(), "LEFT"), nullptr);
}

TEST_F(X11Test, XftDpiIsEveryMonitorsDpi) {
  TestWindow a = makeWindow("a", paramsAt(0, 0));
  // The property holds one "name:<tab>value" per line. The DPI stands on the second line, so it
  // must be found by name and not by place.
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\n";
  XChangeProperty(client(), DefaultRootWindow(client()), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(client(), False);
  ASSERT_TRUE(pumpUntilLogged("a displayChange"));
  const std::vector<Monitor> monitors = backend().monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(monitors[0].dpiX, 144);
  EXPECT_EQ(monitors[0].dpiY, 144);
  // 144 / 96 = 1.5, a scale that a float holds exactly, so it can be compared with ==.
  EXPECT_EQ(xPlatform::snapDpiScale(monitors[0].dpiX, monitors[0].dpiY), 1.5f);
}

TEST_F(X11Test, TheWorkAreaCutsMonitorsAndIsTheDesktops) {
  TestWindow a = makeWindow("a", paramsAt(0, 0));
  // The four values are x, y, width and height, not edges: the bottom is 24 + 704 = 728.
  setRootLongs(client(), "_NET_WORKAREA", XA_CARDINAL, {0, 24, 1024, 704});
  ASSERT_TRUE(pumpUntilLogged("a displayChange"));
  const xRect desktop = backend().desktopWorkArea();
  EXPECT_EQ(desktop.top, 24);
  EXPECT_EQ(desktop.bottom, 728);
  const std::vector<Monitor> monitors = backend().monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].workArea.top, 24);
  EXPECT_EQ(monitors[0].workArea.bottom, 728);
  // Only the work area shrinks; the monitor's own rectangle still starts at 0.
  EXPECT_EQ(monitors[0].rect.top, 0);
}

TEST_F(X11Test, CursorPositionIsThePointers) {
  // Different x and y make swapped coordinates show up.
  movePointer(321, 123);
  xPoint point;
  ASSERT_TRUE(backend().cursorPosition(point));
  EXPECT_EQ(point.x, 321);
  EXPECT_EQ(point.y, 123);
}

TEST_F(X11Test, ClipboardOfAnotherClientIsRead) {
  struct Case {
    const char* name;
    std::map<std::string, ClipboardOwner::Answer> answers;
    std::u16string expected;
  };
  // 1 MiB is 1048576 bytes; this is one byte more, the smallest text over the limit.
  const std::string big(1024 * 1024 + 1, 'x');
  // The key is the target asked for; the answer is the type of the property and its bytes. Byte E9
  // of a STRING is Latin-1 and must come back as U+00E9. INCR announces a transfer in pieces, for
  // which the expected text is empty, as it is for an oversized answer and for no text at all.
  const Case cases[] = {
      {"UTF-8", {{"UTF8_STRING", {"UTF8_STRING", "héllo 你好"}}}, u"héllo 你好"},
      {"Latin-1 only", {{"STRING", {"STRING", "caf\xe9"}}}, u"café"},
      {"incremental", {{"UTF8_STRING", {"INCR", std::string(4, '\0')}}}, u""},
      {"over 1 MiB", {{"UTF8_STRING", {"UTF8_STRING", big}}}, u""},
      {"no text", {}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner lives for one round of the loop, so each case starts with a new owner of the
    // clipboard.
    ClipboardOwner owner(server_.display(), c.answers);
    EXPECT_EQ(backend().clipboardText(), c.expected);
    // Several cases expect empty text, which a read that asked nobody would give too; the count
    // shows that the owner was asked.
    EXPECT_GE(owner.requests(), 1);
  }
}

TEST_F(X11Test, ASilentOwnerIsGivenUpAfterASecond) {
  ClipboardOwner owner(server_.display(), {}, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(backend().clipboardText(), u"");
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 100 ms of slack under the second; the upper one is wide, for a loaded
  // machine.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
}

// What we put on the clipboard another client reads, in each form we offer; we read it directly.
TEST_F(X11Test, OurClipboardIsServedToOthers) {
  const std::u16string text = u"Grüße 你好";
  ASSERT_TRUE(backend().setClipboardText(text));
  EXPECT_EQ(backend().clipboardText(), text);
  // This window is never mapped: it is only the place where the property is put and the
  // SelectionNotify arrives.
  const Window requestor = XCreateSimpleWindow(client(), DefaultRootWindow(client()), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(client(), "CLIPBOARD", False);
  const Atom property = XInternAtom(client(), "TEST_PASTE", False);
  // The backend answers on this same thread, so its events must be pumped while the reply is
  // awaited; blocking on the client's connection would wait forever. The result is false when no
  // reply comes or when it carries the property None, the sign of a refusal.
  auto request = [&](const char* target, Atom& type, std::vector<unsigned char>& bytes, int& format) {
    XConvertSelection(client(), clipboard, XInternAtom(client(), target, False), property, requestor, CurrentTime);
    XSync(client(), False);
    XEvent notify;
    if (!pumpUntil([&] { return XCheckTypedWindowEvent(client(), requestor, SelectionNotify, &notify) == True; })) {
      return false;
    }
    if (notify.xselection.property == None) return false;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The property is deleted as it is read, so the next request cannot pick up these bytes. The
    // length limit counts 32-bit units: 65536 of them are 262144 bytes.
    XGetWindowProperty(client(), requestor, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count,
                       &after, &data);
    // The count is in items. Format 32 items arrive as longs, so three atoms take 24 bytes where a
    // long has 8; format 8 items take one byte each.
    const std::size_t size = count * (format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8));
    bytes.assign(data, data + size);
    if (data != nullptr) XFree(data);
    return true;
  };
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(request("UTF8_STRING", type, bytes, format));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), wideToUtf8(text));
  ASSERT_TRUE(request("STRING", type, bytes, format));
  // STRING is Latin-1: ü is FC and ß is DF, while the two Chinese characters have no place in it
  // and become question marks. The literal is split because the e after \xdf would be read as
  // another hex digit.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Gr\xfc\xdf" "e ??");
  ASSERT_TRUE(request("TARGETS", type, bytes, format));
  EXPECT_EQ(type, XA_ATOM);
  EXPECT_EQ(bytes.size(), 3 * sizeof(long));
  EXPECT_FALSE(request("image/png", type, bytes, format));

  // Another owner takes it: ours is gone.
  XSetSelectionOwner(client(), clipboard, requestor, CurrentTime);
  XSync(client(), False);
  // The backend learns of its loss from an event. Until that is handled it could still answer with
  // its own text.
  pumpPending();
  ClipboardOwner other(server_.display(), {{"UTF8_STRING", {"UTF8_STRING", "theirs"}}});
  EXPECT_EQ(backend().clipboardText(), u"theirs");
}

TEST_F(X11Test, KillingTheServerEndsTheLoopWithZero) {
  testing_support::ToolkitLogCapture capture;
  TestWindow w = makeWindow("w", paramsAt(10, 10));
  ASSERT_TRUE(w.window->show(xPlatform::ShowCommand::ShowNoActivate));
  xKernel::xThreadLocal thread{"ui"};
  testing_support::UiLoopThread ui(thread);
  // The loop must be running on its thread before the server dies, or the test would not show how
  // a running loop ends. From here on this thread pumps no events itself.
  ASSERT_TRUE(ui.waitUntilRegistered());
  server_.kill();
  EXPECT_EQ(ui.join(), 0);
}

}  // namespace
