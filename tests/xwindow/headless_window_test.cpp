// The headless backend's fake windows and desktop: what a fake records, what the seam calls
// deliver inside the call, how activation moves, and scripted window events through the loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/qv_string.h"
#include "support/recording_window_sink.h"
#include "support/ui_loop.h"
#include "support/xgeometry_print.h"
#include "xwindow/kernel/xregion.h"
#include "xwindow/kernel/xwin32_win_dc.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/platform/virtual_keys.h"

namespace {

using testing_support::RecordingWindowSink;
using xPlatform::HeadlessWindow;
using xPlatform::NativeWindow;
using xPlatform::ShowCommand;
using Lines = std::vector<std::string>;

// One fake window with its recording sink.
struct TestWindow {
  // Members are destroyed in reverse order, so the window goes before the sink it reports to.
  // Swapping the two would leave the window with a dead sink while it is torn down.
  std::unique_ptr<RecordingWindowSink> sink;
  std::unique_ptr<NativeWindow> native;
  // Not owned: it points at the object native holds, so it dangles once native is reset.
  HeadlessWindow* fake = nullptr;

  // Needs a live native, so a test that resets the window has to save the handle first.
  std::uintptr_t handle() const { return native->nativeHandle(); }
};

class HeadlessWindowTest : public testing::Test {
 protected:
  HeadlessWindowTest() { loop.runUntilIdle(); }  // registration's own message

  xPlatform::HeadlessBackend& backend() { return loop.backend(); }

  TestWindow make(const std::string& name, xPlatform::WindowParams params = {}) {
    // An empty rectangle is replaced by 200 x 150 at (100, 100). The coordinates in many expected
    // lines below start from it.
    if (params.rect.isEmpty()) params.rect = {100, 100, 300, 250};
    TestWindow window;
    window.sink = std::make_unique<RecordingWindowSink>(name, log);
    window.native = backend().createWindow(params, *window.sink);
    // A refused creation gives no window, and fake then stays null instead of being looked up
    // through a null pointer.
    if (window.native != nullptr) window.fake = backend().window(window.native->nativeHandle());
    return window;
  }
  TestWindow makeShown(const std::string& name, xPlatform::WindowParams params = {}) {
    TestWindow window = make(name, std::move(params));
    // Showing an activable window activates it, so the log already holds an activation line when
    // this returns. Tests that do not want it call takeLog first.
    window.native->show(ShowCommand::Show);
    return window;
  }
  // Empties the log as it reads it, so each expectation covers just the lines since the previous
  // call.
  Lines takeLog() { return std::exchange(log, {}); }

