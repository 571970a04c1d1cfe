// The work station: start and shutdown, the window-event wake-up, key routing with the long press
// on the fake clock, and hot keys of our own windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "station_fixture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthreadmessage.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/window/CImeInputReceiver.h"
#include "xwindow/window/xWindowObject.h"

namespace station_test {
namespace {

using xPlatform::kModControl;
using xPlatform::kModShift;

// Records the emissions of a signal.
class SignalRecorder : public xKernel::xSlotHandler {
 public:
  // Flattens the arguments into one line in the same format as emission(), so that tests can
  // compare whole emissions as strings.
  int onSignal(xSignal* /*signal*/, int value, void* pointer, int value2, void* pointer2) {
    char line[96];
    std::snprintf(line, sizeof line, "%d %p %d %p", value, pointer, value2, pointer2);
    lines.emplace_back(line);
    return 0;
  }
  Lines lines;
};

// Builds the line a SignalRecorder would store for these arguments. The text of %p depends on the
// platform and the address, so expected lines are made here rather than written out. The format
// has to stay the same as in onSignal.
std::string emission(int value, const void* pointer, int value2, const void* pointer2) {
  char line[96];
  std::snprintf(line, sizeof line, "%d %p %d %p", value, pointer, value2, pointer2);
  return line;
}

// ---- Start, shutdown, the global station ----

TEST_F(StationTest, StartMakesItTheGlobalStationAndRegistersTheWindowClassWithItsIcon) {
  // The fixture's constructor has already called start().
  EXPECT_EQ(getCurrentStation(), &station());
  EXPECT_EQ(currentWindowManager(), &station());

  // Started again with an icon: windows of the class get it.
  station().m_classIcon = {2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF}};
  // There is no shutdown in between: start() on a running station succeeds and takes up the new
  // icon, and the window is made after it.
  ASSERT_TRUE(station().start());
  const Window window = showWindow("main", {10, 10, 200, 100});
  xPlatform::HeadlessWindow* fake = backend().window(window.handle);
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->params().className, "");  // the toolkit's class
  EXPECT_EQ(fake->icon().width, 2);
  // Pixels are stored row by row, so column 1 of row 0 is the second of the four values.
  EXPECT_EQ(fake->icon().pixel(1, 0), 0xFF00FF00u);

  // Fewer pixels than the size says: no icon rather than a read past them.
  station().m_classIcon = {4, 4, {0xFF0000FF}};
  // A 4 x 4 icon needs 16 pixels and has one. start() still succeeds; only the icon is dropped.
  ASSERT_TRUE(station().start());
  const Window second = showWindow("second", {300, 10, 500, 100});
  EXPECT_EQ(backend().window(second.handle)->icon().width, 0);
}

TEST_F(StationTest, AStationStartedAgainAfterShutdownHearsHotKeysAgain) {
  station().shutdown();
  loop.runUntilIdle();
  ASSERT_TRUE(station().start());
  const Window window = showWindow("w", {0, 0, 300, 200});
  ASSERT_TRUE(station().registerHotKey(9, 0x04, 'Q'));
  backend().pushKeyDown(window.handle, 'Q', xPlatform::kModAlt);
  loop.runUntilIdle();
  // The high word is the key, 'Q' being 0x51, and the low word is the modifier flag 0x04, which
  // the key-down with Alt matched.
  EXPECT_EQ(station().hotKeys, (Lines{"9 0x510004"}));
}

TEST_F(StationTest, ShutdownClosesEveryWindowAndDeletesTheViews) {
  const Window a = showWindow("a", {0, 0, 100, 100});
  const Window b = showWindow("b", {200, 0, 100, 100});
  ASSERT_EQ(backend().windows().size(), 2u);
  bool deleted = false;
  struct Watch : xView {
    bool* flag;
    explicit Watch(bool* f) : flag(f) {}
    // The flag lives in the test, so it can still be read once the view is gone.
    ~Watch() override { *flag = true; }
  };
  a.root->addChildView(new Watch(&deleted));

  // The loop is not run after this call: the windows and views must be gone by the time shutdown()
  // returns.
  EXPECT_TRUE(station().shutdown());
  EXPECT_TRUE(backend().windows().empty());
  EXPECT_TRUE(deleted);
  EXPECT_EQ(station().windowCount(), 0u);
  EXPECT_FALSE(station().shutdown());  // nothing more to do
  (void)b;
}

