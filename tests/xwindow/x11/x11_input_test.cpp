// The X11 backend's input by XTest: mouse buttons, double clicks by server time, the wheel,
// leaving, the capture, the drag by the window's body (own move, and the window manager's),
// keys as virtual keys with repeats and the characters a key types.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "xwindow/platform/virtual_keys.h"
#include "xwindow/x11/x11_fixture.h"

namespace {

using testing_support::linesStarting;
using testing_support::X11Test;
using xPlatform::ShowCommand;
using xPlatform::WindowParams;

WindowParams paramsAt(int x, int y, int width = 100, int height = 80, unsigned flags = 0x1081) {
  WindowParams params;
  params.flags = flags;
  params.rect.setXYWH(x, y, width, height);
  params.title = "input";
  return params;
}

// Lines of a window without its paints and activations: the input alone.
std::vector<std::string> inputLines(const std::vector<std::string>& log, const std::string& name) {
  std::vector<std::string> lines;
  for (const std::string& line : linesStarting(log, name + " ")) {
    if (line != name + " paint" && line.find(" activate ") == std::string::npos) lines.push_back(line);
  }
  return lines;
}

class X11InputTest : public X11Test {
 protected:
  explicit X11InputTest(bool windowManager = false) : X11Test(windowManager) {}

  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    w_ = makeWindow("w", paramsAt(100, 100));
    ASSERT_NE(w_.window, nullptr);
    ASSERT_TRUE(w_.window->show(ShowCommand::Show));
    movePointer(0, 0);
    pumpPending();
    log().clear();
  }
  TestWindow w_;
};

TEST_F(X11InputTest, ClickMovesPressesAndReleases) {
  click(110, 120);
  ASSERT_TRUE(pumpUntilLogged("w mouseUp 10 20 keys=0"));
  EXPECT_EQ(inputLines(log(), "w"),
            (std::vector<std::string>{"w mouseMove 10 20 keys=0", "w mouseDown 10 20 keys=1", "w mouseUp 10 20 keys=0"}));
}

TEST_F(X11InputTest, OtherButtonsAreOnlyKeyState) {
  movePointer(110, 110);
  button(3, true);
  movePointer(111, 110);
  button(3, false);
  ASSERT_TRUE(pumpUntil([&] { return log().size() >= 2; }));
  pumpPending();
  EXPECT_EQ(inputLines(log(), "w"), (std::vector<std::string>{"w mouseMove 10 10 keys=0", "w mouseMove 11 10 keys=2"}));
}

TEST_F(X11InputTest, DoubleClickWithinTimeAndDistanceOnly) {
  struct Case {
    const char* name;
    int secondX;
    unsigned long delayMs;  // before the second press, in server time
    const char* second;
  };
  const Case cases[] = {
      {"quick, same place", 0, 0, "doubleClick"},
      {"quick, 4 px away", 4, 0, "doubleClick"},
      {"quick, 5 px away", 5, 0, "mouseDown"},
      {"slow", 0, 600, "mouseDown"},
  };
  int y = 110;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log().clear();
    click(120, y);
    movePointer(120 + c.secondX, y);
    button(1, true, c.delayMs);
    button(1, false);
    const std::string last = "w mouseUp " + std::to_string(20 + c.secondX) + " " + std::to_string(y - 100) + " keys=0";
    ASSERT_TRUE(pumpUntil([&] { return linesStarting(log(), "w mouseUp").size() == 2; }));
    const std::vector<std::string> presses = [&] {
      std::vector<std::string> p;
      for (const std::string& line : log()) {
        if (line.find("mouseDown") != std::string::npos || line.find("doubleClick") != std::string::npos) p.push_back(line);
      }
      return p;
    }();
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[1].substr(2, presses[1].find(' ', 2) - 2), c.second);
    y += 10;
    // Far in time from the next case's first press.
    button(1, true, 600);
    button(1, false);
    pumpPending();
  }
}

TEST_F(X11InputTest, ThirdQuickPressStartsAnew) {
  movePointer(120, 120);
  for (int i = 0; i < 3; ++i) {
    button(1, true);
    button(1, false);
  }
  ASSERT_TRUE(pumpUntil([&] { return linesStarting(log(), "w mouseUp").size() == 3; }));
  std::vector<std::string> presses;
  for (const std::string& line : inputLines(log(), "w")) {
    if (line.find("Up") == std::string::npos && line.find("Move") == std::string::npos) presses.push_back(line);
  }
  EXPECT_EQ(presses, (std::vector<std::string>{"w mouseDown 20 20 keys=1", "w doubleClick 20 20 keys=1",
                                               "w mouseDown 20 20 keys=1"}));
}

TEST_F(X11InputTest, WheelNotchesBothWays) {
  movePointer(130, 140);
  button(4, true);
  button(4, false);
  button(5, true);
  button(5, false);
  ASSERT_TRUE(pumpUntil([&] { return linesStarting(log(), "w mouseWheel").size() == 2; }));
  EXPECT_EQ(linesStarting(log(), "w mouseWheel"),
            (std::vector<std::string>{"w mouseWheel 30 40 keys=0 delta=120", "w mouseWheel 30 40 keys=0 delta=-120"}));
}