  // Loop and log belong to the fixture and so outlive the windows, which are locals of the test
  // bodies and may still cause log lines while they go.
  testing_support::UiLoop loop;
  Lines log;
};

// ---- What a fake window is and records ----

TEST_F(HeadlessWindowTest, ANewWindowIsHiddenInactiveAndHearsNothing) {
  xPlatform::WindowParams params;
  params.parent = 77;
  params.className = "Main_Cooperation_Win_Obj";
  params.flags = 0x1881;
  params.rect = {10, 20, 570, 380};
  params.title = "Brellium";
  params.activable = false;
  TestWindow window = make("w", params);
  TestWindow other = make("o");

  ASSERT_NE(window.native, nullptr);
  EXPECT_NE(window.handle(), 0u);
  EXPECT_NE(window.handle(), other.handle());
  EXPECT_EQ(window.fake, window.native.get());
  EXPECT_EQ(window.fake->params().className, "Main_Cooperation_Win_Obj");
  EXPECT_EQ(window.fake->params().parent, 77u);
  EXPECT_EQ(window.fake->params().flags, 0x1881u);
  EXPECT_FALSE(window.fake->isActivable());
  EXPECT_EQ(window.native->rect(), (xRect{10, 20, 570, 380}));
  EXPECT_EQ(window.fake->title(), "Brellium");
  EXPECT_TRUE(window.native->isLayered());
  EXPECT_FALSE(other.native->isLayered());
  EXPECT_TRUE(window.fake->isTopMost());
  EXPECT_EQ(window.native->state(), xPlatform::WindowState::Hidden);
  EXPECT_FALSE(window.fake->isActive());
  EXPECT_EQ(backend().foregroundWindow(), 0u);
  EXPECT_TRUE(window.fake->calls().empty());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(backend().windows(), (std::vector<HeadlessWindow*>{window.fake, other.fake}));
}

TEST_F(HeadlessWindowTest, EveryCallIsRecordedInOrder) {
  TestWindow window = make("w");
  const std::uint32_t iconPixels[4] = {0xff102030, 0xff102030, 0xff102030, 0xff102030};
  window.native->setTitle("Settings");
  window.native->setIcon({iconPixels, 2, 2, 8});
  window.native->setCursor(xPlatform::CursorShape::Hand);
  window.native->setCursorFromFile("/nonexistent/hand.cur");
  window.native->setCapture(true);
  window.native->enableIme(true);
  window.native->setImeSpot({5, 17});
  window.native->resetIme();
  window.native->raise(false, false);
  window.native->show(ShowCommand::ShowNoActivate);
  window.native->setCapture(false);

  // The list keeps the whole history while the getters below give the state after the last call:
  // capture was switched on and off again, so both calls are listed and hasCapture is false. Calls
  // that fail, such as the missing cursor file, are listed too.
  EXPECT_EQ(window.fake->calls(),
            (Lines{"setTitle Settings", "setIcon 2x2", "setCursor Hand", "setCursorFromFile /nonexistent/hand.cur",
                   "setCapture on", "enableIme on", "setImeSpot 5 17", "resetIme", "raise not-top-most",
                   "show ShowNoActivate", "setCapture off"}));
  EXPECT_EQ(window.fake->title(), "Settings");
  EXPECT_EQ(window.fake->icon().width, 2);
  EXPECT_EQ(window.fake->icon().pixel(1, 1), 0xff102030u);
  EXPECT_EQ(window.fake->cursor(), xPlatform::CursorShape::Hand);
  EXPECT_TRUE(window.fake->cursorFile().empty());  // a missing file loads no cursor
  EXPECT_TRUE(window.fake->imeEnabled());
  EXPECT_EQ(window.fake->imeSpot(), (xPoint{5, 17}));
  EXPECT_FALSE(window.fake->isTopMost());
  EXPECT_FALSE(window.fake->hasCapture());
  EXPECT_EQ(window.native->state(), xPlatform::WindowState::Shown);
}

TEST_F(HeadlessWindowTest, ACursorFileThatExistsIsKept) {
  TestWindow window = make("w");
  EXPECT_FALSE(window.native->setCursorFromFile("/nonexistent/hand.cur"));
  // A file that Linux provides for any process, so the test needs none of its own. It holds no
  // cursor picture, which shows that the fake does not insist on one.
  EXPECT_TRUE(window.native->setCursorFromFile("/proc/self/status"));
  EXPECT_EQ(window.fake->cursorFile(), "/proc/self/status");
  EXPECT_TRUE(window.native->setCursor(xPlatform::CursorShape::Arrow));
  EXPECT_TRUE(window.fake->cursorFile().empty());
}

TEST_F(HeadlessWindowTest, ACursorPictureIsKeptWithItsHotSpot) {
  TestWindow window = make("w");
  const std::uint32_t pixels[6] = {0xff000000, 0, 0x80402010, 0, 0, 0xffffffff};  // 2 x 3, stride 8
  const xScreenPixels picture{pixels, 2, 3, 8};
  // The hot spot must lie on a pixel: for a picture 2 wide and 3 high, x runs to 1 and y to 2. So
  // {2, 0} is refused and {1, 2}, the last pixel, is taken.
  EXPECT_FALSE(window.native->setCursorFromImage(picture, {2, 0}));  // hot spot outside
  EXPECT_FALSE(window.native->setCursorFromImage({pixels, 0, 3, 8}, {0, 0}));
  EXPECT_EQ(window.fake->cursorImage().width, 0);
  EXPECT_TRUE(window.native->setCursorFromImage(picture, {1, 2}));
  EXPECT_EQ(window.fake->calls().back(), "setCursorFromImage 2x3 at 1 2");
  EXPECT_EQ(window.fake->cursorImage().pixels, std::vector<std::uint32_t>(pixels, pixels + 6));
  EXPECT_EQ(window.fake->cursorHotSpot(), (xPoint{1, 2}));
  EXPECT_TRUE(window.native->setCursorFromFile("/proc/self/status"));
  // Setting a file drops the picture set before, as setting a shape drops a file.
  EXPECT_EQ(window.fake->cursorImage().width, 0);
}

TEST_F(HeadlessWindowTest, ARegisteredClassGivesItsIconToNewWindows) {
  const std::uint32_t pixels[6] = {};
  ASSERT_TRUE(backend().registerWindowClass("Win32_Win_Obj", {pixels, 3, 2, 12}));
  TestWindow defaultClass = make("d");  // no class name: "Win32_Win_Obj"
  xPlatform::WindowParams params;
  params.className = "Other";
  TestWindow otherClass = make("o", params);
  EXPECT_EQ(defaultClass.fake->icon().width, 3);
  EXPECT_EQ(defaultClass.fake->icon().height, 2);
  EXPECT_EQ(otherClass.fake->icon().width, 0);
}

TEST_F(HeadlessWindowTest, ARefusingWindowSystemMakesNoWindow) {
  // The setting holds until it is switched back, and a refusal shows as a null window, not as an
  // exception.
  backend().setCreateFails(true);
  EXPECT_EQ(make("w").native, nullptr);
  backend().setCreateFails(false);
  EXPECT_NE(make("w").native, nullptr);
}

// The fake is the surface's window: a paint's present lands as a recorded frame.
TEST_F(HeadlessWindowTest, ThePresentsOfASurfaceAreRecordedWithACopyOfTheFrame) {
  struct Case {
    unsigned flags;
    xRect expectedDirty;
  };
  // A layered window gets the painted part, any other the whole buffer.
  for (const Case& c : {Case{0x1081, {0, 0, 40, 30}}, Case{0x1881, {4, 6, 14, 16}}}) {
    // The two flag values differ only in bit 0x800, so that bit decides which of the two dirty
    // rectangles is expected.
    xPlatform::WindowParams params;
    params.flags = c.flags;
    TestWindow window = make("w", params);
    xWin32WinDC surface(window.native.get());
    ASSERT_TRUE(surface.createBackBuffer(40, 30));

    surface.beginPaint();
    // The clip is 10 x 10 pixels, from (4, 6) to (13, 15), so the fill of the whole buffer changes
    // only those.
    surface.setClipRegion(xRegion(xRect{4, 6, 14, 16}), true);
    surface.fillRect({0, 0, 40, 30}, xColor{0xff0000ff});
    ASSERT_TRUE(surface.present());
    surface.endPaint();
    // Painting on after the present must not reach the recorded frame.
    surface.beginPaint();
    surface.setClipRegion(xRegion(xRect{0, 0, 40, 30}), true);
    surface.fillRect({0, 0, 40, 30}, xColor{0xff00ff00});
    surface.endPaint();

    ASSERT_EQ(window.fake->presents().size(), 1u) << c.flags;
    const xPlatform::HeadlessPresent& present = window.fake->presents()[0];
    EXPECT_EQ(present.dirty, c.expectedDirty) << c.flags;
    EXPECT_EQ(present.frame.width, 40);
    EXPECT_EQ(present.frame.height, 30);
    // The later green fill covered the entire buffer. If the record shared memory with it, this
    // pixel and the one below would read 0xff00ff00.
    EXPECT_EQ(present.frame.pixel(5, 7), 0xff0000ffu);
    EXPECT_EQ(present.frame.pixel(20, 20), 0u);  // outside the clip: untouched
    EXPECT_EQ(window.fake->calls().back(), "present " + xPlatform::rectText(c.expectedDirty));
  }
}

// ---- setRect and show deliver their handling inside the call ----

TEST_F(HeadlessWindowTest, SetRectRunsMoveAndSizeHandlingInsideTheCall) {
  TestWindow window = make("w");
  xRect seenInSize;
  // The hook runs after a line has been logged and while setRect is still busy, so reading the
  // rectangle here shows what handling code sees.
  window.sink->afterEach = [&](const std::string& line) {
    if (line.rfind("size", 0) == 0) seenInSize = window.native->rect();
  };

  EXPECT_TRUE(window.native->setRect({150, 120, 450, 320}));
  EXPECT_EQ(takeLog(), (Lines{"w rectChanging 100 100 300 250 -> 150 120 450 320", "w move 150 120",
                              "w size restored 300 200"}));
  EXPECT_EQ(seenInSize, (xRect{150, 120, 450, 320}));  // current while its handling runs

  EXPECT_TRUE(window.native->setRect({150, 120, 450, 320}));  // the same: nothing to handle
  EXPECT_TRUE(window.native->setRect({160, 120, 460, 320}));  // a move alone
  EXPECT_TRUE(window.native->setRect({160, 120, 470, 320}));  // a size alone
  // An empty rectangle is refused without asking the sink, so no rectChanging line appears for it.
  EXPECT_FALSE(window.native->setRect({0, 0, 0, 0}));
  EXPECT_EQ(takeLog(), (Lines{"w rectChanging 150 120 450 320 -> 160 120 460 320", "w move 160 120",
                              "w rectChanging 160 120 460 320 -> 160 120 470 320", "w size restored 310 200"}));
  EXPECT_EQ(window.native->rect(), (xRect{160, 120, 470, 320}));
}

TEST_F(HeadlessWindowTest, TheSinkMayRefuseTheMoveOrTheSize) {
  TestWindow window = make("w");
  // The sink's answer is applied half by half. With only the size allowed, the corner stays at
  // (100, 100) and the 100 x 100 size is taken; with only the move allowed, the corner goes to (0,
  // 0) and the asked 50 x 50 is dropped.
  window.sink->allowedChanges = xPlatform::kRectSize;
  window.native->setRect({0, 0, 100, 100});
  EXPECT_EQ(window.native->rect(), (xRect{100, 100, 200, 200}));
  window.sink->allowedChanges = xPlatform::kRectMove;
  window.native->setRect({0, 0, 50, 50});
  EXPECT_EQ(window.native->rect(), (xRect{0, 0, 100, 100}));
  window.sink->allowedChanges = xPlatform::kRectNoChange;
  window.native->setRect({10, 10, 20, 20});
  EXPECT_EQ(window.native->rect(), (xRect{0, 0, 100, 100}));
  EXPECT_EQ(takeLog(), (Lines{"w rectChanging 100 100 300 250 -> 0 0 100 100", "w size restored 100 100",
                              "w rectChanging 100 100 200 200 -> 0 0 50 50", "w move 0 0",
                              "w rectChanging 0 0 100 100 -> 10 10 20 20"}));
}

TEST_F(HeadlessWindowTest, MinimisingKeepsTheRectangleAndRestoringReportsTheSize) {
  TestWindow window = make("w");
  window.native->show(ShowCommand::ShowMinimizedNoActivate);
  EXPECT_EQ(window.native->state(), xPlatform::WindowState::Minimized);
  window.native->setRect({100, 100, 400, 300});  // resized while minimised: heard at restore
  window.native->show(ShowCommand::ShowMinimizedNoActivate);
  window.native->show(ShowCommand::ShowAsIs);  // stays minimised
  EXPECT_EQ(window.native->state(), xPlatform::WindowState::Minimized);
  window.native->show(ShowCommand::Restore);
  EXPECT_EQ(window.native->state(), xPlatform::WindowState::Shown);
  // The new rectangle is agreed on at once, but the size line waits for the restore. It comes
  // before the activation.
  EXPECT_EQ(takeLog(), (Lines{"w size minimized 0 0", "w rectChanging 100 100 300 250 -> 100 100 400 300",
                              "w size restored 300 200", "w activate 1"}));
  EXPECT_EQ(window.native->rect(), (xRect{100, 100, 400, 300}));
}

// ---- The fake desktop's activation ----

TEST_F(HeadlessWindowTest, ShowCommandsActivateAsTheyAreNamed) {
  struct Case {
    ShowCommand command;
    bool activates;
  };
  const Case cases[] = {
      {ShowCommand::Show, true},           {ShowCommand::ShowNormal, true},
      {ShowCommand::Restore, true},        {ShowCommand::ShowMinimized, true},
      {ShowCommand::ShowNoActivate, false}, {ShowCommand::ShowAsIs, false},
      {ShowCommand::ShowMinimizedNoActivate, false},
  };
  for (const Case& c : cases) {
    // A fresh active window in each turn, so there is an activation to take over or to leave
    // alone. Both windows are destroyed at the end of the turn, and the desktop starts empty
    // again.
    TestWindow first = makeShown("first");
    TestWindow window = make("w");
    // Drops the setup lines and any left by the windows destroyed in the previous turn.
    takeLog();
    window.native->show(c.command);
    EXPECT_EQ(window.fake->isActive(), c.activates) << static_cast<int>(c.command);
    if (c.activates) {
      // Only the last line is compared, since the first window's loss of activation is logged
      // before it.
      EXPECT_EQ(takeLog().back(), "w activate 1");
      EXPECT_EQ(backend().foregroundWindow(), window.handle());
    } else {
      EXPECT_EQ(backend().foregroundWindow(), first.handle());
    }
  }
}

TEST_F(HeadlessWindowTest, TheWindowLosingActivationHearsFirst) {
  TestWindow a = makeShown("a");
  TestWindow b = make("b");
  b.native->show(ShowCommand::ShowNormal);
  b.native->show(ShowCommand::Show);  // active already: nothing
  a.native->raise(true, true);
  // The old window hears activate 0 before the new one hears activate 1. Raising a brings the
  // activation back in the same order, and the second show of b adds nothing.
  EXPECT_EQ(takeLog(), (Lines{"a activate 1", "a activate 0", "b activate 1", "b activate 0", "a activate 1"}));
  EXPECT_TRUE(a.fake->isTopMost());
}

TEST_F(HeadlessWindowTest, AWindowThatIsNotActivableIsNeverActivated) {
  TestWindow a = makeShown("a");
  xPlatform::WindowParams tip;
  tip.activable = false;
  TestWindow b = make("tip", tip);
  // Show, activate, raise and a click are tried in turn, and none may take the activation from a.
  // The press itself still reaches the window.
  b.native->show(ShowCommand::Show);
  EXPECT_FALSE(b.native->activate());
  b.native->raise(true, true);
  backend().pushMouseDown(b.handle(), {3, 3});
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (Lines{"a activate 1", "tip mouseDown 3 3 keys=1"}));
  EXPECT_EQ(backend().foregroundWindow(), a.handle());
  EXPECT_EQ(b.native->state(), xPlatform::WindowState::Shown);
}

