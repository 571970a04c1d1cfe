// Tips on the fake clock: the tool tip's hover, duration, leave and hiding, its placement at scales
// 1 and 2 near the work area's edges, and the pop-up tip's three seconds, reuse and place. Also
// the hover border handler.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>

#include "app_widgets_fixture.h"
#include "loader_xwin/tips.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

namespace app_widgets_test {
namespace {

// Tool tips and pop-up tips run here against a headless window backend and a fake clock, so hover
// and expiry times can be checked to 10 ms. The tool tip tests build a view with the handler
// nested in its XML, move the pointer, advance the clock and look at the fake window behind the
// tip's frame. The pop-up tests open a base window, call ShowPopTip on it and follow the tip until
// it closes. Two tests end the owner while the tip's window is being made, and the last one
// follows a border colour through enter and leave.
std::string tipView(const std::string& text, int type = 0) {
  // The text goes into the attribute as it stands, so it must hold no quotes or markup characters.
  return "<View id=\"tipped\" layout_width=\"100\" layout_height=\"40\" layout_marginLeft=\"50\" "
         "layout_marginTop=\"50\" mouseAcceptable=\"true\" mouseTrackable=\"true\"><CToolTipHandle text=\"" +
         text + "\" type=\"" + std::to_string(type) + "\"/></View>";
}

class ToolTipTest : public AppWidgetsTest {
 protected:
  CToolTipHandle* showTipped(const std::string& text) {
    view_ = showInWindow(tipView(text));
    return view_ != nullptr ? dynamic_cast<CToolTipHandle*>(view_->m_pHandler) : nullptr;
  }
  // The pointer moves onto the view (the toolkit hears an enter) and rests there.
  void enter() {
    const xPoint point = centreOf(view_);
    // The cursor position and the mouse move are set together: the move starts the hover, and the
    // position is what counts when the second has passed. With the move alone the tip could find
    // the pointer elsewhere and stay away.
    loop_.backend().setCursorPosition(screenPointOf(view_, point));
    loop_.backend().pushMouseMove(view_->getHostWindow()->getHandle(), point);
    run();
  }
  bool tipShown(CToolTipHandle* handle) {
    // A frame that does not exist yet and one that is hidden both count as not shown.
    xPlatform::HeadlessWindow* fake = handle->frame() != nullptr ? fakeOf(handle->frame()) : nullptr;
    return fake != nullptr && fake->isVisible();
  }