TEST_F(StationTest, ShutdownClosesAndDeletesTheRootsOfHiddenWindowsToo) {
  struct Watch : xView {
    Lines* deleted;
    Watch(Lines* lines, const std::string& id) : deleted(lines) { m_strId = id; }
    ~Watch() override { deleted->push_back(m_strId); }
  };
  struct ClosedViews : xKernel::xSlotHandler {
    // Copies the name while the view still exists, because the pointer is of no use after
    // shutdown.
    int onClosed(xSignal* /*signal*/, int /*value*/, void* view, int /*value2*/, void* /*pointer2*/) {
      ids.push_back(static_cast<xView*>(view)->m_strId);
      return 0;
    }
    Lines ids;
  };
  // Shown, hidden, gone: hidden windows are out of the window list but keep their roots.
  const Window shown = showWindow("shown", {0, 0, 100, 100});
  const Window hidden = showWindow("hidden", {200, 0, 100, 100});
  const Window gone = showWindow("gone", {400, 0, 100, 100});
  hidden.root->hide();
  gone.root->hide(true);
  loop.runUntilIdle();
  // Both ways of hiding take a window out of windowList(), but windowCount() still counts all
  // three.
  ASSERT_EQ(station().windowList().size(), 1u);
  ASSERT_EQ(station().windowCount(), 3u);
  Lines deleted;
  for (const Window& window : {shown, hidden, gone}) {
    window.root->addChildView(new Watch(&deleted, window.root->m_strId + "/watch"));
  }
  ClosedViews closed;
  // Connected after the two hides have run, so what is recorded comes from the shutdown alone.
  station().m_signalViewClosed.connect(&closed, &ClosedViews::onClosed);

  station().shutdown();
  // The roots are gone now: their names only.
  Lines closedRoots;
  for (const char* root : {"shown", "hidden", "gone"}) {
    // Tests for presence, not for a count of one: makeWindow gives a root and its KeyView the same
    // name, so a name may turn up more than once. Going through the three names also makes the
    // result independent of the closing order.
    if (std::count(closed.ids.begin(), closed.ids.end(), root) != 0) closedRoots.push_back(root);
  }
  EXPECT_EQ(closedRoots, (Lines{"shown", "hidden", "gone"}));
  // Sorted because the order in which the trees are deleted is not part of what is tested.
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (Lines{"gone/watch", "hidden/watch", "shown/watch"}));
  EXPECT_TRUE(backend().windows().empty());
  EXPECT_EQ(station().windowCount(), 0u);
  EXPECT_TRUE(station().m_listDeleteViews.empty());
}

// A plain TEST, since the StationTest fixture would start a station and make it the global one.
TEST(StationDeathTest, GetCurrentStationWithoutOneLogsAndAborts) {
  // This style runs the test binary again for the child process instead of continuing from a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setLogHook([](int, const char* format, va_list args) {
          // EXPECT_DEATH matches its pattern against the child's stderr, so the log has to be sent
          // there.
          std::vfprintf(stderr, format, args);
          std::fputc('\n', stderr);
        });
        getCurrentStation();
      },
      "getCurrentStation pStation is NULL");
}

// ---- Waking window events ----