TEST_F(HeadlessWindowTest, AHiddenWindowCannotBeActivated) {
  TestWindow a = make("a");
  EXPECT_FALSE(a.native->activate());
  EXPECT_EQ(backend().foregroundWindow(), 0u);
  EXPECT_TRUE(log.empty());
}

TEST_F(HeadlessWindowTest, AClickActivatesBeforeThePressArrives) {
  TestWindow a = makeShown("a");
  TestWindow b = make("b");
  b.native->show(ShowCommand::ShowNoActivate);
  takeLog();
  // These calls only queue the events; nothing is delivered until the loop runs. The second press
  // finds b active and so brings no activation lines.
  backend().pushMouseDown(b.handle(), {10, 12});
  backend().pushMouseUp(b.handle(), {10, 12});
  backend().pushMouseDown(b.handle(), {11, 12});  // active already
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (Lines{"a activate 0", "b activate 1", "b mouseDown 10 12 keys=1", "b mouseUp 10 12 keys=0",
                              "b mouseDown 11 12 keys=1"}));
}

TEST_F(HeadlessWindowTest, HidingOrDestroyingTheActiveWindowActivatesThePreviousOne) {
  TestWindow a = makeShown("a");
  TestWindow minimised = makeShown("minimised");
  TestWindow hidden = makeShown("hidden");
  TestWindow b = makeShown("b");
  TestWindow c = makeShown("c");
  // The activation order so far is a, minimised, hidden, b, c. Taking two of them out of play here
  // means that the search after b is gone has to pass over both and end at a.
  minimised.native->show(ShowCommand::ShowMinimizedNoActivate);
  hidden.native->show(ShowCommand::Hide);
  takeLog();
  c.native->setCapture(true);

  c.native->show(ShowCommand::Hide);
  EXPECT_EQ(takeLog(), (Lines{"c activate 0", "b activate 1"}));
  EXPECT_EQ(backend().captureWindow(), 0u);  // hiding released it
  c.native->show(ShowCommand::Hide);         // hidden already
  EXPECT_TRUE(log.empty());

  b.native.reset();  // destroyed: hears nothing; the shown, restored, activable one before it takes over
  EXPECT_EQ(takeLog(), (Lines{"a activate 1"}));
  EXPECT_EQ(backend().foregroundWindow(), a.handle());

  a.native.reset();  // nothing left to activate
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(backend().foregroundWindow(), 0u);
}