  xView* view_ = nullptr;
};

TEST_F(ToolTipTest, ShowsAfterASecondWithThePointerInsideAndHidesAfterItsDuration) {
  CToolTipHandle* handle = showTipped("Hello");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->duration(), 10000);
  enter();
  advance(990);
  EXPECT_FALSE(tipShown(handle));
  advance(10);
  ASSERT_TRUE(tipShown(handle));
  EXPECT_EQ(handle->frame()->text(), "Hello");
  xPlatform::HeadlessWindow* fake = fakeOf(handle->frame());
  // Layered pop-up, over the window layer's own default flags.
  EXPECT_EQ(fake->params().flags & 0x880u, 0x880u);
  EXPECT_EQ(fake->params().parent, view_->getHostWindow()->getHandle());
  EXPECT_FALSE(fake->isActivable());
  // The duration counts from the moment the tip appeared: 9990 ms later it is still there, and 10
  // ms more complete the 10000.
  advance(9990);
  EXPECT_TRUE(tipShown(handle));
  advance(10);
  EXPECT_FALSE(tipShown(handle));
}

TEST_F(ToolTipTest, APointerThatLeftBeforeTheSecondShowsNothing) {
  CToolTipHandle* handle = showTipped("Hello");
  ASSERT_NE(handle, nullptr);
  enter();
  // The pointer is elsewhere when the second has passed (the leave was not heard).
  loop_.backend().setCursorPosition({5, 5});
  // No move was pushed, so the hover time runs out as usual and the tip is held back by the cursor
  // position alone.
  advance(1000);
  EXPECT_FALSE(tipShown(handle));
}

TEST_F(ToolTipTest, LeavingOrHidingTheViewHidesTheTip) {
  CToolTipHandle* handle = showTipped("Hello");
  ASSERT_NE(handle, nullptr);
  enter();
  advance(1000);
  ASSERT_TRUE(tipShown(handle));
  // The view starts 50 px in from the window's edges, so (5, 5) is outside it and this move makes
  // the toolkit send a leave.
  loop_.backend().pushMouseMove(view_->getHostWindow()->getHandle(), {5, 5});
  run();
  EXPECT_FALSE(tipShown(handle));
  EXPECT_FALSE(handle->isDurationTimerRunning());

  // A new enter has to start the full second again after the leave ended the first tip.
  enter();
  advance(1000);
  ASSERT_TRUE(tipShown(handle));
  view_->hide();
  run();
  EXPECT_FALSE(tipShown(handle));
  EXPECT_FALSE(handle->isDurationTimerRunning());
}

TEST_F(ToolTipTest, AnEmptyTextNeverShows) {
  CToolTipHandle* handle = showTipped("");
  ASSERT_NE(handle, nullptr);
  enter();
  advance(1000);
  EXPECT_FALSE(tipShown(handle));
  // Two pixels from the centre is still inside the view, so this is a move without a leave, and it
  // must not bring up an empty tip either.
  const xPoint moved{centreOf(view_).x + 2, centreOf(view_).y};
  loop_.backend().pushMouseMove(view_->getHostWindow()->getHandle(), moved);
  run();
  advance(1000);
  EXPECT_FALSE(tipShown(handle));
}

// One call of placement for a window of 200 by 100 logical px. In "plain" the window is at 100 and
// the point at 10, so the tip's left is 110 and its top 100 + 10 + 18 = 128; a size of 80 by 24
// then ends it at 190 and 152.
struct PlacementCase {
  const char* name;
  float scale;
  int hostLeft;  // logical
  int hostTop;
  int type;
  xPoint point;  // client pixels
  int width;
  int height;
  xRect expected;  // screen pixels
};
// googletest finds this overload by its argument and prints the case's name instead of the bytes
// of the struct.
void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class ToolTipPlacementTest : public ToolTipTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(ToolTipPlacementTest, StaysInTheWorkArea) {
  const PlacementCase& c = GetParam();
  // The scale is set before the window is made, since the window's logical origin is turned into
  // pixels with it. In "plain x2" the left is 100 * 2 + 20 = 220 and the top 200 + 20 + 36 = 256.
  setScale(c.scale);
  view_ = showInWindow(tipView("Tip", c.type), c.hostLeft, c.hostTop, 200, 100);
  ASSERT_NE(view_, nullptr);
  auto* handle = dynamic_cast<CToolTipHandle*>(view_->m_pHandler);
  ASSERT_NE(handle, nullptr);
  // Asked directly, so no tip has to be shown. In "right edge" the point is at 1700 + 150 = 1850
  // and 80 px more would pass 1920, so the tip ends at the point: 1770 to 1850. A 2000 px tip
  // would then start left of the work area and is put at 0. In "bottom" 999 + 18 + 24 = 1041
  // passes 1040, so the tip ends 10 px above the point, at 989.
  const xRect rect = handle->placement(c.point, c.width, c.height);
  EXPECT_EQ(rect.left, c.expected.left) << c.name;
  EXPECT_EQ(rect.top, c.expected.top) << c.name;
  EXPECT_EQ(rect.right, c.expected.right) << c.name;
  // For type 1 the bottom edge is rounded: 100 - 1.5 = 98.5 gives 99, and at scale 2, 200 - 2.5 =
  // 197.5 gives 198.
  EXPECT_EQ(rect.bottom, c.expected.bottom) << c.name;
}

// Work area (0, 0, 1920, 1040). Type 0 goes 18 logical px below the point, or ends 10 above it;
// type 1 ends (scale + 0.5) px above the window.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolTipPlacementTest,
    testing::Values(
        PlacementCase{"plain", 1, 100, 100, 0, {10, 10}, 80, 24, xRect{110, 128, 190, 152}},
        PlacementCase{"right edge", 1, 1700, 100, 0, {150, 10}, 80, 24, xRect{1770, 128, 1850, 152}},
        PlacementCase{"wider than the room", 1, 1700, 100, 0, {150, 10}, 2000, 24, xRect{0, 128, 2000, 152}},
        PlacementCase{"bottom", 1, 100, 900, 0, {10, 99}, 80, 24, xRect{110, 965, 190, 989}},
        PlacementCase{"type 1", 1, 100, 100, 1, {10, 10}, 80, 24, xRect{110, 75, 190, 99}},
        PlacementCase{"type 1 at the top", 1, 100, 10, 1, {10, 10}, 80, 24, xRect{110, 0, 190, 24}},
        PlacementCase{"plain x2", 2, 100, 100, 0, {20, 20}, 160, 48, xRect{220, 256, 380, 304}},
        PlacementCase{"right edge x2", 2, 750, 100, 0, {300, 20}, 160, 48, xRect{1640, 256, 1800, 304}},
        PlacementCase{"bottom x2", 2, 100, 420, 0, {20, 180}, 160, 48, xRect{220, 952, 380, 1000}},
        PlacementCase{"type 1 x2", 2, 100, 100, 1, {20, 20}, 160, 48, xRect{220, 150, 380, 198}}),
    [](const testing::TestParamInfo<PlacementCase>& info) {
      // googletest takes only letters, digits and underscores in a test name, and the names must
      // differ within the suite. "right edge x2" becomes "right_edge_x2".
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast keeps a negative char from reaching isalnum, where it would be undefined
        // behaviour.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

class PopTipTest : public AppWidgetsTest {
 protected:
  // The base is held by a plain pointer and is deleted by the loop after close. A test that closes
  // it sets base_ to null, or the destructor would close it a second time.
  CPopTipWindowBase* showBase(int left = 300, int top = 200) {
    base_ = new CPopTipWindowBase();
    base_->m_strId = "base";
    base_->m_width = 400;
    base_->m_height = 300;
    toRootLayoutParams(base_->getLayoutInParent())->m_rectLogic.setXYWH(left, top, 400, 300);
    base_->show(xShowToTop | xShowActivate);
    run();
    return base_;
  }
  ~PopTipTest() override {
    if (base_ != nullptr) base_->close();
    // The loop runs once more so that the closed base is deleted before the fixture goes down.
    run();
  }
  bool tipShown() {
    xPlatform::HeadlessWindow* fake = base_->popTip() != nullptr ? fakeOf(base_->popTip()) : nullptr;
    return fake != nullptr && fake->isVisible();
  }
  // Reads the current tip without a null check, as tipText does, so both may be called only while
  // the base has a tip.
  std::string icon() {
    auto* view = dynamic_cast<xImageView*>(base_->popTip()->findViewById("Icon"));
    return view != nullptr ? view->picture().name : std::string();
  }
  std::string tipText() {
    auto* view = dynamic_cast<xTextView*>(base_->popTip()->findViewById("TipText"));
    return view != nullptr ? view->getText() : std::string();
  }

  CPopTipWindowBase* base_ = nullptr;
};

TEST_F(PopTipTest, ATipShowsForThreeSecondsCentredUnderTheTop) {
  showBase();
  base_->ShowPopTip("Saved", kPopTipSuccess);
  run();
  ASSERT_TRUE(tipShown());
  EXPECT_EQ(tipText(), "Saved");
  EXPECT_EQ(icon(), "tips_icon_success.svg");
  xPlatform::HeadlessWindow* fake = fakeOf(base_->popTip());
  EXPECT_EQ(fake->params().flags & 0x1880u, 0x1880u);
  EXPECT_EQ(fake->params().parent, base_->getHostWindow()->getHandle());
  // The link between the windows has two halves: the base must carry the bit for moving its
  // followers and the tip the bit for following.
  EXPECT_NE(base_->getHostWindow()->m_followerBits & xMovesFollowers, 0);
  EXPECT_NE(base_->popTip()->getHostWindow()->m_followerBits & xFollowsMaster, 0);
  const xRect owner = fakeOf(base_)->rect();
  const xRect rect = fake->rect();
  // The width follows from the tip's content, so it is read from the window. A tip 200 px wide
  // over an owner 400 px wide would give left - (200 - 400) / 2, which is 100 px in from the
  // owner's left.
  EXPECT_EQ(rect.left, owner.left - (rect.width() - owner.width()) / 2);
  EXPECT_EQ(rect.top, owner.top + 80);
  EXPECT_EQ(rect.height(), 40);
  advance(2990);
  EXPECT_TRUE(tipShown());
  advance(10);
  // When its time is over the pop-up tip is closed, not just hidden: the base no longer has it and
  // its window is gone.
  EXPECT_EQ(base_->popTip(), nullptr);
  EXPECT_EQ(otherWindowCount(), 1u);  // the base alone
}

TEST_F(PopTipTest, ASecondTipReusesTheFirstAndRestartsItsTime) {
  showBase();
  base_->ShowPopTip("First", kPopTipInformation);
  run();
  CPopTipWidget* first = base_->popTip();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(icon(), "tips_icon_information.svg");
  advance(2000);
  base_->ShowPopTip("Reset the device failed!", kPopTipError);
  run();
  // The same object is kept and only its text, icon and time change, so no second window appears.
  EXPECT_EQ(base_->popTip(), first);
  EXPECT_EQ(tipText(), "Reset the device failed!");
  EXPECT_EQ(icon(), "tips_icon_error.svg");
  advance(2990);  // 4990 ms since the first
  // Had the time of the first tip gone on, it would have closed at 3000 ms.
  EXPECT_TRUE(tipShown());
  advance(10);
  EXPECT_EQ(base_->popTip(), nullptr);
}

TEST_F(PopTipTest, AnUnknownTypeShowsTheInformationIconAndClosingTheBaseClosesTheTip) {
  showBase();
  base_->ShowPopTip("Hm", 7);
  run();
  EXPECT_EQ(icon(), "tips_icon_information.svg");
  ASSERT_EQ(otherWindowCount(), 2u);
  base_->close();
  base_ = nullptr;
  run();
  EXPECT_EQ(otherWindowCount(), 0u);
}

// Making a tip's window runs handlers (the tree's scale handlers and the manager's scale signal, as
// the window finds its monitor). One that closes the tip's owner or takes its window away leaves
// the tip without an owner: it gets no window (its maker closes it) and nothing of the owner's
// freed window is used.
enum class OwnerEnd { Closed, WindowTaken };

// Ends the owner from inside a scale signal, once at most. An owner that has become null tells the
// test that the handler really ran.
struct OwnerEnder : xKernel::xSlotHandler {
  int onScaleChanged(xSignal*, int, void*, int, void* told) {
    // A signal that carries the owner itself is passed over, so the owner is ended only by one for
    // another view.
    if (owner == nullptr || told == owner) return 0;
    // Cleared before the owner is ended, so that a signal sent during close or release finds
    // nothing left to do.
    xView* root = std::exchange(owner, nullptr);
    if (end == OwnerEnd::Closed) {
      root->close();
    } else {
      // The root object lives on without its window here, while close ends the object as well.
      root->getHostWindow()->release();
    }
    return 0;
  }
  xView* owner = nullptr;
  OwnerEnd end = OwnerEnd::Closed;
};

TEST_F(PopTipTest, ATipWhoseWindowsMakingEndsItsOwnerIsNotMade) {
  for (const OwnerEnd end : {OwnerEnd::Closed, OwnerEnd::WindowTaken}) {
    SCOPED_TRACE(end == OwnerEnd::Closed ? "closed" : "window taken");
    showBase();
    OwnerEnder ender;
    ender.owner = base_;
    ender.end = end;
    // Connected after showBase, so that making the base's own window does not set it off, and
    // disconnected before ender leaves its scope.
    manager_.m_signalScaleChanged.connect(&ender, &OwnerEnder::onScaleChanged);
    base_->ShowPopTip("Saved", kPopTipSuccess);
    manager_.m_signalScaleChanged.disconnect(&ender, &OwnerEnder::onScaleChanged);
    EXPECT_EQ(ender.owner, nullptr);
    // Read before the loop runs: in the closed case the base is deleted only by the next run.
    EXPECT_EQ(base_->popTip(), nullptr);
    EXPECT_EQ(otherWindowCount(), 0u);
    if (end == OwnerEnd::Closed) base_ = nullptr;  // deleted by the loop
    run();
    // In the other case the base has lost its window but still exists, so it is closed here before
    // the next round makes a new one.
    if (base_ != nullptr) base_->close();
    base_ = nullptr;
    run();
  }
}

TEST_F(ToolTipTest, ATipWhoseWindowsMakingTakesItsOwnersWindowIsNotMade) {
  CToolTipHandle* handle = showTipped("Hello");
  ASSERT_NE(handle, nullptr);
  enter();
  OwnerEnder ender;
  ender.owner = hostRoot();
  ender.end = OwnerEnd::WindowTaken;
  manager_.m_signalScaleChanged.connect(&ender, &OwnerEnder::onScaleChanged);
  // The hover second ends inside this call and the tip's window is attempted there, so the handler
  // has to be connected around it.
  advance(1000);
  manager_.m_signalScaleChanged.disconnect(&ender, &OwnerEnder::onScaleChanged);
  EXPECT_EQ(ender.owner, nullptr);
  EXPECT_EQ(handle->frame(), nullptr);
  EXPECT_EQ(otherWindowCount(), 0u);
}

// The layout's border colour is the first one only: leaving gives the normal grey.
TEST_F(AppWidgetsTest, TheHoverBorderLightsOnEnterAndGoesBackToGreyOnLeave) {
  xView* row = showInWindow(
      "<LinearLayout orientation=\"horizontal\" layout_width=\"300\" layout_height=\"40\">"
      "<View id=\"plain\" layout_width=\"100\" layout_height=\"40\" mouseAcceptable=\"true\" mouseTrackable=\"true\">"
      "<CMouseHoverRectHandle borderRound=\"0\" showBorder=\"false\" background=\"#FFFFFF\"/></View>"
      "<View id=\"red\" layout_width=\"100\" layout_height=\"40\" mouseAcceptable=\"true\" mouseTrackable=\"true\">"
      "<CMouseHoverRectHandle borderColor=\"#FF0000\"/></View></LinearLayout>");
  ASSERT_NE(row, nullptr);
  struct Case {
    const char* id;
    xPoint inside;
    // The colour before any enter: the layout's own, or the grey where the layout names none.
    std::uint32_t first;
  };
  // The views stand side by side, 100 px wide each, so x = 110 is inside the second one.
  for (const Case& c : {Case{"plain", {10, 10}, 0xFFBBBBBBu}, Case{"red", {110, 10}, 0xFFFF0000u}}) {
    SCOPED_TRACE(c.id);
    xView* view = row->findViewById(c.id);
    ASSERT_NE(view, nullptr);
    auto* handle = dynamic_cast<CMouseHoverRectHandle*>(view->m_pHandler);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->currentBorderColor().value, c.first);
    loop_.backend().pushMouseMove(view->getHostWindow()->getHandle(), c.inside);
    run();
    EXPECT_EQ(handle->currentBorderColor().value, 0xFF10C29Bu);
    // The row is only 40 px high, so (300, 200) lies outside both views and counts as a leave.
    loop_.backend().pushMouseMove(view->getHostWindow()->getHandle(), {300, 200});
    run();
    EXPECT_EQ(handle->currentBorderColor().value, 0xFFBBBBBBu);
  }
}

}  // namespace
}  // namespace app_widgets_test