TEST_F(StationTest, WindowEventsAreProcessedOnePerThreadMessage11) {
  SignalRecorder recorder;
  station().m_signalDeferred1.connect(&recorder, &SignalRecorder::onSignal);
  int marker = 0;
  // The value and the pointer come back as the first two arguments of m_signalDeferred1, the other
  // two being 0 and null. The address of marker shows that it is this post that arrived.
  station().postUserSignal(7, &marker);
  EXPECT_TRUE(recorder.lines.empty());  // later, on the loop
  loop.runUntilIdle();
  EXPECT_EQ(recorder.lines, (Lines{emission(7, &marker, 0, nullptr)}));

  // The message itself: id 11 processes exactly one pending event; other ids are not the station's.
  station().postUserSignal(8, nullptr);
  xKernel::xThreadMessage other;
  other.id = 12;
  EXPECT_FALSE(station().onThreadMessage(&other));
  xKernel::xThreadMessage wake;
  wake.id = xWorkStation::kWakeWindowEventsMessage;
  // Called directly, this handles the event with value 8 ahead of the wake-up that postUserSignal
  // put on the loop. That wake-up is still queued and runs below with nothing pending.
  EXPECT_TRUE(station().onThreadMessage(&wake));
  EXPECT_EQ(recorder.lines.size(), 2u);
  EXPECT_TRUE(station().pendingWindowEvents().empty());
  loop.runUntilIdle();  // the posted wake-up finds nothing left
  EXPECT_EQ(recorder.lines.size(), 2u);
}

// ---- Keys and the long press ----

TEST_F(StationTest, AHeldKeyGivesDownThenLongPressAfter2000MsThenUp) {
  const Window window = showWindow("w", {0, 0, 300, 200});
  SignalRecorder longPress;
  station().m_signalLongPress.connect(&longPress, &SignalRecorder::onSignal);

  backend().pushKeyDown(window.handle, 'A');
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w down 65"}));
  // One millisecond short of the limit nothing may come; the next advance of 1 makes exactly 2000.
  loop.advanceAndWake(1999);
  loop.runUntilIdle();
  EXPECT_TRUE(journal.empty());
  loop.advanceAndWake(1);
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w longPress 65"}));
  // The second argument is the number 1 carried in a pointer, not an address. The last is the
  // station's own address, with no conversion to a base class.
  EXPECT_EQ(longPress.lines, (Lines{emission('A', reinterpret_cast<void*>(1), 0, &station())}));

  loop.advanceAndWake(5000);  // once only
  loop.runUntilIdle();
  backend().pushKeyUp(window.handle, 'A');
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w up 65"}));
  EXPECT_EQ(longPress.lines.size(), 1u);
}

TEST_F(StationTest, AKeyReleasedWithin2000MsGivesNoLongPress) {
  const Window window = showWindow("w", {0, 0, 300, 200});
  backend().pushKeyDown(window.handle, 'B');
  loop.runUntilIdle();
  loop.advanceAndWake(1500);
  backend().pushKeyUp(window.handle, 'B');
  loop.runUntilIdle();
  // 6500 ms after the key-down, far beyond the limit, so a timer that the key-up had left running
  // would show in the journal.
  loop.advanceAndWake(5000);
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w down 66", "w up 66"}));
}

TEST_F(StationTest, EveryKeyDownRestartsTheLongPress) {
  const Window window = showWindow("w", {0, 0, 300, 200});
  backend().pushKeyDown(window.handle, 'C');
  loop.runUntilIdle();
  loop.advanceAndWake(1500);
  backend().pushKeyDown(window.handle, 'C', 0, {}, true);  // auto-repeat
  loop.runUntilIdle();
  // Now 3000 ms after the first key-down but only 1500 after the repeat. Had the repeat not
  // restarted the wait, the long press would be in the journal here; the next 500 ms complete the
  // 2000.
  loop.advanceAndWake(1500);
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w down 67", "w down 67"}));
  loop.advanceAndWake(500);
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w longPress 67"}));
}

TEST_F(StationTest, ActivatingAnotherWindowWhileAKeyIsHeldCancelsTheLongPress) {
  const Window first = showWindow("first", {0, 0, 300, 200});
  backend().pushKeyDown(first.handle, 'D');
  loop.runUntilIdle();
  loop.advanceAndWake(1000);
  const Window second = showWindow("second", {400, 0, 300, 200});
  // The rest of the test depends on this: showing the second window must really have taken the
  // activation from the first.
  ASSERT_TRUE(backend().window(second.handle)->isActive());
  // 4000 ms after the key-down, and no key-up was ever sent, so only the change of window can have
  // stopped the long press.
  loop.advanceAndWake(3000);
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"first down 68"}));
}