TEST_F(HeadlessWindowTest, TheWindowSystemMinimisingOrRestoringLeavesActivationAsItIs) {
  TestWindow a = makeShown("a");
  TestWindow b = makeShown("b");
  takeLog();
  // This is the window system's own minimise, not a show command: the window stays the foreground
  // one, and restoring it logs the size, 200 x 150, without an activation.
  backend().pushMinimize(b.handle());
  loop.runUntilIdle();
  EXPECT_EQ(b.native->state(), xPlatform::WindowState::Minimized);
  EXPECT_EQ(backend().foregroundWindow(), b.handle());
  backend().pushRestore(b.handle());
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (Lines{"b size minimized 0 0", "b size restored 200 150"}));
  EXPECT_EQ(backend().foregroundWindow(), b.handle());
}

TEST_F(HeadlessWindowTest, OneWindowHoldsTheCaptureAndDestroyingItReleasesIt) {
  TestWindow a = make("a");
  TestWindow b = make("b");
  a.native->setCapture(true);
  b.native->setCapture(true);
  EXPECT_FALSE(a.fake->hasCapture());
  EXPECT_TRUE(b.fake->hasCapture());
  a.native->setCapture(false);  // not the holder: changes nothing
  EXPECT_EQ(backend().captureWindow(), b.handle());
  b.native.reset();
  EXPECT_EQ(backend().captureWindow(), 0u);
}

