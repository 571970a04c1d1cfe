// The X11 backend's windows on an Xvfb of their own: the properties each flag word gives, the
// layered windows with and without a compositing manager, showing and activation, geometry both
// ways, closing and destruction from outside, the present (against reference pictures) and a lost
// display.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "support/image_compare.h"
#include "support/screen_blend.h"
#include "support/xlog_capture.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/x11/x11_fixture.h"

namespace {

using testing_support::croppedPicture;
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

// A window's frame: colour gradients with a checker in blue.
std::vector<std::uint32_t> patternFrame(int width, int height) {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame[y * width + x] = 0xff000000u | static_cast<std::uint32_t>(x * 4) << 16 |
                             static_cast<std::uint32_t>(y * 5) << 8 | ((x / 8 + y / 8) % 2 != 0 ? 0xc0u : 0x20u);
    }
  }
  return frame;
}

// A rounded tip: a radius-6 corner cut from each corner, `body` (premultiplied) inside.
std::vector<std::uint32_t> roundedTip(int width, int height, std::uint32_t body) {
  std::vector<std::uint32_t> tip(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int dx = x < 6 ? 6 - x : x > width - 7 ? x - (width - 7) : 0;
      const int dy = y < 6 ? 6 - y : y > height - 7 ? y - (height - 7) : 0;
      if (dx * dx + dy * dy <= 36) tip[y * width + x] = body;
    }
  }
  return tip;
}

// Layered windows with and without a compositing manager: the same on the screen, and every pixel
// of them takes the pointer.
class X11LayeredTest : public X11Test, public testing::WithParamInterface<bool> {
 protected:
  static constexpr int kShotWidth = 200;
  static constexpr int kShotHeight = 120;
  // A half-transparent blue tip over the right part of a patterned window and the root beside it.
  static constexpr std::uint32_t kTipBody = 0x80102060u;

  X11LayeredTest() : X11Test(optionsOf(GetParam())) {}
  static testing_support::XServer::Options optionsOf(bool compositor) {
    testing_support::XServer::Options options;
    options.compositor = compositor;
    return options;
  }

  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    w_ = makeWindow("w", paramsOf(0x1081, 20, 20, 64, 48));
    WindowParams tipParams = paramsOf(0x1880, tipRect_.left, tipRect_.top, tipRect_.width(), tipRect_.height());
    tipParams.activable = false;
    tip_ = makeWindow("tip", tipParams);
    ASSERT_TRUE(w_.window->show(ShowCommand::ShowNoActivate));
    ASSERT_TRUE(pumpUntilLogged("w paint"));
    const std::vector<std::uint32_t> frame = patternFrame(64, 48);
    ASSERT_TRUE(w_.window->presentPixels({frame.data(), 64, 48, 64 * 4}, {0, 0, 64, 48}));
    before_ = settledShot();
    ASSERT_FALSE(before_.empty()) << "the screen could not be read";
  }

  void showTip() {
    ASSERT_TRUE(tip_.window->show(ShowCommand::ShowNoActivate));
    tipPixels_ = roundedTip(tipRect_.width(), tipRect_.height(), kTipBody);
    const int width = tipRect_.width();
    const int height = tipRect_.height();
    ASSERT_TRUE(tip_.window->presentPixels({tipPixels_.data(), width, height, width * 4}, {0, 0, width, height}));
  }

  // The screen once it has stopped changing and, under a compositing manager, shows the windows as
  // they are (the manager paints in its own time, and may not for longer than two reads take).
  std::vector<std::uint32_t> settledShot() {
    std::vector<std::uint32_t> last;
    pumpUntil([&] {
      pumpPending();
      std::vector<std::uint32_t> shot = screenshot(0, 0, kShotWidth, kShotHeight);
      const bool same = !shot.empty() && shot == last;
      last = std::move(shot);
      return same && (!GetParam() || testing_support::showsComposedScreen(client(), last,
                                                                          xRect{0, 0, kShotWidth, kShotHeight}));
    });
    return last;
  }

  // Whether the screen shows the tip at `rect` blended over `beneath` (the screen there without it).
  testing::AssertionResult showsTipOver(const xRect& rect, const std::vector<std::uint32_t>& beneath,
                                        const std::string& name) {
    const std::size_t size = static_cast<std::size_t>(rect.width()) * rect.height();
    if (beneath.size() != size) return testing::AssertionFailure() << "no picture of the screen beneath";
    const std::vector<std::uint32_t> expected =
        testing_support::blendedOver(tipPixels_.data(), beneath.data(), rect.width(), rect.height());
    std::vector<std::uint32_t> shown;
    pumpUntil([&] {
      pumpPending();
      shown = croppedPicture(screenshot(0, 0, kShotWidth, kShotHeight), kShotWidth, rect);
      return shown.size() == size && testing_support::withinTolerance(shown.data(), expected.data(), rect.width(), rect.height());
    });
    return testing_support::showsBlended(client(), server_, tip_.handle(), rect, shown, tipPixels_, beneath,
                                         "xwindow/x11", name);
  }

  TestWindow w_;
  TestWindow tip_;
  xRect tipRect_{60, 40, 108, 64};
  std::vector<std::uint32_t> tipPixels_;
  std::vector<std::uint32_t> before_;
};

