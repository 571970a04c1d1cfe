// The X11 backend's windows on an Xvfb of their own: the properties each flag word gives, the
// layered visual or shape, showing and activation, geometry both ways, closing and destruction
// from outside, the present (against reference pictures) and a lost display.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>

#include "support/image_compare.h"
#include "support/xlog_capture.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/x11/x11_fixture.h"

namespace {

using testing_support::linesStarting;
using testing_support::X11Test;
using testing_support::X11WindowManagerTest;
using xPlatform::ShowCommand;
using xPlatform::WindowParams;
using xPlatform::WindowState;

WindowParams paramsOf(unsigned flags, int x = 40, int y = 30, int width = 120, int height = 80) {
  WindowParams params;
  params.flags = flags;
  params.rect.setXYWH(x, y, width, height);
  params.title = "Zorbelle – 启动";
  return params;
}

TEST(X11Backend, WithoutADisplayItCannotBeChosen) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("DISPLAY", ":65000", 1);  // nobody serves it
  xPlatform::registerX11Backend();
  EXPECT_FALSE(xPlatform::selectBackend("x11"));
  EXPECT_EQ(xPlatform::currentBackend(), nullptr);
  if (old != nullptr) {
    ::setenv("DISPLAY", saved.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

// Each flag word as the window manager reads it.
TEST_F(X11Test, FlagWordsBecomeWindowProperties) {
  struct Case {
    unsigned flags;
    bool activable;
    bool parented;
    bool overrideRedirect;
    long motifFunctions;  // move 4 | close 32, minimise 8 with 0x01
    bool above;
  };
  const Case cases[] = {
      {0x1031, true, false, false, 4 | 8 | 32 | 2, true},  // 0x20: resizable by the toolkit's frame
      {0x10A0, true, true, false, 4 | 32 | 2, true},
      {0x1880, false, true, true, 4 | 32, true},
      {0x880, true, true, false, 4 | 32, false},
  };
  TestWindow owner = makeWindow("owner", paramsOf(0x1081));
  ASSERT_NE(owner.window, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    WindowParams params = paramsOf(c.flags);
    params.activable = c.activable;
    params.className = c.flags == 0x880 ? "Main_Cooperation_Win_Obj" : "";
    if (c.parented) params.parent = owner.window->nativeHandle();
    TestWindow made = makeWindow("w", params);
    ASSERT_NE(made.window, nullptr);
    XSync(backend().display(), False);
    const Window w = made.handle();

    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(client(), w, &hint));
    EXPECT_STREQ(hint.res_class, c.flags == 0x880 ? "Main_Cooperation_Win_Obj" : "Win32_Win_Obj");
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(stringProperty(w, "_NET_WM_NAME"), "Zorbelle – 启动");

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(client(), w, &attributes));
    EXPECT_EQ(attributes.override_redirect != 0, c.overrideRedirect);
    if (c.overrideRedirect) continue;  // not managed: no hints for a window manager

    const std::vector<long> motif = longProperty(w, "_MOTIF_WM_HINTS");
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[1], c.motifFunctions);
    EXPECT_EQ(motif[2], 0);  // no decorations
    const std::vector<long> state = longProperty(w, "_NET_WM_STATE");
    EXPECT_EQ(!state.empty() && static_cast<Atom>(state[0]) == XInternAtom(client(), "_NET_WM_STATE_ABOVE", False),
              c.above);
    Window transientFor = 0;
    EXPECT_EQ(XGetTransientForHint(client(), w, &transientFor) != 0, c.parented);
    if (c.parented) {
      EXPECT_EQ(transientFor, owner.handle());
    }
    XWMHints* hints = XGetWMHints(client(), w);
    ASSERT_NE(hints, nullptr);
    EXPECT_EQ(hints->input != 0, c.activable);
    XFree(hints);
    XSizeHints size{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(client(), w, &size, &supplied));
    EXPECT_NE(size.flags & USPosition, 0);
    const bool fixed = (c.flags & 0x20) == 0;
    EXPECT_EQ((size.flags & PMinSize) != 0, fixed);
    if (fixed) {
      EXPECT_EQ(size.min_width, 120);
      EXPECT_EQ(size.max_height, 80);
    }
    const std::vector<long> protocols = longProperty(w, "WM_PROTOCOLS");
    ASSERT_EQ(protocols.size(), 1u);
    EXPECT_EQ(static_cast<Atom>(protocols[0]), XInternAtom(client(), "WM_DELETE_WINDOW", False));
  }
}