// ---- Scripted events through the loop ----

// Notes every toolkit message in the backend's journal, between the native events' lines.
class Receiver : public xKernel::xMessageHandler {
 public:
  explicit Receiver(xPlatform::HeadlessBackend& backend) : backend_(backend) {}
  bool onMessage(xKernel::xThreadMessage* message) override {
    backend_.note("message " + std::to_string(message->wparam));
    return true;
  }

 private:
  xPlatform::HeadlessBackend& backend_;
};

TEST_F(HeadlessWindowTest, ScriptedEventsArriveInOrderEachFollowedByOneToolkitMessage) {
  TestWindow window = make("w");
  const std::uintptr_t h = window.handle();
  Receiver receiver(backend());
  // Three messages wait before the first event is pushed, yet the event goes first: the loop takes
  // one native event, then one message, and starts over. The fourth event finds no message left,
  // so the journal ends without one.
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(loop.thread().postMessage(10, i, 0, &receiver));
  backend().pushMouseMove(h, {1, 2}, xPlatform::kMouseShift);
  backend().pushMouseWheel(h, {1, 2}, -xPlatform::kWheelNotch, xPlatform::kMouseControl);
  backend().pushDoubleClick(h, {1, 2});
  backend().pushMouseLeave(h);
  loop.runUntilIdle();
  EXPECT_EQ(backend().journal(), (Lines{"dispatch #1 mouseMove", "message 1", "dispatch #1 mouseWheel", "message 2",
                                        "dispatch #1 doubleClick", "message 3", "dispatch #1 mouseLeave"}));
  EXPECT_EQ(takeLog(), (Lines{"w mouseMove 1 2 keys=4", "w mouseWheel 1 2 keys=8 delta=-120", "w doubleClick 1 2 keys=1",
                              "w mouseLeave"}));

  // The text given with a key press arrives as char lines after keyDown, 65 for "A", and again for
  // the repeat. The release types nothing.
  backend().pushKeyDown(h, 'A', xPlatform::kModShift, u"A");
  backend().pushKeyDown(h, 'A', xPlatform::kModShift, u"A", true);
  backend().pushKeyUp(h, 'A', xPlatform::kModShift);
  backend().pushChars(h, u"é");
  backend().pushImeStartComposition(h);
  backend().pushImeComposition(h, u"ni", 2);
  backend().pushImeComposition(h, u"", -1);
  backend().pushImeResult(h, u"你");
  backend().pushImeEndComposition(h);
  // A scripted move keeps the size, 200 x 150, and a scripted resize keeps the corner. Both go
  // through rectChanging as setRect does, and the later restore reports the resized 50 x 40.
  backend().pushMove(h, {0, 0});
  backend().pushResize(h, {50, 40});
  backend().pushMinimize(h);
  backend().pushRestore(h);
  backend().pushPaint(h);
  backend().pushCloseRequest(h);
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(),
            (Lines{"w keyDown 65 mods=1", "w char 65", "w keyDown 65 mods=1 repeat", "w char 65", "w keyUp 65 mods=1",
                   "w char 233", "w imeStart", "w imeComposition ni caret=2", "w imeComposition  caret=-1",
                   "w imeResult 你", "w imeEnd", "w rectChanging 100 100 300 250 -> 0 0 200 150", "w move 0 0",
                   "w rectChanging 0 0 200 150 -> 0 0 50 40", "w size restored 50 40", "w size minimized 0 0",
                   "w size restored 50 40", "w paint", "w closeRequest"}));
}