TEST_F(StationTest, EnterClicksAClickableFocusViewNobodyHandledTheKeyFor) {
  const Window window = showWindow("w", {0, 0, 300, 200});
  SignalRecorder clicked;
  SignalRecorder keys;
  window.view->m_signalClicked.connect(&clicked, &SignalRecorder::onSignal);
  station().m_signalKey.connect(&keys, &SignalRecorder::onSignal);

  backend().pushKeyDown(window.handle, xPlatform::VK_RETURN);  // not clickable: no click
  loop.runUntilIdle();
  window.view->m_bClickable = true;
  backend().pushKeyDown(window.handle, xPlatform::VK_RETURN);
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w down 13", "w down 13", "w click"}));
  EXPECT_EQ(clicked.lines, (Lines{emission(0, nullptr, 0, window.view)}));
  // Converted to the base class first, because %p prints the address and a base subobject may lie
  // at another address than the whole station.
  const xWindowManager* manager = &station();
  // Both unhandled key-downs are signalled, including the one that also became a click.
  EXPECT_EQ(keys.lines, (Lines{emission(13, reinterpret_cast<void*>(1), 0, manager),
                               emission(13, reinterpret_cast<void*>(1), 0, manager)}));

  // Handled by the view: no click, no key signal.
  window.view->handledKey = xPlatform::VK_RETURN;
  // The view now returns true from onKeyDown for this key, which ends the routing there even
  // though it is still clickable.
  backend().pushKeyDown(window.handle, xPlatform::VK_RETURN);
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w down 13"}));
  EXPECT_EQ(clicked.lines.size(), 1u);
  EXPECT_EQ(keys.lines.size(), 2u);
}

// ---- Hot keys ----

TEST_F(StationTest, RegisterHotKeyRefusesCallsWithoutAModifierFlag) {
  struct Case {
    unsigned flags;
    int key;
    bool accepted;
  };
  const Case cases[] = {
      {0x00, 'A', false},       // no flag at all
      {0x20, 'A', false},       // no flag it knows
      {0x10, 'A', true},        // no repeat alone: the bare key
      {0x02, 'C', true},        // Ctrl+C
      {0x12, 'V', true},        // Ctrl+V, no repeat
      {0x01 | 0x04 | 0x08, 'Z', true},
  };
  // Refused cases use up an id too, so Ctrl+C, the fourth case, is held by id 4. The calls after
  // the loop rely on that.
  int id = 1;
  for (const Case& c : cases) {
    EXPECT_EQ(station().registerHotKey(id++, c.flags, c.key), c.accepted) << std::hex << c.flags;
  }
  // The same combination under another id is taken; the same id takes a new one.
  EXPECT_FALSE(station().registerHotKey(40, 0x02, 'C'));
  EXPECT_FALSE(station().registerHotKey(41, 0x12, 'C'));  // no-repeat does not make it another
  // Moving id 4 to Ctrl+X releases Ctrl+C, which is why id 42 gets it on the next line after id 40
  // was refused.
  EXPECT_TRUE(station().registerHotKey(4, 0x02, 'X'));
  EXPECT_TRUE(station().registerHotKey(42, 0x02, 'C'));  // free again
  EXPECT_TRUE(station().unregisterHotKey(42));
  EXPECT_FALSE(station().unregisterHotKey(42));
}

// Records the characters the window hands on.
class CharReceiver : public CImeInputReceiver {
 public:
  // Other kinds of input are dropped, so text holds just the characters, in order of arrival.
  void receive(const xImeInput& input) override {
    if (input.kind == xImeInput::Char) text.push_back(input.unit);
  }
  std::u16string text;
};