TEST_F(X11InputTest, LeavingTheWindowIsHeardOnce) {
  movePointer(150, 150);
  movePointer(400, 400);
  ASSERT_TRUE(pumpUntilLogged("w mouseLeave"));
  pumpPending();
  EXPECT_EQ(linesStarting(log(), "w mouseLeave").size(), 1u);
}

TEST_F(X11InputTest, CaptureGetsThePointerOutsideUntilReleased) {
  movePointer(150, 150);
  ASSERT_TRUE(w_.window->setCapture(true));
  movePointer(400, 300);
  button(1, true);
  button(1, false);
  ASSERT_TRUE(pumpUntilLogged("w mouseUp 300 200 keys=0"));
  EXPECT_TRUE(linesStarting(log(), "w mouseLeave").empty());  // captured: still ours
  EXPECT_EQ(linesStarting(log(), "w mouseDown"), (std::vector<std::string>{"w mouseDown 300 200 keys=1"}));
  ASSERT_TRUE(w_.window->setCapture(false));
  syncBoth();  // the release reaches the server before the test's next motion
  log().clear();
  movePointer(410, 300);
  click(420, 300);
  pumpPending();
  EXPECT_TRUE(inputLines(log(), "w").empty());
}

TEST_F(X11InputTest, DestroyingTheCaptureHolderReleasesIt) {
  ASSERT_TRUE(w_.window->setCapture(true));
  EXPECT_EQ(backend().captureWindow(), w_.handle());
  w_.window.reset();
  EXPECT_EQ(backend().captureWindow(), 0u);
  syncBoth();
  // Another client can grab now: nobody holds the pointer.
  EXPECT_EQ(XGrabPointer(client(), DefaultRootWindow(client()), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                         None, None, CurrentTime),
            GrabSuccess);
}

// A press on the body starts the system move; without a window manager the backend moves the
// window with the pointer itself.
TEST_F(X11InputTest, DragByTheBodyWithoutAWindowManager) {
  w_.sink->afterEach = [&](const std::string& line) {
    if (line.rfind("mouseDown", 0) == 0) w_.window->beginSystemMove();
  };
  movePointer(110, 110);
  button(1, true);
  ASSERT_TRUE(pumpUntilLogged("w systemMoveStart"));
  movePointer(150, 130);
  ASSERT_TRUE(pumpUntilLogged("w move 140 120"));
  button(1, false);
  ASSERT_TRUE(pumpUntilLogged("w systemMoveEnd"));
  EXPECT_EQ(w_.window->rect().left, 140);
  EXPECT_TRUE(linesStarting(log(), "w mouseUp").empty());  // the move took the release
  syncBoth();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(client(), w_.handle(), &attributes));
  EXPECT_EQ(attributes.x, 140);
  EXPECT_EQ(attributes.y, 120);
}