TEST_F(HeadlessWindowTest, AHandledKeyDownTypesNoCharacters) {
  TestWindow window = make("w");
  backend().pushKeyDown(window.handle(), 'C', xPlatform::kModControl, u"\x03");
  backend().pushKeyDown(window.handle(), xPlatform::VK_RETURN, 0, u"\r");
  // Set after the events were queued and still in time, since the sink is asked when an event is
  // delivered. Handled keys lose their text, here a control character and the carriage return.
  window.sink->keyDownHandled = true;
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (Lines{"w keyDown 67 mods=2", "w keyDown 13 mods=0"}));

  window.sink->keyDownHandled = false;
  // U+1F600 lies outside the basic plane: 0x1F600 - 0x10000 = 0xF600, which splits into 0xD83D
  // (55357) and 0xDE00 (56832). The two units arrive as separate char lines after one keyDown.
  backend().pushKeyDown(window.handle(), 'Z', 0, u"😀");  // one key, a surrogate pair
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (Lines{"w keyDown 90 mods=0", "w char 55357", "w char 56832"}));
}

TEST_F(HeadlessWindowTest, ImeTextsAreCutToTheSeamLimit) {
  TestWindow window = make("w");
  const std::u16string longText(300, u'字');
  backend().pushImeComposition(window.handle(), longText, 0);
  backend().pushImeResult(window.handle(), longText);
  loop.runUntilIdle();
  // The character takes one UTF-16 unit, so the text is 300 units long, and the test says
  // something only while kImeMaxUnits stays below 300. The limit counts units, not the bytes of
  // the UTF-8 log.
  const std::string cut = qv::to_utf8(longText.substr(0, xPlatform::kImeMaxUnits));
  EXPECT_EQ(takeLog(), (Lines{"w imeComposition " + cut + " caret=0", "w imeResult " + cut}));
}