TEST_F(X11Test, RegisteredClassIconBecomesNetWmIconUnpremultiplied) {
  const std::uint32_t icon[] = {0x80400000u, 0xff00ff00u, 0u, 0x00000000u};  // half-alpha red, green, clear
  ASSERT_TRUE(backend().registerWindowClass("Iconic", {icon, 2, 2, 8}));
  WindowParams params = paramsOf(0x1081);
  params.className = "Iconic";
  TestWindow made = makeWindow("w", params);
  ASSERT_NE(made.window, nullptr);
  XSync(backend().display(), False);
  const std::vector<long> property = longProperty(made.handle(), "_NET_WM_ICON");
  ASSERT_EQ(property.size(), 6u);
  EXPECT_EQ(property[0], 2);
  EXPECT_EQ(property[1], 2);
  EXPECT_EQ(static_cast<std::uint32_t>(property[2]), 0x80800000u);
  EXPECT_EQ(static_cast<std::uint32_t>(property[3]), 0xff00ff00u);
  EXPECT_EQ(property[4], 0);
}

// Without a compositor a layered window is cut to its visible pixels at each present.
TEST_F(X11Test, LayeredWithoutCompositorIsShapedByAlpha) {
  TestWindow tip = makeWindow("tip", paramsOf(0x1880, 10, 10, 8, 4));
  ASSERT_NE(tip.window, nullptr);
  EXPECT_TRUE(tip.window->isLayered());
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(client(), tip.handle(), &attributes));
  EXPECT_EQ(attributes.depth, DefaultDepth(client(), 0));
  std::vector<std::uint32_t> pixels(8 * 4, 0xff102030u);
  for (int y = 0; y < 4; ++y) pixels[y * 8 + 0] = pixels[y * 8 + 7] = 0;  // clear columns at both ends
  pixels[0 * 8 + 1] = 0;                                                  // and one corner pixel
  ASSERT_TRUE(tip.window->presentPixels({pixels.data(), 8, 4, 32}, {0, 0, 8, 4}));
  XSync(backend().display(), False);
  int count = 0;
  int ordering = 0;
  XRectangle* rects = XShapeGetRectangles(client(), tip.handle(), ShapeBounding, &count, &ordering);
  int area = 0;
  for (int i = 0; i < count; ++i) area += rects[i].width * rects[i].height;
  if (rects != nullptr) XFree(rects);
  EXPECT_EQ(area, 6 * 4 - 1);
}

TEST_F(X11Test, LayeredUnderACompositorGetsAnArgbVisual) {
  // The backend reports X errors to the toolkit log: a wrong visual, colormap or depth shows there.
  testing_support::ToolkitLogCapture toolkitLog;
  // The test plays the compositing manager.
  const Window fake = XCreateSimpleWindow(client(), DefaultRootWindow(client()), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(client(), XInternAtom(client(), "_NET_WM_CM_S0", False), fake, CurrentTime);
  XSync(client(), False);
  TestWindow layered = makeWindow("layered", paramsOf(0x1880));
  TestWindow plain = makeWindow("plain", paramsOf(0x1081));
  ASSERT_NE(layered.window, nullptr);
  ASSERT_NE(plain.window, nullptr);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(client(), layered.handle(), &attributes));
  EXPECT_EQ(attributes.depth, 32);
  ASSERT_TRUE(XGetWindowAttributes(client(), plain.handle(), &attributes));
  EXPECT_EQ(attributes.depth, DefaultDepth(client(), 0));
  std::vector<std::uint32_t> pixels(120 * 80, 0x80402010u);
  EXPECT_TRUE(layered.window->presentPixels({pixels.data(), 120, 80, 480}, {0, 0, 120, 80}));
  syncBoth();
  EXPECT_TRUE(linesStarting(log(), "layered").empty());  // no event
  for (const testing_support::ToolkitLogLine& line : toolkitLog.lines()) {
    EXPECT_EQ(line.text.find("x11: error"), std::string::npos) << line.text;
  }
}