TEST_P(X11LayeredTest, ALayeredWindowShowsItsPixelsBlendedOverWhatLiesBeneath) {
  showTip();
  EXPECT_TRUE(showsTipOver(tipRect_, croppedPicture(before_, kShotWidth, tipRect_), "layered_tip"));
  // Never cut to a shape: the server's bounding shape is the whole window.
  int count = 0;
  int ordering = 0;
  XRectangle* rects = XShapeGetRectangles(client(), tip_.handle(), ShapeBounding, &count, &ordering);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rects[0].width, tipRect_.width());
  EXPECT_EQ(rects[0].height, tipRect_.height());
  XFree(rects);
}

TEST_P(X11LayeredTest, EveryPixelOfALayeredWindowTakesThePointer) {
  showTip();
  ASSERT_TRUE(showsTipOver(tipRect_, croppedPicture(before_, kShotWidth, tipRect_), "layered_tip"));
  // A clear corner pixel over the window beneath, and one of the body.
  for (const xPoint& point : {xPoint{0, 0}, xPoint{1, 23}, xPoint{20, 12}}) {
    SCOPED_TRACE(point.x * 100 + point.y);
    log().clear();
    movePointer(tipRect_.left + point.x, tipRect_.top + point.y);
    button(1, true);
    button(1, false);
    const std::string down = "tip mouseDown " + std::to_string(point.x) + " " + std::to_string(point.y) + " keys=1";
    ASSERT_TRUE(pumpUntilLogged(down));
    EXPECT_TRUE(linesStarting(log(), "w mouse").empty());
  }
}

TEST_P(X11LayeredTest, AMovedLayeredWindowShowsWhatLiesBeneathItsNewPlace) {
  showTip();
  ASSERT_TRUE(showsTipOver(tipRect_, croppedPicture(before_, kShotWidth, tipRect_), "layered_tip"));
  const xRect moved = tipRect_.offsetBy(10, 4);
  ASSERT_TRUE(tip_.window->setRect(moved));
  EXPECT_TRUE(showsTipOver(moved, croppedPicture(before_, kShotWidth, moved), "layered_tip_moved"));
  const xRect back = tipRect_.offsetBy(-12, -6);
  ASSERT_TRUE(tip_.window->setRect(back));
  EXPECT_TRUE(showsTipOver(back, croppedPicture(before_, kShotWidth, back), "layered_tip_moved_back"));
}

INSTANTIATE_TEST_SUITE_P(Compositor, X11LayeredTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Xcompmgr") : std::string("NoCompositor");
                         });

// The compositing manager starts and ends under a shown tip: the tip follows at once. The tip lies
// over the window alone (a compositing manager paints the root in its own way).
class X11LayeredSwitchTest : public X11LayeredTest {
 protected:
  X11LayeredSwitchTest() { tipRect_ = xRect{30, 30, 78, 54}; }
};

TEST_P(X11LayeredSwitchTest, ALayeredWindowFollowsACompositingManagerThatStartsAndEnds) {
  showTip();
  ASSERT_TRUE(showsTipOver(tipRect_, croppedPicture(before_, kShotWidth, tipRect_), "layered_tip"));
  ASSERT_TRUE(server_.startCompositor());
  ASSERT_TRUE(pumpUntil([&] { return backend().compositorRuns(); }));
  // A new frame beneath shows through the tip's translucent pixels: the compositing manager blends
  // them now.
  const std::vector<std::uint32_t> plain(64 * 48, 0xff20c040u);
  ASSERT_TRUE(w_.window->presentPixels({plain.data(), 64, 48, 64 * 4}, {0, 0, 64, 48}));
  std::vector<std::uint32_t> afterShot = before_;
  for (int y = 20; y < 68; ++y) {
    for (int x = 20; x < 84; ++x) afterShot[y * kShotWidth + x] = 0xff20c040u;
  }
  EXPECT_TRUE(showsTipOver(tipRect_, croppedPicture(afterShot, kShotWidth, tipRect_), "layered_tip_composited"));

  ASSERT_TRUE(server_.stopCompositor());
  ASSERT_TRUE(pumpUntil([&] { return !backend().compositorRuns(); }));
  // Over the copy of the screen read when it was shown; read again when shown again.
  EXPECT_TRUE(showsTipOver(tipRect_, croppedPicture(before_, kShotWidth, tipRect_), "layered_tip_uncomposited"));
  ASSERT_TRUE(tip_.window->show(ShowCommand::Hide));
  // The window beneath puts its frame back once the server asks.
  ASSERT_TRUE(pumpUntil([&] {
    const std::vector<std::uint32_t> shot = settledShot();
    return shot.size() == static_cast<std::size_t>(kShotWidth) * kShotHeight && shot[40 * kShotWidth + 40] == 0xff20c040u;
  }));
  showTip();
  EXPECT_TRUE(showsTipOver(tipRect_, croppedPicture(afterShot, kShotWidth, tipRect_), "layered_tip_shown_again"));
}