TEST_F(HeadlessWindowTest, EventsForADestroyedWindowAreDropped) {
  TestWindow a = make("a");
  TestWindow b = make("b");
  backend().pushMouseMove(a.handle(), {1, 1});
  backend().pushMouseMove(b.handle(), {2, 2});
  // The event for this window is already queued. Its handle is looked up at delivery, so the
  // journal notes a drop and the loop carries on with b.
  a.native.reset();
  loop.runUntilIdle();
  EXPECT_EQ(backend().journal(), (Lines{"drop #1 mouseMove", "dispatch #2 mouseMove"}));
  EXPECT_EQ(takeLog(), (Lines{"b mouseMove 2 2 keys=0"}));
}

TEST_F(HeadlessWindowTest, AWindowDestroyedFromOutsideLosesItsHandle) {
  TestWindow window = makeShown("w");
  // Saved now, because nativeHandle gives 0 after the window is destroyed from outside.
  const std::uintptr_t handle = window.handle();
  window.native->setCapture(true);
  takeLog();
  backend().pushDestroy(handle);
  backend().pushMouseMove(handle, {1, 1});
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (Lines{"w destroyed"}));
  EXPECT_EQ(backend().journal(), (Lines{"dispatch #1 destroy", "drop #1 mouseMove"}));
  // The native object is still owned by the test here; only the window behind it is gone. From now
  // on the calls below return false, rect gives an empty rectangle, and nothing is recorded or
  // sent to the sink.
  EXPECT_EQ(window.native->nativeHandle(), 0u);
  EXPECT_EQ(backend().window(handle), nullptr);
  EXPECT_EQ(backend().foregroundWindow(), 0u);
  EXPECT_EQ(backend().captureWindow(), 0u);

  // Clears the show and setCapture made earlier, so that an empty list below proves the refused
  // calls were not recorded.
  window.fake->clearCalls();
  EXPECT_FALSE(window.native->setTitle("after"));
  EXPECT_FALSE(window.native->show(ShowCommand::Show));
  EXPECT_FALSE(window.native->setRect({0, 0, 10, 10}));
  EXPECT_TRUE(window.native->rect().isEmpty());
  const std::uint32_t pixel = 0;
  EXPECT_FALSE(window.native->presentPixels({&pixel, 1, 1, 4}, {0, 0, 1, 1}));
  EXPECT_TRUE(window.fake->calls().empty());
  EXPECT_TRUE(log.empty());
}

TEST_F(HeadlessWindowTest, ASystemMoveRunsFromTheMouseDownToItsScriptedEnd) {
  TestWindow window = makeShown("w");
  // As the layer above does: a press in the drag area hands the move to the window system.
  window.sink->afterEach = [&](const std::string& line) {
    if (line.rfind("mouseDown", 0) == 0) window.native->beginSystemMove();
  };
  takeLog();
  backend().pushMouseDown(window.handle(), {5, 5});
  // The size is kept, so (130, 110) gives 330 and 260 for right and bottom. The move goes on until
  // the scripted end; releasing the button is not part of this script.
  backend().pushMove(window.handle(), {130, 110});
  backend().pushSystemMoveEnd(window.handle());
  backend().pushSystemMoveEnd(window.handle());  // no move any more: nothing
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (Lines{"w mouseDown 5 5 keys=1", "w systemMoveStart",
                              "w rectChanging 100 100 300 250 -> 130 110 330 260", "w move 130 110",
                              "w systemMoveEnd"}));
  EXPECT_FALSE(window.fake->inSystemMove());
  EXPECT_EQ(window.fake->calls(), (Lines{"show Show", "beginSystemMove"}));
}