TEST_F(X11InputTest, KeysBecomeVirtualKeysAndTypeCharacters) {
  struct Case {
    KeySym keysym;
    int virtualKey;
    int typed;  // the character, 0 for none
  };
  const Case cases[] = {
      {XK_a, 'A', 'a'},          {XK_z, 'Z', 'z'},         {XK_1, '1', '1'},
      {XK_Return, 0x0D, '\r'},   {XK_BackSpace, 0x08, 8},  {XK_Escape, 0x1B, 0x1B},
      {XK_space, 0x20, ' '},     {XK_Left, 0x25, 0},       {XK_Delete, 0x2E, 0},
      {XK_F5, 0x74, 0},          {XK_Home, 0x24, 0},       {XK_Prior, 0x21, 0},
      {XK_Tab, 0x09, '\t'},      {XK_Shift_L, 0x10, 0},    {XK_Control_L, 0x11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    log().clear();
    tapKey(c.keysym);
    const std::string up = "w keyUp " + std::to_string(c.virtualKey) + " mods=" +
                           (c.keysym == XK_Shift_L ? "1" : c.keysym == XK_Control_L ? "2" : "0");
    ASSERT_TRUE(pumpUntilLogged(up));
    std::vector<std::string> expected = {"w keyDown " + std::to_string(c.virtualKey) + " mods=0"};
    if (c.typed != 0) expected.push_back("w char " + std::to_string(c.typed));
    expected.push_back(up);
    EXPECT_EQ(inputLines(log(), "w"), expected);
  }
}

// The server's own auto-repeat, quickened: presses, then one release.
TEST_F(X11InputTest, HeldKeyRepeatsDownsAndReleasesOnce) {
  ASSERT_TRUE(XkbSetAutoRepeatRate(client(), XkbUseCoreKbd, 50, 20));
  key(XK_b, true);
  ASSERT_TRUE(pumpUntil([&] { return linesStarting(log(), "w keyDown 66 mods=0 repeat").size() >= 2; }));
  key(XK_b, false);
  ASSERT_TRUE(pumpUntilLogged("w keyUp 66 mods=0"));
  const std::vector<std::string> keys = linesStarting(log(), "w key");
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(keys.front(), "w keyDown 66 mods=0");
  for (std::size_t i = 1; i + 1 < keys.size(); ++i) EXPECT_EQ(keys[i], "w keyDown 66 mods=0 repeat");
  EXPECT_EQ(keys.back(), "w keyUp 66 mods=0");
}

// Ctrl+C handled by the station types nothing, and is 'C' on a layout whose first group is not
// Latin.
TEST_F(X11InputTest, HandledControlLetterTypesNothingOnAnyLayout) {
  w_.sink->keyDownHandled = true;
  const KeyCode code = XKeysymToKeycode(client(), XK_c);
  KeySym cyrillic[] = {XK_Cyrillic_es, XK_Cyrillic_ES, XK_c, XK_C};
  XChangeKeyboardMapping(client(), code, 4, cyrillic, 1);
  XSync(client(), False);
  pumpPending();
  key(XK_Control_L, true);
  XTestFakeKeyEvent(client(), code, True, CurrentTime);
  XTestFakeKeyEvent(client(), code, False, CurrentTime);
  key(XK_Control_L, false);
  ASSERT_TRUE(pumpUntilLogged("w keyUp 17 mods=2"));
  EXPECT_EQ(linesStarting(log(), "w keyDown 67"), (std::vector<std::string>{"w keyDown 67 mods=2"}));
  EXPECT_TRUE(linesStarting(log(), "w char").empty());
}

TEST_F(X11InputTest, ShiftedLetterTypesItsCapital) {
  key(XK_Shift_L, true);
  tapKey(XK_q);
  key(XK_Shift_L, false);
  ASSERT_TRUE(pumpUntilLogged("w keyUp 16 mods=1"));
  EXPECT_EQ(linesStarting(log(), "w char"), (std::vector<std::string>{"w char 81"}));
  EXPECT_EQ(linesStarting(log(), "w keyDown 81"), (std::vector<std::string>{"w keyDown 81 mods=1"}));
}

// A drop list (an activable pop-up) loses activation when another window is clicked.
TEST_F(X11InputTest, ClickingAnotherWindowDeactivatesADropList) {
  WindowParams listParams = paramsAt(300, 100, 80, 120, 0x1880);
  listParams.parent = w_.window->nativeHandle();
  TestWindow list = makeWindow("list", listParams);
  ASSERT_TRUE(list.window->show(ShowCommand::Show));
  EXPECT_EQ(backend().foregroundWindow(), list.window->nativeHandle());
  log().clear();
  click(120, 120);
  ASSERT_TRUE(pumpUntilLogged("w mouseUp 20 20 keys=0"));
  const std::vector<std::string> expected = {"list activate 0", "w activate 1"};
  std::vector<std::string> activations;
  for (const std::string& line : log()) {
    if (line.find(" activate ") != std::string::npos) activations.push_back(line);
  }
  EXPECT_EQ(activations, expected);
}

// Under openbox: a window at (100, 100) whose every press starts the system move, as its drag
// area's do.
class X11DragTest : public X11InputTest {
 protected:
  X11DragTest() : X11InputTest(true) {}

  void SetUp() override {
    X11InputTest::SetUp();
    if (HasFatalFailure()) return;
    w_.sink->afterEach = [&](const std::string& line) {
      if (line.rfind("mouseDown", 0) == 0) w_.window->beginSystemMove();
    };
  }
};

TEST_F(X11DragTest, DragByTheBodyUnderAWindowManager) {
  movePointer(110, 110);
  button(1, true);
  // The test watches the window too: the window manager's grab takes the pointer from it.
  XSelectInput(client(), w_.handle(), LeaveWindowMask);
  XSync(client(), False);
  ASSERT_TRUE(pumpUntilLogged("w systemMoveStart"));
  // The window manager is asked at the first motion with the button down.
  movePointer(111, 110);
  XEvent leave;
  ASSERT_TRUE(pumpUntil([&] {
    return XCheckTypedWindowEvent(client(), w_.handle(), LeaveNotify, &leave) && leave.xcrossing.mode == NotifyGrab;
  }));
  for (int step = 1; step <= 10; ++step) movePointer(110 + step * 5, 110 + step * 3);
  button(1, false);
  ASSERT_TRUE(pumpUntilLogged("w systemMoveEnd"));
  EXPECT_EQ(w_.window->rect().left, 150);
  EXPECT_EQ(w_.window->rect().top, 130);
  EXPECT_EQ(linesStarting(log(), "w move").back(), "w move 150 130");
}

// A click on the body (press and release before any motion) moves nothing, also when the pointer
// then moves on with the button up: no window manager ever took the click for a drag.
TEST_F(X11DragTest, AClickOnTheBodyUnderAWindowManagerMovesNothing) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    log().clear();
    click(110 + round * 10, 110);  // apart: never a double click
    ASSERT_TRUE(pumpUntilLogged("w systemMoveEnd"));
    for (int step = 1; step <= 10; ++step) movePointer(110 + step * 20, 110 + step * 10);
    ASSERT_TRUE(pumpUntilQuiet());
    EXPECT_TRUE(linesStarting(log(), "w move").empty());
    syncBoth();
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(client(), w_.handle(), DefaultRootWindow(client()), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
  }
}

}  // namespace