TEST_F(StationTest, AHotKeyIsConsumedAndBecomesTheLoopsHotKeyEvent) {
  const Window window = showWindow("w", {0, 0, 300, 200});
  CharReceiver chars;
  // Bound to the window's default focus view, where the characters of an ordinary key go.
  chars.BindHostWindow(window.view);
  ASSERT_TRUE(station().registerHotKey(1, 0x02, 'C'));

  // The key-down brings its character along, so the test can tell that both are swallowed, not the
  // key alone.
  backend().pushKeyDown(window.handle, 'C', kModControl, u"\x03");
  loop.runUntilIdle();
  EXPECT_TRUE(takeJournal().empty());  // no key event
  EXPECT_TRUE(chars.text.empty());     // no character
  EXPECT_EQ(station().hotKeys, (Lines{"1 0x430002"}));

  // Other modifiers, or none: an ordinary key with its characters.
  backend().pushKeyDown(window.handle, 'C', kModControl | kModShift, u"\x03");
  // The modifiers must match exactly: Ctrl+Shift+C is not Ctrl+C, and neither is a bare C.
  backend().pushKeyDown(window.handle, 'C', 0, u"c");
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w down 67", "w down 67"}));
  // Two literals, because a hex escape takes every hex digit that follows: "\x03c" would be the
  // single character 0x3C.
  EXPECT_EQ(chars.text, u"\x03" u"c");
  EXPECT_EQ(station().hotKeys.size(), 1u);

  // Let go: ordinary again.
  station().unregisterHotKey(1);
  backend().pushKeyDown(window.handle, 'C', kModControl);
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w down 67"}));
  EXPECT_EQ(station().hotKeys.size(), 1u);
}

TEST_F(StationTest, ARepeatDoesNotFireANoRepeatHotKey) {
  const Window window = showWindow("w", {0, 0, 300, 200});
  ASSERT_TRUE(station().registerHotKey(2, 0x12, 'V'));
  ASSERT_TRUE(station().registerHotKey(3, 0x02, 'X'));

  backend().pushKeyDown(window.handle, 'V', kModControl);
  backend().pushKeyDown(window.handle, 'V', kModControl, {}, true);
  backend().pushKeyDown(window.handle, 'V', kModControl, {}, true);
  backend().pushKeyDown(window.handle, 'X', kModControl);
  backend().pushKeyDown(window.handle, 'X', kModControl, {}, true);
  loop.runUntilIdle();
  // The repeats of Ctrl+V are still ours: they reach no view either.
  EXPECT_TRUE(takeJournal().empty());
  // V was pressed once and repeated twice but fires once; X, without the no-repeat flag, fires for
  // its repeat as well. The low word of V is 2, not 0x12: the no-repeat flag is not reported.
  EXPECT_EQ(station().hotKeys, (Lines{"2 0x560002", "3 0x580002", "3 0x580002"}));
}

TEST_F(StationTest, ABareKeyHotKeyFiresOnlyWithoutModifiersAndStartsNoLongPress) {
  const Window window = showWindow("w", {0, 0, 300, 200});
  ASSERT_TRUE(station().registerHotKey(5, 0x10, xPlatform::VK_F1 + 4));  // F5

  backend().pushKeyDown(window.handle, xPlatform::VK_F1 + 4);
  loop.runUntilIdle();
  // F5 is 0x74 (116), and with no modifiers the low word is 0.
  EXPECT_EQ(station().hotKeys, (Lines{"5 0x740000"}));
  // Past the 2000 ms of a long press, so one started by the consumed key would appear in the
  // journal.
  loop.advanceAndWake(3000);
  loop.runUntilIdle();
  EXPECT_TRUE(takeJournal().empty());

  backend().pushKeyDown(window.handle, xPlatform::VK_F1 + 4, kModShift);
  loop.runUntilIdle();
  EXPECT_EQ(takeJournal(), (Lines{"w down 116"}));
  EXPECT_EQ(station().hotKeys.size(), 1u);
}

}  // namespace
}  // namespace station_test