TEST_F(X11Test, ShowCommandsSetStateAndActivation) {
  TestWindow a = makeWindow("a", paramsOf(0x1081));
  TestWindow b = makeWindow("b", paramsOf(0x1081, 300, 30));
  ASSERT_NE(a.window, nullptr);
  ASSERT_NE(b.window, nullptr);
  EXPECT_EQ(a.window->state(), WindowState::Hidden);
  EXPECT_FALSE(a.window->activate());  // hidden

  ASSERT_TRUE(a.window->show(ShowCommand::Show));
  EXPECT_EQ(a.window->state(), WindowState::Shown);
  EXPECT_EQ(log(), (std::vector<std::string>{"a activate 1"}));
  EXPECT_EQ(backend().foregroundWindow(), a.window->nativeHandle());

  log().clear();
  ASSERT_TRUE(b.window->show(ShowCommand::ShowNoActivate));
  EXPECT_TRUE(log().empty());
  ASSERT_TRUE(b.window->activate());
  EXPECT_EQ(log(), (std::vector<std::string>{"a activate 0", "b activate 1"}));  // the loser first

  log().clear();
  ASSERT_TRUE(b.window->show(ShowCommand::ShowMinimizedNoActivate));
  EXPECT_EQ(b.window->state(), WindowState::Minimized);
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().front(), "b size minimized 0 0");

  log().clear();
  ASSERT_TRUE(b.window->show(ShowCommand::Restore));
  EXPECT_EQ(b.window->state(), WindowState::Shown);
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().front(), "b size restored 120 80");

  ASSERT_TRUE(a.window->show(ShowCommand::Hide));
  EXPECT_EQ(a.window->state(), WindowState::Hidden);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(client(), a.handle(), &attributes));
  EXPECT_EQ(attributes.map_state, IsUnmapped);
}

TEST_F(X11Test, ATipNeverTakesTheFocus) {
  TestWindow main = makeWindow("main", paramsOf(0x1081));
  WindowParams tipParams = paramsOf(0x1880, 60, 60, 40, 20);
  tipParams.activable = false;
  TestWindow tip = makeWindow("tip", tipParams);
  ASSERT_TRUE(main.window->show(ShowCommand::Show));
  ASSERT_TRUE(tip.window->show(ShowCommand::Show));
  EXPECT_FALSE(tip.window->activate());
  click(70, 65);  // on the tip
  ASSERT_TRUE(pumpUntilQuiet());
  EXPECT_EQ(backend().foregroundWindow(), main.window->nativeHandle());
  EXPECT_EQ(linesStarting(log(), "main activate"), (std::vector<std::string>{"main activate 1"}));
  EXPECT_EQ(linesStarting(log(), "tip mouseDown"), (std::vector<std::string>{"tip mouseDown 10 5 keys=1"}));
  EXPECT_TRUE(linesStarting(log(), "tip activate").empty());
}

// Where `window` is in the root's stacking order (bottom first); -1 when it is not a child of it.
int stackingIndex(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  int index = -1;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      if (children[i] == window) index = static_cast<int>(i);
    }
  }
  if (children != nullptr) XFree(children);
  return index;
}

// A tip owned by a window stays above it when the owner is raised over it.
TEST_F(X11Test, OwnedTipsAreRaisedWithTheirOwner) {
  TestWindow owner = makeWindow("owner", paramsOf(0x1081));
  WindowParams tipParams = paramsOf(0x1880, 60, 40, 40, 20);
  tipParams.activable = false;
  tipParams.parent = owner.window->nativeHandle();
  TestWindow tip = makeWindow("tip", tipParams);
  ASSERT_TRUE(owner.window->show(ShowCommand::ShowNoActivate));
  ASSERT_TRUE(tip.window->show(ShowCommand::ShowNoActivate));
  syncBoth();
  EXPECT_GT(stackingIndex(client(), tip.handle()), stackingIndex(client(), owner.handle()));
  // The owner above its tip, as a restack from outside would put it.
  XRaiseWindow(client(), owner.handle());
  XSync(client(), False);
  ASSERT_LT(stackingIndex(client(), tip.handle()), stackingIndex(client(), owner.handle()));
  ASSERT_TRUE(owner.window->raise(false, true));
  syncBoth();
  EXPECT_GT(stackingIndex(client(), tip.handle()), stackingIndex(client(), owner.handle()));
}

TEST_F(X11Test, SetRectIsDoneOnReturnAndStaleConfiguresAreNotFollowed) {
  TestWindow w = makeWindow("w", paramsOf(0x1081));
  ASSERT_TRUE(w.window->show(ShowCommand::ShowNoActivate));
  pumpPending();
  log().clear();
  ASSERT_TRUE(w.window->setRect({50, 60, 250, 160}));
  EXPECT_EQ(log(), (std::vector<std::string>{"w rectChanging 40 30 160 110 -> 50 60 250 160", "w move 50 60",
                                             "w size restored 200 100"}));
  ASSERT_TRUE(w.window->setRect({70, 60, 270, 160}));
  log().clear();
  pumpPending();  // the first ConfigureNotify arrives after the second request: stale
  for (const std::string& line : log()) EXPECT_EQ(line, "w paint");  // the grown part is exposed
  EXPECT_EQ(w.window->rect().left, 70);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(client(), w.handle(), &attributes));
  EXPECT_EQ(attributes.x, 70);
  EXPECT_EQ(attributes.width, 200);
  EXPECT_FALSE(w.window->setRect({0, 0, 0, 0}));

  // The size can be refused: only the move happens.
  w.sink->allowedChanges = xPlatform::kRectMove;
  ASSERT_TRUE(w.window->setRect({0, 0, 10, 10}));
  EXPECT_EQ(w.window->rect().right, 200);
}