TEST_F(HeadlessWindowTest, AWindowSystemMoveAsksTheSinkFirst) {
  TestWindow window = make("w");
  window.sink->allowedChanges = xPlatform::kRectNoChange;
  backend().pushMove(window.handle(), {0, 0});
  backend().pushResize(window.handle(), {10, 10});
  loop.runUntilIdle();
  // The first proposal was refused, so the second starts from the old rectangle again: corner
  // (100, 100) plus 10 x 10 gives 110 and 110.
  EXPECT_EQ(takeLog(), (Lines{"w rectChanging 100 100 300 250 -> 0 0 200 150",
                              "w rectChanging 100 100 300 250 -> 100 100 110 110"}));
  EXPECT_EQ(window.native->rect(), (xRect{100, 100, 300, 250}));
}

// ---- The fake desktop's monitors, cursor and clipboard ----

TEST_F(HeadlessWindowTest, NewMonitorsSendADisplayChangeToEveryWindow) {
  TestWindow a = make("a");
  TestWindow b = make("b");
  EXPECT_EQ(backend().monitors().size(), 1u);
  EXPECT_EQ(backend().desktopWorkArea(), (xRect{0, 0, 1920, 1040}));

  // R has the last field set and L does not, and desktopWorkArea follows R although L comes first.
  // Its work area starts at y 30, so it cannot be mistaken for the monitor's full rectangle.
  const std::vector<xPlatform::Monitor> two = {{"L", {0, 0, 1280, 1024}, {0, 0, 1280, 984}, 96, 96, false},
                                               {"R", {1280, 0, 3200, 1080}, {1280, 30, 3200, 1080}, 144, 144, true}};
  backend().setMonitors(two);
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (Lines{"a displayChange", "b displayChange"}));
  EXPECT_EQ(backend().journal(), (Lines{"dispatch #1 displayChange", "dispatch #2 displayChange"}));
  EXPECT_EQ(backend().monitors(), two);
  EXPECT_EQ(backend().desktopWorkArea(), (xRect{1280, 30, 3200, 1080}));

  backend().setMonitors(two);  // no change: no event
  loop.runUntilIdle();
  EXPECT_TRUE(log.empty());

  // An empty list is accepted as a desktop without monitors. The windows still hear of it, and the
  // work area becomes empty.
  backend().setMonitors({});
  loop.runUntilIdle();
  EXPECT_EQ(takeLog(), (Lines{"a displayChange", "b displayChange"}));
  EXPECT_TRUE(backend().desktopWorkArea().isEmpty());
}

TEST_F(HeadlessWindowTest, CursorAndClipboardAreWhatWasSet) {
  // Starts at a position other than the expected one, so that (0, 0) below can only have been
  // written by the call.
  xPoint cursor{-1, -1};
  EXPECT_TRUE(backend().cursorPosition(cursor));
  EXPECT_EQ(cursor, (xPoint{0, 0}));
  backend().setCursorPosition({640, 480});
  EXPECT_TRUE(backend().cursorPosition(cursor));
  EXPECT_EQ(cursor, (xPoint{640, 480}));

  EXPECT_EQ(backend().clipboardText(), u"");
  EXPECT_TRUE(backend().setClipboardText(u"复制 text"));
  EXPECT_EQ(backend().clipboardText(), u"复制 text");
  // Empty text is accepted and replaces the old text; it reads the same as a clipboard never
  // written to.
  EXPECT_TRUE(backend().setClipboardText(u""));
  EXPECT_EQ(backend().clipboardText(), u"");
}

TEST_F(HeadlessWindowTest, ParentRectIsTheParentWindowsRectangle) {
  TestWindow master = make("master");
  xPlatform::WindowParams params;
  params.parent = master.handle();
  TestWindow owned = make("owned", params);
  TestWindow orphan = make("orphan");
  xRect rect;
  ASSERT_TRUE(owned.native->parentRect(rect));
  EXPECT_EQ(rect, master.native->rect());
  EXPECT_FALSE(orphan.native->parentRect(rect));
  // The owned window was made with the old handle, but the answer is worked out when asked, so a
  // destroyed parent gives false, the same as having none.
  master.native.reset();
  EXPECT_FALSE(owned.native->parentRect(rect));
}

}  // namespace