INSTANTIATE_TEST_SUITE_P(NoCompositorAtFirst, X11LayeredSwitchTest, testing::Values(false));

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
  // The tip's map comes on the backend's connection, the click on ours: the click waits for it.
  ASSERT_TRUE(pumpUntil([&] { return pointerReaches(tip.handle(), 70, 65); })) << "the tip is not on top there";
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

// A frame as the screen shows it, both for a plain window and a rounded layered tip over the root
// without a compositor; the exposed window is put back from the kept frame without a paint.
TEST_F(X11Test, PresentShowsTheFrameOnScreen) {
  TestWindow w = makeWindow("w", paramsOf(0x1081, 20, 20, 64, 48));
  WindowParams tipParams = paramsOf(0x1880, 100, 20, 48, 24);
  tipParams.activable = false;
  TestWindow tip = makeWindow("tip", tipParams);
  ASSERT_TRUE(w.window->show(ShowCommand::ShowNoActivate));
  ASSERT_TRUE(tip.window->show(ShowCommand::ShowNoActivate));
  ASSERT_TRUE(pumpUntilLogged("w paint"));

  const std::vector<std::uint32_t> frame = patternFrame(64, 48);
  ASSERT_TRUE(w.window->presentPixels({frame.data(), 64, 48, 64 * 4}, {0, 0, 64, 48}));
  const std::vector<std::uint32_t> tipFrame = roundedTip(48, 24, 0xff2050e0u);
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

// Partial presents change their dirty part, in its own place, and nothing else: for a plain
// window and for a layered one, which keeps its pixels to compose them again.
struct PartialPresentCase {
  const char* name;
  unsigned flags;
  bool activable;
};
void PrintTo(const PartialPresentCase& c, std::ostream* out) { *out << c.name; }

class X11PartialPresentTest : public X11Test, public testing::WithParamInterface<PartialPresentCase> {};

TEST_P(X11PartialPresentTest, PresentsOfTheDirtyPartOnlyChangeThatPart) {
  WindowParams params = paramsOf(GetParam().flags, 0, 0, 32, 32);
  params.activable = GetParam().activable;
  TestWindow w = makeWindow("w", params);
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

  // A part away from the corner: its own pixels at its own place, every other pixel as it was.
  const xRect part{9, 5, 27, 21};
  frame.assign(frame.size(), 0xffffff00u);
  ASSERT_TRUE(w.window->presentPixels({frame.data(), 32, 32, 128}, part));
  std::vector<std::uint32_t> expected = shot;
  for (int y = part.top; y < part.bottom; ++y) {
    for (int x = part.left; x < part.right; ++x) expected[static_cast<std::size_t>(y) * 32 + x] = 0xffffff00u;
  }
  pumpPending();
  const std::vector<std::uint32_t> after = screenshot(0, 0, 32, 32);
  ASSERT_EQ(after.size(), expected.size());
  int wrong = 0;
  for (int i = 0; i < 32 * 32; ++i) {
    if (after[static_cast<std::size_t>(i)] != expected[static_cast<std::size_t>(i)] && wrong++ == 0) {
      ADD_FAILURE() << "first wrong pixel at " << i % 32 << ", " << i / 32 << ": " << std::hex
                    << after[static_cast<std::size_t>(i)] << " instead of " << expected[static_cast<std::size_t>(i)];
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels differing from the frames presented";
}

INSTANTIATE_TEST_SUITE_P(Windows, X11PartialPresentTest,
                         testing::Values(PartialPresentCase{"Plain", 0x1081, true},
                                         PartialPresentCase{"Layered", 0x1880, false}),
                         [](const testing::TestParamInfo<PartialPresentCase>& info) { return info.param.name; });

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
  xPoint cursor{7, 8};
  EXPECT_FALSE(backend().cursorPosition(cursor));
  EXPECT_EQ(cursor, (xPoint{7, 8}));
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