TEST_F(X11Test, OutsideMovesAreFollowed) {
  TestWindow w = makeWindow("w", paramsOf(0x1081));
  ASSERT_TRUE(w.window->show(ShowCommand::ShowNoActivate));
  pumpPending();
  log().clear();
  XMoveResizeWindow(client(), w.handle(), 300, 200, 90, 70);
  XSync(client(), False);
  ASSERT_TRUE(pumpUntilLogged("w size restored 90 70"));
  EXPECT_EQ(log(), (std::vector<std::string>{"w move 300 200", "w size restored 90 70"}));
  EXPECT_EQ(w.window->rect().left, 300);
}

TEST_F(X11Test, DeleteRequestAndOutsideDestruction) {
  TestWindow w = makeWindow("w", paramsOf(0x1081));
  ASSERT_TRUE(w.window->show(ShowCommand::ShowNoActivate));
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = w.handle();
  message.xclient.message_type = XInternAtom(client(), "WM_PROTOCOLS", False);
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(XInternAtom(client(), "WM_DELETE_WINDOW", False));
  XSendEvent(client(), w.handle(), False, NoEventMask, &message);
  XSync(client(), False);
  ASSERT_TRUE(pumpUntilLogged("w closeRequest"));
  EXPECT_NE(w.window->nativeHandle(), 0u);  // it stays

  XDestroyWindow(client(), w.handle());
  XSync(client(), False);
  ASSERT_TRUE(pumpUntilLogged("w destroyed"));
  EXPECT_EQ(w.window->nativeHandle(), 0u);
  EXPECT_FALSE(w.window->show(ShowCommand::Show));
  EXPECT_TRUE(w.window->rect().isEmpty());
}

// A frame as the screen shows it, both for a plain window and a rounded layered tip shaped
// without a compositor; the exposed window is put back from the kept frame without a paint.
TEST_F(X11Test, PresentShowsTheFrameOnScreen) {
  TestWindow w = makeWindow("w", paramsOf(0x1081, 20, 20, 64, 48));
  WindowParams tipParams = paramsOf(0x1880, 100, 20, 48, 24);
  tipParams.activable = false;
  TestWindow tip = makeWindow("tip", tipParams);
  ASSERT_TRUE(w.window->show(ShowCommand::ShowNoActivate));
  ASSERT_TRUE(tip.window->show(ShowCommand::ShowNoActivate));
  ASSERT_TRUE(pumpUntilLogged("w paint"));

  std::vector<std::uint32_t> frame(64 * 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      frame[y * 64 + x] = 0xff000000u | static_cast<std::uint32_t>(x * 4) << 16 | static_cast<std::uint32_t>(y * 5) << 8 |
                          ((x / 8 + y / 8) % 2 != 0 ? 0xc0u : 0x20u);
    }
  }
  ASSERT_TRUE(w.window->presentPixels({frame.data(), 64, 48, 64 * 4}, {0, 0, 64, 48}));
  // A rounded tip: a radius-6 corner cut from each corner, premultiplied half-transparent blue.
  std::vector<std::uint32_t> tipFrame(48 * 24, 0);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 48; ++x) {
      const int dx = x < 6 ? 6 - x : x > 41 ? x - 41 : 0;
      const int dy = y < 6 ? 6 - y : y > 17 ? y - 17 : 0;
      if (dx * dx + dy * dy <= 36) tipFrame[y * 48 + x] = 0xff2050e0u;
    }
  }
  ASSERT_TRUE(tip.window->presentPixels({tipFrame.data(), 48, 24, 48 * 4}, {0, 0, 48, 24}));
  pumpPending();
  std::vector<std::uint32_t> shot = screenshot(0, 0, 160, 80);
  ASSERT_FALSE(shot.empty());
  EXPECT_TRUE(testing_support::matchesReference(shot.data(), 160, 80, 160 * 4, "xwindow/x11", "present_window_and_tip"));

  // Covered and uncovered: the backend puts the kept frame back itself.
  log().clear();
  const Window cover = XCreateSimpleWindow(client(), DefaultRootWindow(client()), 0, 0, 200, 100, 0, 0, 0xffffff);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(client(), cover, CWOverrideRedirect, &attributes);
  XMapRaised(client(), cover);
  XSync(client(), False);
  XDestroyWindow(client(), cover);
  XSync(client(), False);
  pumpPending();
  EXPECT_TRUE(linesStarting(log(), "w paint").empty());
  shot = screenshot(0, 0, 160, 80);
  EXPECT_TRUE(testing_support::matchesReference(shot.data(), 160, 80, 160 * 4, "xwindow/x11", "present_window_and_tip"));
}

TEST_F(X11Test, PresentsOfTheDirtyPartOnlyChangeThatPart) {
  TestWindow w = makeWindow("w", paramsOf(0x1081, 0, 0, 32, 32));
  ASSERT_TRUE(w.window->show(ShowCommand::ShowNoActivate));
  std::vector<std::uint32_t> frame(32 * 32, 0xff0000ffu);
  for (int round = 0; round < 20; ++round) {  // back to back: each waits for the last put to be read
    frame[static_cast<std::size_t>(round)] = 0xffff0000u;
    ASSERT_TRUE(w.window->presentPixels({frame.data(), 32, 32, 128}, {round, 0, round + 1, 1}));
  }
  ASSERT_TRUE(w.window->presentPixels({frame.data(), 32, 32, 128}, {0, 0, 32, 32}));
  frame.assign(frame.size(), 0xff00ff00u);
  ASSERT_TRUE(w.window->presentPixels({frame.data(), 32, 32, 128}, {0, 0, 4, 4}));
  pumpPending();
  const std::vector<std::uint32_t> shot = screenshot(0, 0, 32, 32);
  ASSERT_EQ(shot.size(), 32u * 32u);
  EXPECT_EQ(shot[0], 0xff00ff00u);
  EXPECT_EQ(shot[4], 0xffff0000u);        // top row, outside the last dirty part
  EXPECT_EQ(shot[5 * 32 + 5], 0xff0000ffu);
  EXPECT_EQ(shot[3 * 32 + 3], 0xff00ff00u);
}

TEST_F(X11Test, ALostDisplayEndsTheEventsWithAQuit) {
  TestWindow w = makeWindow("w", paramsOf(0x1081));
  ASSERT_TRUE(w.window->show(ShowCommand::Show));
  server_.kill();
  std::unique_ptr<xPlatform::NativeEvent> event;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> descriptors;
    if (backend().prepareToWait(descriptors)) ::poll(descriptors.data(), descriptors.size(), 100);
    event = backend().takeEvent();
    if (event != nullptr && event->kind() == xPlatform::NativeEventKind::Quit) break;
  }
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->kind(), xPlatform::NativeEventKind::Quit);
  EXPECT_TRUE(backend().lost());
  EXPECT_FALSE(w.window->show(ShowCommand::Hide));
  EXPECT_EQ(backend().createWindow(paramsOf(0x1081), *w.sink), nullptr);
}

TEST_F(X11WindowManagerTest, ManagedWindowsActivateAndStayUndecorated) {
  TestWindow a = makeWindow("a", paramsOf(0x1081, 100, 100));
  TestWindow b = makeWindow("b", paramsOf(0x1081, 400, 100));
  ASSERT_TRUE(a.window->show(ShowCommand::Show));
  ASSERT_TRUE(b.window->show(ShowCommand::Show));
  EXPECT_EQ(backend().foregroundWindow(), b.window->nativeHandle());
  ASSERT_TRUE(a.window->activate());
  EXPECT_EQ(linesStarting(log(), "a"), (std::vector<std::string>{"a activate 1", "a activate 0", "a activate 1"}));
  // Undecorated: the client area is where it was asked to be.
  ASSERT_TRUE(pumpUntil([&] {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(client(), a.handle(), DefaultRootWindow(client()), 0, 0, &x, &y, &child);
    return x == 100 && y == 100;
  }));
  ASSERT_TRUE(a.window->setRect({120, 110, 240, 190}));
  ASSERT_TRUE(pumpUntil([&] {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(client(), a.handle(), DefaultRootWindow(client()), 0, 0, &x, &y, &child);
    return x == 120 && y == 110;
  }));
  EXPECT_EQ(a.window->rect().left, 120);
}

}  // namespace
