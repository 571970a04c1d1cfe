// Views of a shown window: added, inserted, loaded, removed, shown, hidden, disabled and deleted
// while on screen; the scale of the monitor a window is shown on or moved onto.
#include <pugixml.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/resources.h"
#include "windows_fixture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xViewWatch.h"

const platform::resources::Table& windowsTestResources();

namespace windows_test {
namespace {

// A view that owns a member view. Its deleting destructor calls xView's destroying delete, which
// g++ 12 does not pair with the new that made it: an optimised build warns where a test's new and
// delete are both in sight.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
struct Panel : RecordingView {
  RecordingView part;
};
#pragma GCC diagnostic pop

class OnScreenTest : public WindowsTest {
 protected:
  void showRoot() {
    root = makeRoot("root", {0, 0, 200, 100});
    root->show(xShowActivate);
    run();
    journal().clear();
  }
  RecordingView* root = nullptr;
};

TEST_F(OnScreenTest, AChildAddedOnScreenAppearsAndIsPainted) {
  showRoot();
  RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
  EXPECT_TRUE(child->isAppeared());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"child:paintBg 10 10 60 50"}));
}

// However a child joins a group that is on screen, it appears there: it is painted, the mouse
// finds it and it takes the focus.
TEST_F(OnScreenTest, AChildInsertedOrLoadedOnScreenIsPaintedAndHit) {
  registerViewClass("RecordingView", []() -> xView* { return new RecordingView(); });
  const char* const element =
      "<RecordingView id=\"child\" layout_width=\"50\" layout_height=\"40\" layout_marginLeft=\"10\" "
      "layout_marginTop=\"5\" mouseAcceptable=\"true\" mouseTrackable=\"true\" focusable=\"true\"/>";
  enum class Way { Inserted, Loaded };
  for (const Way way : {Way::Inserted, Way::Loaded}) {
    SCOPED_TRACE(way == Way::Inserted ? "inserted" : "loaded");
    showRoot();
    RecordingView* group = addChild(root, "group", {20, 10, 120, 90});
    addChild(group, "sibling", {60, 0, 100, 20});
    run();
    journal().clear();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(element));
    if (way == Way::Inserted) {
      auto* made = new RecordingView();
      made->loadFromXml(document.document_element());
      ASSERT_TRUE(group->insertChildView(0, made));
    } else {
      group->loadChildElement(document.document_element());
    }
    auto* child = dynamic_cast<RecordingView*>(group->findViewById("child"));
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->isAppeared());
    run();
    EXPECT_EQ(child->getLayoutRect(), (xRect{30, 15, 80, 55}));
    const std::vector<std::string> paints = journalOf("paintBg");
    EXPECT_NE(std::find(paints.begin(), paints.end(), "child:paintBg 30 15 80 55"), paints.end());
    const auto handle = root->getHostWindow()->getHandle();
    loop_.backend().pushMouseMove(handle, {40, 20});
    loop_.backend().pushMouseDown(handle, {40, 20});
    run();
    EXPECT_EQ(journalOf("down"), (std::vector<std::string>{"child:down 40 20"}));
    EXPECT_TRUE(child->moveFocus(1));
    EXPECT_EQ(root->getHostWindow()->m_pFocusView, child);
    loop_.backend().pushMouseUp(handle, {40, 20});
    run();
  }
}

TEST_F(OnScreenTest, AChildRemovedOnScreenDisappearsAndWhatItCoveredIsRepainted) {
  showRoot();
  RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
  run();
  journal().clear();
  root->removeChildView(child);
  EXPECT_FALSE(child->isAppeared());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"root:paintBg 10 10 60 50"}));
  delete child;
}

TEST_F(OnScreenTest, GoneAndBackLaysTheParentOutAgain) {
  showRoot();
  RecordingView* first = addChild(root, "first", {0, 0, 40, 40});
  root->m_width = xWrapContent;
  run();
  first->hide(true);
  EXPECT_EQ(first->m_visibility, xGone);
  EXPECT_FALSE(manager_.m_listRelayoutViews.empty());
  run();
  first->show();
  EXPECT_TRUE(first->isAppeared());
  EXPECT_FALSE(manager_.m_listRelayoutViews.empty());
  run();
}

TEST_F(OnScreenTest, DisablingAViewOnScreenRepaintsIt) {
  showRoot();
  RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
  run();
  journal().clear();
  child->setDisable(true);
  EXPECT_TRUE(child->isDisabled());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"child:paintBg 10 10 60 50"}));
}

TEST_F(OnScreenTest, DeletingAGroupWhoseChildIsHoveredAndFocusedLeavesNothingBehind) {
  showRoot();
  RecordingView* group = addChild(root, "group", {0, 0, 100, 100});
  RecordingView* child = addChild(group, "child", {10, 10, 60, 50});
  child->m_bMouseTrackable = child->m_bMouseAcceptable = true;
  child->m_focusable = 1;
  run();
  const auto handle = root->getHostWindow()->getHandle();
  loop_.backend().pushMouseMove(handle, {20, 20});
  run();
  ASSERT_TRUE(child->moveFocus(1));
  run();
  child->invalidate();
  delete group;  // closed then, and its child with it
  EXPECT_FALSE(loop_.log().contains("isn't Closed"));
  EXPECT_EQ(root->getHostWindow()->m_pHoverView, nullptr);
  EXPECT_EQ(root->getHostWindow()->m_pFocusView, root);  // the nearest focusable ancestor, as on removal
  EXPECT_EQ(manager_.currentFocusView(), nullptr);
  loop_.backend().pushMouseMove(handle, {30, 30});
  loop_.backend().pushKeyDown(handle, 13);
  run();
}

// A view deleted before it was closed is closed then, without being queued: what it covered is
// painted again, its parent is laid out again, its subtree is told it disappeared and closed.
TEST_F(OnScreenTest, AViewDeletedBeforeItWasClosedIsClosedThen) {
  showRoot();
  addChild(root, "sibling", {100, 10, 150, 50});
  RecordingView* group = addChild(root, "group", {10, 10, 60, 50});
  RecordingView* child = addChild(group, "child", {0, 0, 20, 20});
  run();
  journal().clear();
  SignalRecorder signals;
  signals.listen(child->m_signalAppearChanged, "child appear");
  signals.listen(group->m_signalAppearChanged, "group appear");
  signals.listen(child->m_signalClosed, "child closed");
  signals.listen(group->m_signalClosed, "group closed");
  signals.listen(manager_.m_signalViewClosed, "manager closed");
  delete group;
  EXPECT_TRUE(loop_.log().contains("~xView[group] m_pParent:"));
  EXPECT_FALSE(loop_.log().contains("isn't Closed"));
  EXPECT_EQ(signals.lines, (std::vector<std::string>{"child appear 0", "group appear 0", "child closed 0",
                                                     "manager closed 0", "group closed 0", "manager closed 0"}));
  EXPECT_EQ(root->m_nChildCount, 1);  // the sibling
  EXPECT_NE(std::find(manager_.m_listRelayoutViews.begin(), manager_.m_listRelayoutViews.end(), root),
            manager_.m_listRelayoutViews.end());
  EXPECT_TRUE(manager_.m_listDeleteViews.empty());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"root:paintBg 10 10 60 50"}));

  // A root goes with its window, closed too; the loop goes on, as it must for the next root.
  signals.lines.clear();
  signals.listen(root->m_signalClosed, "root closed");
  delete root;
  EXPECT_EQ(signals.lines, (std::vector<std::string>{"manager closed 0", "root closed 0", "manager closed 0"}));
  EXPECT_EQ(manager_.windowCount(), 0u);
  run();
}

// A group that owns a child through a member, as a widget holds its parts: the member goes after
// the group's later members (`sizes`), which its relayoutContent reads.
class OwningGroup : public RecordingView {
 public:
  OwningGroup() : member(std::make_unique<RecordingView>()) {}
  bool relayoutContent() override {
    int total = 0;
    for (int size : sizes) total += size;
    journal().push_back(m_strId + ":relayout " + std::to_string(total));
    return RecordingView::relayoutContent();
  }

  std::unique_ptr<RecordingView> member;
  std::vector<int> sizes{1, 2, 3};
};

// Views are made one at a time with new: an array of views cannot be made or deleted, as its
// views could not go as views do (closed while still whole).
template <typename View>
concept MadeAsArray = requires { new View[2]; };
template <typename View>
concept DeletedAsArray = requires(View* views) { delete[] views; };
static_assert(!MadeAsArray<xView> && !MadeAsArray<RecordingView>);
static_assert(!DeletedAsArray<xView> && !DeletedAsArray<RecordingView>);
static_assert(MadeAsArray<xRect> && DeletedAsArray<xRect>);  // the checks themselves can pass

// A view that ends on screen without delete (on the stack, a member of what is not a view being
// deleted) is closed by ~xView when its derived part is gone: an error says so. A view deleted,
// one not on screen and a member of a group being deleted end quietly.
TEST_F(OnScreenTest, AViewEndingOnScreenWithoutDeleteIsAnError) {
  constexpr const char* kError = "ends on screen without delete";
  showRoot();
  {
    RecordingView onStack;
    onStack.m_strId = "onStack";
    onStack.m_width = onStack.m_height = 20;
    ASSERT_TRUE(root->addChildView(&onStack));
    run();
    ASSERT_TRUE(onStack.isAppeared());
  }
  EXPECT_EQ(loop_.log().count("~xView[onStack] " + std::string(kError), xLogError), 1);
  EXPECT_EQ(root->m_nChildCount, 0);
  run();

  loop_.log().clear();
  { RecordingView offScreen; }
  delete addChild(root, "deleted", {0, 0, 20, 20});
  auto* panel = new Panel();
  ASSERT_TRUE(root->addChildView(panel));
  ASSERT_TRUE(panel->addChildView(&panel->part));
  ASSERT_TRUE(panel->part.isAppeared());
  delete panel;
  run();
  EXPECT_FALSE(loop_.log().contains(kError));
}

// At shutdown the window manager goes first and leaves its roots to their owners: nothing is on
// screen any more, so a root deleted then ends quietly with the members it owns.
TEST(ShutdownTest, ARootDeletedAfterItsManagerEndsQuietlyWithItsMembers) {
  testing_support::UiLoop loop;
  auto manager = std::make_unique<testing_support::ResourceWindowManager>();
  setCurrentWindowManager(manager.get());
  auto* root = new Panel();
  root->m_strId = "root";
  root->m_width = root->m_height = 100;
  toRootLayoutParams(root->getLayoutInParent())->m_rectLogic = {0, 0, 100, 100};
  root->part.m_strId = "part";
  root->part.m_width = root->part.m_height = 20;
  ASSERT_TRUE(root->addChildView(&root->part));
  root->show(0);
  ASSERT_TRUE(loop.runUntilIdle());
  ASSERT_TRUE(root->part.isAppeared());
  manager.reset();
  delete root;
  EXPECT_FALSE(loop.log().contains("ends on screen without delete"));
  journal().clear();
}

// What may be deleted while a view is closed, or deleted without a close: a member of the group
// being destroyed, and whatever a listener of the closed or appear-changed signals deletes (the
// closing view, its child, its root). Each row runs both ways; nothing freed is used, nothing is
// deleted twice, and whoever is left is told as before.
enum class Scenario {
  GroupMember,
  ClosedListenerDeletesAChild,
  ClosedListenerDeletesTheClosingView,
  ClosedListenerOfAChildDeletesIt,
  ClosedListenerOfAChildDeletesTheClosingView,
  AppearListenerOfTheRootDeletesIt,
  AppearListenerOfAChildDeletesTheRoot,
};
enum class Ending { Closed, Deleted };

struct DeletionCase {
  const char* name;
  Scenario scenario;
  Ending ending;
  std::vector<std::string> deleted;  // the journal's "deleted" lines, in order
};

class DeletionWhileClosingTest : public OnScreenTest, public ::testing::WithParamInterface<DeletionCase> {
 protected:
  // `view` as addChild places a new one.
  void place(xView* parent, RecordingView* view, const std::string& id, const xRect& rect) {
    view->m_strId = id;
    view->m_bOverlap = false;
    view->m_width = rect.width();
    view->m_height = rect.height();
    view->m_marginLeft = rect.left;
    view->m_marginTop = rect.top;
    ASSERT_TRUE(parent->addChildView(view));
  }
};

TEST_P(DeletionWhileClosingTest, NothingFreedIsUsed) {
  const DeletionCase& row = GetParam();
  showRoot();
  SignalRecorder signals;
  xView* target = nullptr;  // closed or deleted
  bool listenerDeletesTarget = false;
  switch (row.scenario) {
    case Scenario::GroupMember: {
      auto* group = new OwningGroup();
      place(root, group, "group", {10, 10, 60, 50});
      place(group, group->member.get(), "member", {0, 0, 20, 20});
      signals.listen(group->member->m_signalAppearChanged, "member appear");
      signals.listen(group->member->m_signalClosed, "member closed");
      target = group;
      break;
    }
    case Scenario::ClosedListenerDeletesAChild: {
      RecordingView* group = addChild(root, "group", {10, 10, 60, 50});
      RecordingView* child = addChild(group, "child", {0, 0, 20, 20});
      signals.listen(group->m_signalClosed, "group closed");
      signals.onEmit = [child]() { delete child; };
      target = group;
      break;
    }
    case Scenario::ClosedListenerDeletesTheClosingView: {
      RecordingView* group = addChild(root, "group", {10, 10, 60, 50});
      addChild(group, "child", {0, 0, 20, 20});
      signals.listen(group->m_signalClosed, "group closed");
      signals.onEmit = [group]() { delete group; };
      target = group;
      listenerDeletesTarget = true;
      break;
    }
    case Scenario::ClosedListenerOfAChildDeletesIt: {
      RecordingView* group = addChild(root, "group", {10, 10, 60, 50});
      RecordingView* child = addChild(group, "child", {0, 0, 20, 20});
      RecordingView* second = addChild(group, "second", {20, 0, 40, 20});
      signals.listen(child->m_signalClosed, "child closed");
      signals.listen(second->m_signalClosed, "second closed");
      signals.onEmit = [&signals, child]() {
        if (signals.lines.size() == 1) delete child;
      };
      target = group;
      break;
    }
    case Scenario::ClosedListenerOfAChildDeletesTheClosingView: {
      RecordingView* group = addChild(root, "group", {10, 10, 60, 50});
      RecordingView* child = addChild(group, "child", {0, 0, 20, 20});
      signals.listen(child->m_signalClosed, "child closed");
      signals.onEmit = [group]() { delete group; };
      target = group;
      listenerDeletesTarget = true;
      break;
    }
    case Scenario::AppearListenerOfTheRootDeletesIt:
    case Scenario::AppearListenerOfAChildDeletesTheRoot: {
      RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
      const bool ofRoot = row.scenario == Scenario::AppearListenerOfTheRootDeletesIt;
      signals.listen(ofRoot ? root->m_signalAppearChanged : child->m_signalAppearChanged, "appear");
      RecordingView* doomed = root;
      signals.onEmit = [&signals, doomed]() {
        if (signals.lines.size() == 1) delete doomed;
      };
      target = root;
      listenerDeletesTarget = true;
      break;
    }
  }
  run();
  journal().clear();
  signals.lines.clear();
  const bool deletesARoot = target == root;
  if (row.ending == Ending::Closed) {
    target->close();
  } else {
    delete target;
  }
  // A listener's delete of the view whose deletion told it is refused.
  EXPECT_EQ(loop_.log().contains("its deletion is under way"), listenerDeletesTarget && row.ending == Ending::Deleted);
  // Closing the last window ends the loop, deleting it does not, whoever deleted it meanwhile.
  EXPECT_EQ(loop_.runUntilIdle(), !(deletesARoot && row.ending == Ending::Closed));
  EXPECT_EQ(journalOf("deleted"), row.deleted);
  EXPECT_TRUE(journalOf("relayout").empty());  // the group's own override never ran
  EXPECT_TRUE(manager_.m_listDeleteViews.empty());
  EXPECT_TRUE(manager_.m_listRelayoutViews.empty());
  switch (row.scenario) {
    case Scenario::GroupMember:
      EXPECT_EQ(signals.lines, (std::vector<std::string>{"member appear 0", "member closed 0"}));
      break;
    case Scenario::ClosedListenerOfAChildDeletesIt:
      EXPECT_EQ(signals.lines, (std::vector<std::string>{"child closed 0", "second closed 0"}));
      break;
    default:
      EXPECT_EQ(signals.lines.size(), 1u) << ::testing::PrintToString(signals.lines);
      break;
  }
  if (!deletesARoot) {
    EXPECT_EQ(root->m_nChildCount, 0);
    EXPECT_EQ(manager_.windowCount(), 1u);
  } else {
    EXPECT_EQ(manager_.windowCount(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OnScreen, DeletionWhileClosingTest,
    ::testing::Values(
        DeletionCase{"GroupMemberClosed", Scenario::GroupMember, Ending::Closed, {"member:deleted", "group:deleted"}},
        DeletionCase{"GroupMemberDeleted", Scenario::GroupMember, Ending::Deleted, {"member:deleted", "group:deleted"}},
        DeletionCase{"ClosedListenerDeletesAChildClosed", Scenario::ClosedListenerDeletesAChild, Ending::Closed,
                     {"child:deleted", "group:deleted"}},
        DeletionCase{"ClosedListenerDeletesAChildDeleted", Scenario::ClosedListenerDeletesAChild, Ending::Deleted,
                     {"child:deleted", "group:deleted"}},
        DeletionCase{"ClosedListenerDeletesTheClosingViewClosed", Scenario::ClosedListenerDeletesTheClosingView,
                     Ending::Closed, {"group:deleted", "child:deleted"}},
        DeletionCase{"ClosedListenerDeletesTheClosingViewDeleted", Scenario::ClosedListenerDeletesTheClosingView,
                     Ending::Deleted, {"group:deleted", "child:deleted"}},
        DeletionCase{"ClosedListenerOfAChildDeletesItClosed", Scenario::ClosedListenerOfAChildDeletesIt,
                     Ending::Closed, {"child:deleted", "group:deleted", "second:deleted"}},
        DeletionCase{"ClosedListenerOfAChildDeletesItDeleted", Scenario::ClosedListenerOfAChildDeletesIt,
                     Ending::Deleted, {"child:deleted", "group:deleted", "second:deleted"}},
        DeletionCase{"ClosedListenerOfAChildDeletesTheClosingViewClosed",
                     Scenario::ClosedListenerOfAChildDeletesTheClosingView, Ending::Closed,
                     {"group:deleted", "child:deleted"}},
        DeletionCase{"ClosedListenerOfAChildDeletesTheClosingViewDeleted",
                     Scenario::ClosedListenerOfAChildDeletesTheClosingView, Ending::Deleted,
                     {"group:deleted", "child:deleted"}},
        DeletionCase{"AppearListenerOfTheRootDeletesItClosed", Scenario::AppearListenerOfTheRootDeletesIt,
                     Ending::Closed, {"root:deleted", "child:deleted"}},
        DeletionCase{"AppearListenerOfTheRootDeletesItDeleted", Scenario::AppearListenerOfTheRootDeletesIt,
                     Ending::Deleted, {"root:deleted", "child:deleted"}},
        DeletionCase{"AppearListenerOfAChildDeletesTheRootClosed", Scenario::AppearListenerOfAChildDeletesTheRoot,
                     Ending::Closed, {"root:deleted", "child:deleted"}},
        DeletionCase{"AppearListenerOfAChildDeletesTheRootDeleted", Scenario::AppearListenerOfAChildDeletesTheRoot,
                     Ending::Deleted, {"root:deleted", "child:deleted"}}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.name); });

// A listener of the appear-changed signal may delete any view also when a view is shown, hidden,
// added, removed or deleted: the one it is told of, that view's parent, or the root. When the view
// is being deleted, each of these deletes it again (itself, or its parent's or root's deletion
// of its children), which is refused: its deletion is under way.
enum class Change { Hidden, Removed, Shown, Added, Deleted };
enum class Victim { TheViewTold, ItsParent, TheRoot };

struct AppearDeletionCase {
  const char* name;
  Change change;
  Victim victim;
};

class DeletionWhileAppearingTest : public OnScreenTest, public ::testing::WithParamInterface<AppearDeletionCase> {};

TEST_P(DeletionWhileAppearingTest, NothingFreedIsUsed) {
  const AppearDeletionCase& row = GetParam();
  showRoot();
  RecordingView* group = addChild(root, "group", {10, 10, 60, 50});
  RecordingView* child = nullptr;
  if (row.change == Change::Added) {
    child = new RecordingView();
    child->m_strId = "child";
    child->m_width = child->m_height = 20;
  } else {
    child = addChild(group, "child", {0, 0, 20, 20});
  }
  if (row.change == Change::Shown) child->hide();
  run();
  journal().clear();
  SignalRecorder signals;
  signals.listen(child->m_signalAppearChanged, "child appear");
  xView* victim = row.victim == Victim::TheViewTold ? static_cast<xView*>(child)
                  : row.victim == Victim::ItsParent ? static_cast<xView*>(group)
                                                    : static_cast<xView*>(root);
  signals.onEmit = [&signals, victim]() {
    if (signals.lines.size() == 1) delete victim;
  };
  switch (row.change) {
    case Change::Hidden: child->hide(true); break;
    case Change::Removed: group->removeChildView(child); break;
    case Change::Shown: child->show(); break;
    case Change::Added: group->addChildView(child); break;
    case Change::Deleted: delete child; break;
  }
  run();
  const bool appears = row.change == Change::Shown || row.change == Change::Added;
  ASSERT_FALSE(signals.lines.empty());
  EXPECT_EQ(signals.lines.front(), appears ? "child appear 1" : "child appear 0");
  std::vector<std::string> deleted{"child:deleted"};
  if (row.victim != Victim::TheViewTold) deleted.insert(deleted.begin(), "group:deleted");
  if (row.victim == Victim::TheRoot) deleted.insert(deleted.begin(), "root:deleted");
  EXPECT_EQ(journalOf("deleted"), deleted);
  EXPECT_EQ(loop_.log().count("delete of View:child refused: its deletion is under way"),
            row.change == Change::Deleted ? 1 : 0);
  EXPECT_EQ(manager_.windowCount(), row.victim == Victim::TheRoot ? 0u : 1u);
  if (row.victim == Victim::TheViewTold) {
    EXPECT_EQ(group->m_nChildCount, 0);
  } else if (row.victim == Victim::ItsParent) {
    EXPECT_EQ(root->m_nChildCount, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OnScreen, DeletionWhileAppearingTest,
    ::testing::Values(AppearDeletionCase{"HiddenDeletesItself", Change::Hidden, Victim::TheViewTold},
                      AppearDeletionCase{"HiddenDeletesItsParent", Change::Hidden, Victim::ItsParent},
                      AppearDeletionCase{"HiddenDeletesTheRoot", Change::Hidden, Victim::TheRoot},
                      AppearDeletionCase{"RemovedDeletesItself", Change::Removed, Victim::TheViewTold},
                      AppearDeletionCase{"RemovedDeletesItsParent", Change::Removed, Victim::ItsParent},
                      AppearDeletionCase{"RemovedDeletesTheRoot", Change::Removed, Victim::TheRoot},
                      AppearDeletionCase{"ShownDeletesItself", Change::Shown, Victim::TheViewTold},
                      AppearDeletionCase{"ShownDeletesItsParent", Change::Shown, Victim::ItsParent},
                      AppearDeletionCase{"ShownDeletesTheRoot", Change::Shown, Victim::TheRoot},
                      AppearDeletionCase{"AddedDeletesItself", Change::Added, Victim::TheViewTold},
                      AppearDeletionCase{"AddedDeletesItsParent", Change::Added, Victim::ItsParent},
                      AppearDeletionCase{"AddedDeletesTheRoot", Change::Added, Victim::TheRoot},
                      AppearDeletionCase{"DeletedDeletesItself", Change::Deleted, Victim::TheViewTold},
                      AppearDeletionCase{"DeletedDeletesItsParent", Change::Deleted, Victim::ItsParent},
                      AppearDeletionCase{"DeletedDeletesTheRoot", Change::Deleted, Victim::TheRoot}),
    [](const ::testing::TestParamInfo<AppearDeletionCase>& info) { return std::string(info.param.name); });

// A listener told that a root or its child appears may end the show of the root, and so may a
// handler that making its window runs (the root's scale handler, as the window lands on a monitor,
// or its first layout) or that showing the window runs (the opener's hovered view, told the mouse
// left as its window loses the activation): it closes the root, hides it or takes its window away.
// The show stops there, with or without activation: `show` returns false, the window is neither
// shown nor made active, and a root ended before it was told it appears is never told so. Outside
// a native event (directly, from a timer, from a posted window event) a closed root's window goes
// at once; inside one it goes once the handler has returned, and is never shown again or made
// active meanwhile. A root hidden or left without a window is off screen, and a later show brings
// it up. The opener's window keeps the loop running.
enum class Ender { RootAppearListener, ChildAppearListener, RootScaleHandler, RootRectHandler, OpenerLeaveHandler };
enum class ShowFrom { Directly, ATimer, APostedEvent, ANativeEvent };
enum class End { Close, Hide, TakeTheWindow };

struct ShowTimer : xKernel::xTimerHandler {
  void onTimer(xKernel::xThreadTimer*, int) { fire(); }
  std::function<void()> fire;
};

struct EndedWhileShownCase {
  const char* name;
  int flags;
  Ender ender;
  End end;
  ShowFrom from;
};

class EndedWhileShownTest : public OnScreenTest, public ::testing::WithParamInterface<EndedWhileShownCase> {};

TEST_P(EndedWhileShownTest, TheShowStops) {
  const EndedWhileShownCase& row = GetParam();
  // Making a window gives its tree the monitor's scale: a scale change.
  testing_support::addTestMonitor(manager_, "M1", 1.0f);
  RecordingView* opener = makeRoot("opener", {300, 0, 400, 100});
  RecordingView* button = addChild(opener, "button", {0, 0, 50, 50});
  button->m_bMouseAcceptable = button->m_bMouseTrackable = true;
  opener->show(xShowActivate);
  root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
  run();
  xWindowObject* const openerWindow = opener->getHostWindow();
  loop_.backend().pushMouseMove(openerWindow->getHandle(), {10, 10});
  run();
  journal().clear();
  auto end = [this, &row]() {
    switch (row.end) {
      case End::Close: root->close(); break;
      case End::Hide: root->hide(); break;
      case End::TakeTheWindow: root->getHostWindow()->release(); break;
    }
  };
  SignalRecorder signals;
  signals.listen(root->m_signalAppearChanged, "root appear");
  signals.listen(child->m_signalAppearChanged, "child appear");
  bool ended = false;
  signals.onEmit = [&]() {
    const std::string told = row.ender == Ender::RootAppearListener ? "root appear 1" : "child appear 1";
    if (!ended && (row.ender == Ender::RootAppearListener || row.ender == Ender::ChildAppearListener) &&
        signals.lines.back() == told) {
      ended = true;
      end();
    }
  };
  if (row.ender == Ender::RootScaleHandler) root->onceScaleChanged = end;
  if (row.ender == Ender::RootRectHandler) root->onceRectChanged = end;
  // Right after the show and once the loop has run: only the opener's window is visible, and the
  // active window is still the opener's.
  auto expectOnlyTheOpener = [&](const char* when) {
    for (xPlatform::HeadlessWindow* window : loop_.backend().windows()) {
      EXPECT_EQ(window->isVisible(), window == fake(opener)) << when;
    }
    EXPECT_EQ(manager_.activeWindow(), openerWindow) << when;
  };
  bool shown = true;
  auto showRoot = [&]() {
    shown = root->show(row.flags);
    expectOnlyTheOpener("after the show");
  };
  button->onAny = [&](xViewEvent& event) {
    if (event.type == xEventMouseDown) showRoot();
    if (event.type == xEventMouseLeave && row.ender == Ender::OpenerLeaveHandler) end();
  };
  ShowTimer timerHandler;
  xKernel::xThreadTimer timer;
  SignalRecorder posted;
  switch (row.from) {
    case ShowFrom::Directly: showRoot(); break;
    case ShowFrom::ATimer:
      timerHandler.fire = showRoot;
      timer.startSingleShot(10, &timerHandler, &ShowTimer::onTimer);
      loop_.advanceAndWake(10);
      break;
    case ShowFrom::APostedEvent:
      posted.listen(manager_.m_signalDeferred1, "posted");
      posted.onEmit = showRoot;
      manager_.postUserSignal(0, nullptr);
      break;
    case ShowFrom::ANativeEvent: loop_.backend().pushMouseDown(openerWindow->getHandle(), {10, 10}); break;
  }
  run();
  EXPECT_FALSE(shown);
  // Told it appears only when it was still whole then (a view is told children first), and never
  // after its end.
  const bool toldFirst = row.ender == Ender::RootAppearListener || row.ender == Ender::ChildAppearListener ||
                         row.ender == Ender::OpenerLeaveHandler;
  const std::vector<std::string> rootLines = [&]() {
    std::vector<std::string> lines;
    std::copy_if(signals.lines.begin(), signals.lines.end(), std::back_inserter(lines),
                 [](const std::string& line) { return line.starts_with("root"); });
    return lines;
  }();
  const bool rootToldFirst = row.ender == Ender::RootAppearListener || row.ender == Ender::OpenerLeaveHandler;
  EXPECT_EQ(signals.lines.empty(), !toldFirst) << ::testing::PrintToString(signals.lines);
  EXPECT_EQ(!rootLines.empty() && rootLines.front() == "root appear 1", rootToldFirst)
      << ::testing::PrintToString(signals.lines);
  EXPECT_EQ(std::count(rootLines.begin(), rootLines.end(), "root appear 1"), rootToldFirst ? 1 : 0);
  expectOnlyTheOpener("after the loop ran");
  if (row.end == End::Close) {
    EXPECT_EQ(journalOf("deleted"), (std::vector<std::string>{"root:deleted", "child:deleted"}));
    EXPECT_EQ(manager_.windowCount(), 1u);
    return;
  }
  EXPECT_FALSE(root->isAppeared());
  EXPECT_FALSE(child->isAppeared());
  EXPECT_EQ(manager_.windowCount(), row.end == End::Hide ? 2u : 1u);
  EXPECT_TRUE(root->show(xShowActivate));
  run();
  EXPECT_TRUE(child->isAppeared());
  ASSERT_NE(fake(root), nullptr);
  EXPECT_TRUE(fake(root)->isVisible());
  EXPECT_EQ(manager_.activeWindow(), root->getHostWindow());
}

INSTANTIATE_TEST_SUITE_P(
    OnScreen, EndedWhileShownTest,
    ::testing::Values(
        EndedWhileShownCase{"RootListensShowNoActivate", 0, Ender::RootAppearListener, End::Close, ShowFrom::Directly},
        EndedWhileShownCase{"RootListensShowActivate", xShowActivate, Ender::RootAppearListener, End::Close,
                            ShowFrom::Directly},
        EndedWhileShownCase{"RootListensShowToTopActivate", xShowToTop | xShowActivate, Ender::RootAppearListener,
                            End::Close, ShowFrom::Directly},
        EndedWhileShownCase{"ChildListensShowNoActivate", 0, Ender::ChildAppearListener, End::Close,
                            ShowFrom::Directly},
        EndedWhileShownCase{"ChildListensShowActivate", xShowActivate, Ender::ChildAppearListener, End::Close,
                            ShowFrom::Directly},
        EndedWhileShownCase{"FromATimerShowNoActivate", 0, Ender::RootAppearListener, End::Close, ShowFrom::ATimer},
        EndedWhileShownCase{"FromATimerShowActivate", xShowActivate, Ender::RootAppearListener, End::Close,
                            ShowFrom::ATimer},
        EndedWhileShownCase{"FromAPostedEventShowNoActivate", 0, Ender::RootAppearListener, End::Close,
                            ShowFrom::APostedEvent},
        EndedWhileShownCase{"FromAPostedEventShowActivate", xShowActivate, Ender::RootAppearListener, End::Close,
                            ShowFrom::APostedEvent},
        EndedWhileShownCase{"InANativeEventShowNoActivate", 0, Ender::RootAppearListener, End::Close,
                            ShowFrom::ANativeEvent},
        EndedWhileShownCase{"InANativeEventShowActivate", xShowActivate, Ender::RootAppearListener, End::Close,
                            ShowFrom::ANativeEvent},
        EndedWhileShownCase{"InANativeEventShowToTopActivate", xShowToTop | xShowActivate, Ender::RootAppearListener,
                            End::Close, ShowFrom::ANativeEvent},
        EndedWhileShownCase{"OpenerLosesTheMouseShowActivate", xShowActivate, Ender::OpenerLeaveHandler, End::Close,
                            ShowFrom::Directly},
        EndedWhileShownCase{"OpenerLosesTheMouseShowToTopActivate", xShowToTop | xShowActivate,
                            Ender::OpenerLeaveHandler, End::Close, ShowFrom::Directly},
        EndedWhileShownCase{"ScaleHandlerClosesShowActivate", xShowActivate, Ender::RootScaleHandler, End::Close,
                            ShowFrom::Directly},
        EndedWhileShownCase{"ScaleHandlerClosesInANativeEvent", xShowActivate, Ender::RootScaleHandler, End::Close,
                            ShowFrom::ANativeEvent},
        EndedWhileShownCase{"ScaleHandlerTakesTheWindow", xShowActivate, Ender::RootScaleHandler,
                            End::TakeTheWindow, ShowFrom::Directly},
        EndedWhileShownCase{"RectHandlerClosesShowActivate", xShowActivate, Ender::RootRectHandler, End::Close,
                            ShowFrom::Directly},
        EndedWhileShownCase{"RectHandlerTakesTheWindow", xShowActivate, Ender::RootRectHandler, End::TakeTheWindow,
                            ShowFrom::Directly},
        EndedWhileShownCase{"ScaleHandlerHidesShowToTopActivate", xShowToTop | xShowActivate, Ender::RootScaleHandler,
                            End::Hide, ShowFrom::Directly},
        EndedWhileShownCase{"RectHandlerHidesShowToTopActivate", xShowToTop | xShowActivate, Ender::RootRectHandler,
                            End::Hide, ShowFrom::Directly},
        EndedWhileShownCase{"RootListensHidesShowToTopActivate", xShowToTop | xShowActivate,
                            Ender::RootAppearListener, End::Hide, ShowFrom::Directly},
        EndedWhileShownCase{"ChildListensHidesShowActivate", xShowActivate, Ender::ChildAppearListener, End::Hide,
                            ShowFrom::Directly},
        EndedWhileShownCase{"OpenerLosesTheMouseHidesShowActivate", xShowActivate, Ender::OpenerLeaveHandler,
                            End::Hide, ShowFrom::Directly},
        EndedWhileShownCase{"RootListensTakesTheWindowShowActivate", xShowActivate, Ender::RootAppearListener,
                            End::TakeTheWindow, ShowFrom::Directly},
        EndedWhileShownCase{"InANativeEventTakesTheWindow", xShowActivate, Ender::RootAppearListener,
                            End::TakeTheWindow, ShowFrom::ANativeEvent}),
    [](const ::testing::TestParamInfo<EndedWhileShownCase>& info) { return std::string(info.param.name); });

// A root already on screen, brought to the top and activated again: it takes the activation from
// the opener, whose hovered button hears the mouse leave, and that handler closes the root, hides
// it or takes its window. The show stops there as a first show does: `show` returns false, the root's window is
// neither shown nor made active (the opener's stays active), and the root is off screen; hidden or
// left without a window, a later show brings it up.
struct ShownAgainCase {
  const char* name;
  int flags;
  End end;
};

class EndedWhileShownAgainTest : public OnScreenTest, public ::testing::WithParamInterface<ShownAgainCase> {};

TEST_P(EndedWhileShownAgainTest, TheShowStops) {
  const ShownAgainCase& row = GetParam();
  root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
  root->show(0);
  RecordingView* opener = makeRoot("opener", {300, 0, 400, 100});
  RecordingView* button = addChild(opener, "button", {0, 0, 50, 50});
  button->m_bMouseAcceptable = button->m_bMouseTrackable = true;
  opener->show(xShowActivate);
  run();
  xWindowObject* const openerWindow = opener->getHostWindow();
  loop_.backend().pushMouseMove(openerWindow->getHandle(), {10, 10});
  run();
  ASSERT_TRUE(root->isAppeared());
  ASSERT_EQ(manager_.activeWindow(), openerWindow);
  journal().clear();
  bool ended = false;
  button->onAny = [&](xViewEvent& event) {
    if (ended || event.type != xEventMouseLeave) return;
    ended = true;
    switch (row.end) {
      case End::Close: root->close(); break;
      case End::Hide: root->hide(); break;
      case End::TakeTheWindow: root->getHostWindow()->release(); break;
    }
  };
  auto expectOnlyTheOpener = [&](const char* when) {
    for (xPlatform::HeadlessWindow* window : loop_.backend().windows()) {
      EXPECT_EQ(window->isVisible(), window == fake(opener)) << when;
    }
    EXPECT_EQ(manager_.activeWindow(), openerWindow) << when;
    EXPECT_EQ(loop_.backend().foregroundWindow(), openerWindow->getHandle()) << when;
  };
  EXPECT_FALSE(root->show(row.flags));
  EXPECT_TRUE(ended);
  EXPECT_FALSE(root->isAppeared());
  EXPECT_FALSE(child->isAppeared());
  expectOnlyTheOpener("after the show");
  run();
  expectOnlyTheOpener("after the loop ran");
  EXPECT_TRUE(journalOf("paintBg").empty()) << ::testing::PrintToString(journalOf("paintBg"));
  if (row.end == End::Close) {
    EXPECT_EQ(journalOf("deleted"), (std::vector<std::string>{"root:deleted", "child:deleted"}));
    EXPECT_EQ(manager_.windowCount(), 1u);
    return;
  }
  EXPECT_EQ(manager_.windowCount(), row.end == End::Hide ? 2u : 1u);
  EXPECT_TRUE(root->show(xShowToTop | xShowActivate));
  run();
  EXPECT_TRUE(child->isAppeared());
  ASSERT_NE(fake(root), nullptr);
  EXPECT_TRUE(fake(root)->isVisible());
  EXPECT_EQ(manager_.activeWindow(), root->getHostWindow());
}

INSTANTIATE_TEST_SUITE_P(
    OnScreen, EndedWhileShownAgainTest,
    ::testing::Values(ShownAgainCase{"ToTopActivateCloses", xShowToTop | xShowActivate, End::Close},
                      ShownAgainCase{"ToTopActivateHides", xShowToTop | xShowActivate, End::Hide},
                      ShownAgainCase{"ToTopActivateTakesTheWindow", xShowToTop | xShowActivate, End::TakeTheWindow},
                      ShownAgainCase{"ToTopActivateRestoreHides", xShowToTop | xShowActivate | xShowRestore,
                                     End::Hide}),
    [](const ::testing::TestParamInfo<ShownAgainCase>& info) { return std::string(info.param.name); });

// A listener told that a view appears or disappears may hide, close or show another view of the
// subtree meanwhile (the root's appear listener may take its window and show it again): each
// view's listeners still hear appear and disappear in turn, starting with appear, and what they
// heard last is whether it is on screen; a view never told it appears is not told it disappears.
// The show or hide that such a listener makes stands. Shown again afterwards, every view left is
// told it appears once.
enum class Turn { HideRoot, HideAndShowRoot, CloseB, HideB, ShowRoot, TakeTheWindowAndShowRoot };

struct AppearTurnCase {
  const char* name;
  bool hiding;         // the root is hidden (else shown) while the listener acts
  const char* told;    // the line on which the listener acts
  Turn turn;
  bool result;         // what that show or hide returns
};

class AppearTurnTest : public OnScreenTest, public ::testing::WithParamInterface<AppearTurnCase> {};

TEST_P(AppearTurnTest, ListenersHearEachViewInTurn) {
  const AppearTurnCase& row = GetParam();
  RecordingView* opener = makeRoot("opener", {300, 0, 400, 100});
  opener->show(0);
  root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* a = addChild(root, "a", {0, 0, 50, 50});
  RecordingView* b = addChild(root, "b", {50, 0, 100, 50});
  if (row.hiding) root->show(xShowActivate);
  run();
  SignalRecorder signals;
  signals.listen(a->m_signalAppearChanged, "a");
  signals.listen(b->m_signalAppearChanged, "b");
  signals.listen(root->m_signalAppearChanged, "root");
  bool acted = false;
  signals.onEmit = [&]() {
    if (acted || signals.lines.back() != row.told) return;
    acted = true;
    switch (row.turn) {
      case Turn::HideRoot: root->hide(); break;
      case Turn::HideAndShowRoot: root->hide(); root->show(0); break;
      case Turn::CloseB: b->close(); b = nullptr; break;
      case Turn::HideB: b->hide(); break;
      case Turn::ShowRoot: root->show(0); break;
      case Turn::TakeTheWindowAndShowRoot: root->getHostWindow()->release(); root->show(xShowActivate); break;
    }
  };
  EXPECT_EQ(row.hiding ? root->hide() : root->show(xShowActivate), row.result);
  run();
  EXPECT_TRUE(acted);
  // Each listener's lines alternate, from the state the view had when it began to listen; the
  // last says whether the view is on screen.
  auto expectInTurn = [&](const std::string& name, const xView* view) {
    const char before = row.hiding ? '1' : '0';
    std::string heard(1, before);
    for (const std::string& line : signals.lines) {
      if (line.starts_with(name + " ")) heard += line.back();
    }
    std::string alternating;
    for (std::size_t i = 0; i < heard.size(); ++i) alternating += (i % 2 == 0) == (before == '1') ? '1' : '0';
    EXPECT_EQ(heard, alternating) << name << ": " << ::testing::PrintToString(signals.lines);
    EXPECT_EQ(heard.back() == '1', view != nullptr && view->isAppeared()) << name;
  };
  auto expectAllInTurn = [&]() {
    expectInTurn("a", a);
    expectInTurn("b", b);
    expectInTurn("root", root);
    EXPECT_EQ(root->isAppeared(), root->isVisible());
  };
  expectAllInTurn();
  if (root->isAppeared()) {
    ASSERT_NE(fake(root), nullptr);
    EXPECT_TRUE(fake(root)->isVisible());
  }
  signals.onEmit = nullptr;
  EXPECT_TRUE(root->show(xShowActivate));
  if (b != nullptr) {
    EXPECT_TRUE(b->show(0));
  }
  run();
  expectAllInTurn();
  EXPECT_TRUE(root->isAppeared());
  EXPECT_EQ(manager_.activeWindow(), root->getHostWindow());
}

INSTANTIATE_TEST_SUITE_P(
    OnScreen, AppearTurnTest,
    ::testing::Values(AppearTurnCase{"ChildTellingHidesTheRoot", false, "a 1", Turn::HideRoot, false},
                      AppearTurnCase{"ChildTellingHidesAndShowsTheRoot", false, "a 1", Turn::HideAndShowRoot, true},
                      AppearTurnCase{"ChildTellingClosesASibling", false, "a 1", Turn::CloseB, true},
                      AppearTurnCase{"ChildTellingHidesASibling", false, "a 1", Turn::HideB, true},
                      AppearTurnCase{"ChildToldItDisappearsShowsTheRoot", true, "a 0", Turn::ShowRoot, false},
                      AppearTurnCase{"RootTellingTakesTheWindowAndShowsAgain", false, "root 1",
                                     Turn::TakeTheWindowAndShowRoot, true}),
    [](const ::testing::TestParamInfo<AppearTurnCase>& info) { return std::string(info.param.name); });

// A listener told that a view disappears hides it itself, the other way (gone instead of
// invisible, or the reverse): that hide stands.
struct Rehider : xKernel::xSlotHandler {
  int onAppear(xSignal*, int appeared, void*, int, void*) {
    if (appeared == 0 && view != nullptr) std::exchange(view, nullptr)->hide(gone);
    return 0;
  }
  xView* view = nullptr;
  bool gone = false;
};

TEST_F(OnScreenTest, AHideMadeByADisappearListenerStands) {
  showRoot();
  for (const bool listenerGone : {true, false}) {
    SCOPED_TRACE(listenerGone ? "the listener hides it gone" : "the listener hides it invisible");
    RecordingView* child = addChild(root, listenerGone ? "gone" : "invisible", {0, 0, 50, 50});
    run();
    Rehider rehider;
    rehider.view = child;
    rehider.gone = listenerGone;
    child->m_signalAppearChanged.connect(&rehider, &Rehider::onAppear);
    EXPECT_TRUE(child->hide(!listenerGone));
    EXPECT_EQ(child->m_visibility, listenerGone ? xGone : xInvisible);
    EXPECT_FALSE(child->isAppeared());
    run();
  }
}

// A root's appear listener adds the root to a group (which takes its window): the root is on
// screen there, with its children, when the group is; else it is not (nor is the show's result).
struct Adopter : xKernel::xSlotHandler {
  int onAppear(xSignal*, int appeared, void*, int, void*) {
    if (appeared != 0 && child != nullptr) group->addChildView(std::exchange(child, nullptr));
    return 0;
  }
  xView* group = nullptr;
  xView* child = nullptr;
};

enum class Adopting { AGroupOnScreen, AHiddenGroup, AGroupOfARootNeverShown };

TEST_F(OnScreenTest, ARootAGroupAdoptsAsItAppearsIsOnScreenWithThatGroup) {
  for (const Adopting where : {Adopting::AGroupOnScreen, Adopting::AHiddenGroup, Adopting::AGroupOfARootNeverShown}) {
    const bool onScreen = where == Adopting::AGroupOnScreen;
    SCOPED_TRACE(static_cast<int>(where));
    const std::string name = std::to_string(static_cast<int>(where));
    RecordingView* host = makeRoot("host" + name, {0, 0, 200, 100});
    if (where != Adopting::AGroupOfARootNeverShown) host->show(xShowActivate);
    RecordingView* group = addChild(host, "group" + name, {0, 0, 100, 100});
    if (where == Adopting::AHiddenGroup) group->hide();
    run();
    RecordingView* adopted = makeRoot("adopted" + name, {0, 0, 50, 50});
    roots_.erase(std::find(roots_.begin(), roots_.end(), adopted));  // its new parent owns it
    RecordingView* inner = addChild(adopted, "inner" + name, {0, 0, 20, 20});
    Adopter adopter;
    adopter.group = group;
    adopter.child = adopted;
    adopted->m_signalAppearChanged.connect(&adopter, &Adopter::onAppear);
    EXPECT_EQ(adopted->show(xShowActivate), onScreen);
    ASSERT_EQ(adopted->m_pParent, group);
    EXPECT_EQ(adopted->getHostWindow(), host->getHostWindow());
    EXPECT_EQ(adopted->isAppeared(), onScreen);
    EXPECT_EQ(inner->isAppeared(), onScreen);
    run();
  }
}

// A handler that making the window runs takes it and shows the hidden root again: that show stands.
enum class MakingHandler { Rect, Scale };

TEST_F(OnScreenTest, AHiddenRootShownAgainByAHandlerThatMakingItsWindowRunsStaysShown) {
  testing_support::addTestMonitor(manager_, "M1", 1.0f);
  for (const MakingHandler which : {MakingHandler::Rect, MakingHandler::Scale}) {
    SCOPED_TRACE(which == MakingHandler::Rect ? "rectangle handler" : "scale handler");
    RecordingView* shown = makeRoot(which == MakingHandler::Rect ? "rect" : "scale", {0, 0, 50, 50});
    shown->hide();
    bool again = false;
    auto showAgain = [&]() {
      shown->getHostWindow()->release();
      again = shown->show(xShowActivate);
    };
    if (which == MakingHandler::Rect) {
      shown->onceRectChanged = showAgain;
    } else {
      shown->onceScaleChanged = showAgain;
    }
    shown->show(xShowActivate);
    EXPECT_TRUE(again);
    EXPECT_TRUE(shown->isAppeared());
    EXPECT_TRUE(shown->isVisible());
    run();
    EXPECT_TRUE(shown->hide());
    run();
  }
}

// A show whose window cannot be made leaves a hidden root hidden.
TEST_F(OnScreenTest, AShowWithoutAWindowLeavesAHiddenRootHidden) {
  root = makeRoot("root", {0, 0, 50, 50});
  root->hide();
  loop_.backend().setCreateFails(true);
  EXPECT_FALSE(root->show(xShowActivate));
  EXPECT_FALSE(root->isVisible());
  loop_.backend().setCreateFails(false);
  EXPECT_TRUE(root->show(xShowActivate));
  EXPECT_TRUE(root->isAppeared());
}

// Making a window gives its tree the monitor's scale, a walk of the tree's scale handlers. A
// first handler of that walk takes the window and shows the root again (that show succeeds); a
// later one ends the root: it takes that second window, closes the root or hides it. The first
// show fails, and the root and its children are off screen, their listeners told last that they
// disappeared; a later show brings them up and paints them.
enum class LaterHandler { TakesTheWindow, ClosesTheRoot, HidesTheRoot };

TEST_F(OnScreenTest, ARootShownAgainWhileItsWindowIsMadeThenEndedIsOffScreen) {
  testing_support::addTestMonitor(manager_, "M1", 1.0f);
  for (const LaterHandler later : {LaterHandler::TakesTheWindow, LaterHandler::ClosesTheRoot,
                                   LaterHandler::HidesTheRoot}) {
    SCOPED_TRACE(static_cast<int>(later));
    const std::string name = std::to_string(static_cast<int>(later));
    RecordingView* shown = makeRoot("shown" + name, {0, 0, 50, 50});
    RecordingView* a = addChild(shown, "a" + name, {0, 0, 10, 10});
    RecordingView* b = addChild(shown, "b" + name, {10, 0, 20, 10});
    SignalRecorder signals;
    signals.listen(shown->m_signalAppearChanged, "shown");
    signals.listen(a->m_signalAppearChanged, "a");
    signals.listen(b->m_signalAppearChanged, "b");
    bool again = false;
    a->onceScaleChanged = [&]() {
      shown->getHostWindow()->release();
      again = shown->show(xShowActivate);
      b->onceScaleChanged = [&]() {
        switch (later) {
          case LaterHandler::TakesTheWindow: shown->getHostWindow()->release(); break;
          case LaterHandler::ClosesTheRoot: shown->close(); break;
          case LaterHandler::HidesTheRoot: shown->hide(); break;
        }
      };
    };
    EXPECT_FALSE(shown->show(xShowActivate));
    EXPECT_TRUE(again);
    auto lastHeard = [&](const std::string& view) {
      std::string last;
      for (const std::string& line : signals.lines) {
        if (line.starts_with(view + " ")) last = line;
      }
      return last;
    };
    for (const auto& [view, id] : {std::pair<xView*, const char*>{shown, "shown"}, {a, "a"}, {b, "b"}}) {
      EXPECT_FALSE(view->isAppeared()) << id;
      EXPECT_EQ(lastHeard(id), std::string(id) + " 0") << ::testing::PrintToString(signals.lines);
    }
    if (later == LaterHandler::TakesTheWindow) {
      EXPECT_EQ(shown->getHostWindow(), nullptr);
    }
    run();
    if (later == LaterHandler::ClosesTheRoot) {
      roots_.erase(std::find(roots_.begin(), roots_.end(), shown));  // deleted by the loop
      continue;
    }
    journal().clear();
    EXPECT_TRUE(shown->show(xShowActivate));
    EXPECT_TRUE(a->isAppeared());
    run();
    EXPECT_EQ(journalOf("paintBg").size(), 3u) << ::testing::PrintToString(journalOf("paintBg"));
    shown->hide();
    run();
  }
}

// A handler that making the root's window runs (its scale handler, as the window lands on a
// monitor) takes the window and shows the root again in a new one, or adds the root to a group:
// that stands, also for a root hidden before, and the first show returns whether the root is on
// screen then, in its own window or in a group on screen. That holds wherever the new window is
// allocated: at the first window's address too, it is another window.
enum class MakingHandlerDoes { ShowsAgain, AddsToAGroupOnScreen, AddsToAHiddenGroup, AddsToAGroupThenHidesIt };

struct MakingHandlerCase {
  MakingHandlerDoes does;
  bool hiddenBefore;
  bool onScreen;
};

TEST_F(OnScreenTest, AShowWhoseMakingHandlerShowsOrAddsTheRootReturnsWhetherItIsOnScreen) {
  testing_support::addTestMonitor(manager_, "M1", 1.0f);
  showRoot();
  const MakingHandlerCase rows[] = {
      {MakingHandlerDoes::ShowsAgain, false, true},
      {MakingHandlerDoes::ShowsAgain, true, true},
      {MakingHandlerDoes::AddsToAGroupOnScreen, false, true},
      {MakingHandlerDoes::AddsToAGroupOnScreen, true, true},
      {MakingHandlerDoes::AddsToAHiddenGroup, false, false},
      {MakingHandlerDoes::AddsToAHiddenGroup, true, false},
      {MakingHandlerDoes::AddsToAGroupThenHidesIt, false, false},
      {MakingHandlerDoes::AddsToAGroupThenHidesIt, true, false},
  };
  int index = 0;
  for (const MakingHandlerCase& row : rows) {
    const std::string name = std::to_string(index++);
    SCOPED_TRACE("row " + name);
    RecordingView* group = addChild(root, "group" + name, {0, 0, 100, 100});
    if (row.does == MakingHandlerDoes::AddsToAHiddenGroup) group->hide();
    run();
    RecordingView* shown = makeRoot("shown" + name, {0, 0, 50, 50});
    if (row.does != MakingHandlerDoes::ShowsAgain) {
      roots_.erase(std::find(roots_.begin(), roots_.end(), shown));  // its new parent owns it
    }
    RecordingView* inner = addChild(shown, "inner" + name, {0, 0, 20, 20});
    if (row.hiddenBefore) shown->hide();
    bool again = false;
    shown->onceScaleChanged = [&]() {
      if (row.does == MakingHandlerDoes::ShowsAgain) {
        shown->getHostWindow()->release();
        again = shown->show(xShowActivate);
      } else {
        group->addChildView(shown);
        if (row.does == MakingHandlerDoes::AddsToAGroupThenHidesIt) group->hide();
      }
    };
    EXPECT_EQ(shown->show(xShowActivate), row.onScreen);
    EXPECT_EQ(again, row.does == MakingHandlerDoes::ShowsAgain);
    EXPECT_EQ(shown->isAppeared(), row.onScreen);
    EXPECT_EQ(inner->isAppeared(), row.onScreen);
    EXPECT_TRUE(shown->isVisible());
    if (row.does == MakingHandlerDoes::ShowsAgain) {
      run();
      ASSERT_NE(fake(shown), nullptr);
      EXPECT_TRUE(fake(shown)->isVisible());
      shown->hide();
    } else {
      EXPECT_EQ(shown->m_pParent, group);
      EXPECT_EQ(shown->getHostWindow(), root->getHostWindow());
      // The show asked of it and its adoption stand: it comes with its group.
      group->show();
      EXPECT_TRUE(shown->isAppeared());
      EXPECT_TRUE(inner->isAppeared());
    }
    run();
  }
}

// Such a handler takes the window of the root of a group on screen and adds the root being shown
// to that group: it is as the group is, but no window holds it, so the first show returns false.
TEST_F(OnScreenTest, AShowWhoseMakingHandlerAddsTheRootToAGroupWithoutAWindowReturnsFalse) {
  testing_support::addTestMonitor(manager_, "M1", 1.0f);
  showRoot();
  RecordingView* group = addChild(root, "group", {0, 0, 100, 100});
  run();
  RecordingView* shown = makeRoot("shown", {0, 0, 50, 50});
  roots_.erase(std::find(roots_.begin(), roots_.end(), shown));  // its new parent owns it
  shown->onceScaleChanged = [&]() {
    root->getHostWindow()->release();
    EXPECT_TRUE(group->addChildView(shown));
  };
  EXPECT_FALSE(shown->show(xShowActivate));
  EXPECT_EQ(shown->m_pParent, group);
  EXPECT_EQ(shown->isAppeared(), group->isAppeared());
  run();
}

// A handler that attaching a window runs takes that window and shows the root again, in a new
// window: the attach answers false, as its window is gone, also when the new window was made at
// the freed one's address (ctest runs this once more with freed memory reused at once).
TEST_F(OnScreenTest, AnAttachWhoseWindowWasTakenAndMadeAgainAnswersFalse) {
  testing_support::addTestMonitor(manager_, "M1", 1.0f);
  RecordingView* shown = makeRoot("shown", {0, 0, 50, 50});
  auto window = std::make_unique<xWindowObject>(&manager_, shown);
  ASSERT_TRUE(window->createNativeWindow(0));
  bool again = false;
  shown->onceScaleChanged = [&]() {
    shown->getHostWindow()->release();
    again = shown->show(xShowActivate);
  };
  EXPECT_FALSE(manager_.attachWindow(shown, window.release(), 20, nullptr));
  EXPECT_TRUE(again);
  EXPECT_TRUE(shown->isAppeared());
  ASSERT_NE(shown->getHostWindow(), nullptr);
  run();
}

// Another root's window offered to a root without one is refused and stays that root's: taken, it
// would be freed with the second root while the first still used it.
TEST_F(OnScreenTest, AnAttachOfAnotherRootsWindowIsRefused) {
  makeRoot("other", {300, 0, 350, 50})->show(0);  // keeps the loop running
  showRoot();
  xWindowObject* const first = root->getHostWindow();
  RecordingView* second = makeRoot("second", {0, 200, 100, 300});
  EXPECT_FALSE(manager_.attachWindow(second, first, 20, nullptr));
  EXPECT_EQ(root->getHostWindow(), first);
  EXPECT_EQ(first->m_pRootView, root);
  EXPECT_EQ(second->getHostWindow(), nullptr);
  second->close();
  roots_.erase(std::find(roots_.begin(), roots_.end(), second));  // deleted by the loop
  run();
  root->hide();  // uses its window
  run();
  EXPECT_EQ(root->getHostWindow(), first);
}

// A root that has a window refuses another: attachWindow answers false and destroys the new one,
// and the root keeps its first window, the only one the manager holds for it, which goes with the
// root. Attached again, its own window is refused and kept.
TEST_F(OnScreenTest, AnAttachToARootThatHasAWindowIsRefused) {
  // Another window keeps the loop running once the root is closed.
  makeRoot("other", {300, 0, 350, 50})->show(0);
  for (const bool sameWindow : {false, true}) {
    SCOPED_TRACE(sameWindow ? "its own window" : "a second window");
    showRoot();
    xWindowObject* const first = root->getHostWindow();
    const std::uintptr_t firstHandle = first->getHandle();
    xWindowObject* offered = first;
    std::uintptr_t offeredHandle = firstHandle;
    if (!sameWindow) {
      auto second = std::make_unique<xWindowObject>(&manager_, root);
      ASSERT_TRUE(second->createNativeWindow(0));
      offeredHandle = second->getHandle();
      offered = second.release();
    }
    EXPECT_FALSE(manager_.attachWindow(root, offered, 20, nullptr));
    EXPECT_EQ(root->getHostWindow(), first);
    EXPECT_EQ(manager_.findWindow(firstHandle), first);
    EXPECT_EQ(manager_.windowCount(), 2u);
    if (!sameWindow) {
      EXPECT_EQ(loop_.backend().window(offeredHandle), nullptr);
    }
    run();
    ASSERT_NE(fake(root), nullptr);
    EXPECT_TRUE(fake(root)->isVisible());
    root->close();
    roots_.erase(std::find(roots_.begin(), roots_.end(), root));  // deleted by the loop
    run();
    EXPECT_EQ(manager_.windowCount(), 1u);
    EXPECT_EQ(manager_.findWindow(firstHandle), nullptr);
  }
}

// A group refuses a view that is closed or being deleted, as it refuses one into its own tree
// (the add returns false), also when the view's own disappear listener adds it as it is closed or
// deleted: it is off screen, its listeners heard last that it disappeared, nothing of it is
// painted, and it is deleted as it was to be.
enum class Adding { AfterItsClose, AsItIsClosed, AsItIsDeleted };

TEST_F(OnScreenTest, AGroupRefusesAViewClosedOrBeingDeleted) {
  showRoot();
  RecordingView* group = addChild(root, "group", {0, 0, 100, 100});
  run();
  for (const Adding when : {Adding::AfterItsClose, Adding::AsItIsClosed, Adding::AsItIsDeleted}) {
    SCOPED_TRACE(static_cast<int>(when));
    const std::string name = std::to_string(static_cast<int>(when));
    RecordingView* other = makeRoot("other" + name, {0, 0, 50, 50});
    roots_.erase(std::find(roots_.begin(), roots_.end(), other));  // its close or delete ends it
    RecordingView* inner = addChild(other, "inner" + name, {0, 0, 20, 20});
    other->show(xShowActivate);
    run();
    journal().clear();
    SignalRecorder signals;
    signals.listen(inner->m_signalAppearChanged, "inner");
    signals.listen(other->m_signalAppearChanged, "other");
    std::optional<bool> added;
    if (when != Adding::AfterItsClose) {
      signals.onEmit = [&]() {
        if (!added && signals.lines.back() == "other 0") added = group->addChildView(other);
      };
    }
    const xViewWatch watch(other);
    switch (when) {
      case Adding::AfterItsClose:
        other->close();
        added = group->addChildView(other);
        break;
      case Adding::AsItIsClosed: other->close(); break;
      case Adding::AsItIsDeleted: delete other; break;
    }
    EXPECT_EQ(added, std::optional<bool>(false));
    EXPECT_EQ(group->m_nChildCount, 0);
    EXPECT_EQ(signals.lines, (std::vector<std::string>{"inner 0", "other 0"}));
    if (watch.alive()) {
      EXPECT_FALSE(other->isAppeared());
      EXPECT_EQ(other->m_pParent, nullptr);
    }
    run();
    EXPECT_FALSE(watch.alive());
    for (const std::string& line : journalOf("paintBg")) {
      EXPECT_FALSE(line.starts_with("other") || line.starts_with("inner")) << line;
    }
  }
}

// A group on screen announces each child it loads as soon as the child is made; a listener told
// that one appears may delete that child, the group being loaded or the root. The load goes on
// with what is left: it ends with the group, reading nothing more into it, whether an element or
// a layout file fills it, and whichever child was told.
enum class Load { Element, LayoutFile };

struct LoadDeletionCase {
  const char* name;
  Load load;
  int at;  // the appearing child whose listener deletes: 1 first, 2 second
  Victim victim;
  std::vector<std::string> deleted;
};

class DeletionWhileLoadingTest : public OnScreenTest, public ::testing::WithParamInterface<LoadDeletionCase> {
 protected:
  // Told when an "AnnouncedView" of the layout appears or disappears.
  static SignalRecorder*& recorder() {
    static SignalRecorder* current = nullptr;
    return current;
  }
};

TEST_P(DeletionWhileLoadingTest, TheLoadStopsWhenTheGroupWent) {
  const LoadDeletionCase& row = GetParam();
  static constexpr const char* kLayout = "layouts/two_children.xml";
  platform::resources::useTable(windowsTestResources());
  registerViewClass("AnnouncedView", []() -> xView* {
    auto* view = new RecordingView();
    if (recorder() != nullptr) recorder()->listen(view->m_signalAppearChanged, "appear");
    return view;
  });
  showRoot();
  RecordingView* group = addChild(root, "group", {10, 10, 60, 50});
  run();
  journal().clear();
  SignalRecorder signals;
  recorder() = &signals;
  int appeared = 0;
  signals.onEmit = [&]() {
    if (signals.lines.back() != "appear 1" || ++appeared != row.at) return;
    xView* victim = row.victim == Victim::TheViewTold ? group->findViewById(row.at == 1 ? "first" : "second")
                    : row.victim == Victim::ItsParent ? static_cast<xView*>(group)
                                                      : static_cast<xView*>(root);
    delete victim;
  };
  if (row.load == Load::Element) {
    pugi::xml_document document;
    const platform::resources::Entry* layout = manager_.loadNamedResource(kLayout);
    ASSERT_NE(layout, nullptr);
    ASSERT_TRUE(document.load_buffer(layout->data, layout->size));
    group->loadFromXml(document.document_element());
  } else {
    // True only when the group is left.
    EXPECT_EQ(group->loadLayout(kLayout), row.victim == Victim::TheViewTold);
  }
  recorder() = nullptr;
  run();
  EXPECT_EQ(appeared, row.victim == Victim::TheViewTold ? 2 : row.at);
  EXPECT_EQ(journalOf("deleted"), row.deleted);
  EXPECT_FALSE(loop_.log().contains("its deletion is under way"));
  EXPECT_EQ(manager_.windowCount(), row.victim == Victim::TheRoot ? 0u : 1u);
  if (row.victim == Victim::TheViewTold) {
    // The other child and the group's own attributes were loaded all the same.
    EXPECT_EQ(group->m_nChildCount, 1);
    EXPECT_EQ(group->m_width, 90);
  } else if (row.victim == Victim::ItsParent) {
    EXPECT_EQ(root->m_nChildCount, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OnScreen, DeletionWhileLoadingTest,
    ::testing::Values(
        LoadDeletionCase{"ElementFirstDeletesItself", Load::Element, 1, Victim::TheViewTold, {"first:deleted"}},
        LoadDeletionCase{"ElementLastDeletesItself", Load::Element, 2, Victim::TheViewTold, {"second:deleted"}},
        LoadDeletionCase{"ElementFirstDeletesTheGroup", Load::Element, 1, Victim::ItsParent,
                         {"group:deleted", "first:deleted"}},
        LoadDeletionCase{"ElementLastDeletesTheGroup", Load::Element, 2, Victim::ItsParent,
                         {"group:deleted", "first:deleted", "second:deleted"}},
        LoadDeletionCase{"ElementFirstDeletesTheRoot", Load::Element, 1, Victim::TheRoot,
                         {"root:deleted", "group:deleted", "first:deleted"}},
        LoadDeletionCase{"LayoutFirstDeletesTheGroup", Load::LayoutFile, 1, Victim::ItsParent,
                         {"group:deleted", "first:deleted"}},
        LoadDeletionCase{"LayoutLastDeletesTheGroup", Load::LayoutFile, 2, Victim::ItsParent,
                         {"group:deleted", "first:deleted", "second:deleted"}},
        LoadDeletionCase{"LayoutLastDeletesTheRoot", Load::LayoutFile, 2, Victim::TheRoot,
                         {"root:deleted", "group:deleted", "first:deleted", "second:deleted"}}),
    [](const ::testing::TestParamInfo<LoadDeletionCase>& info) { return std::string(info.param.name); });

// A closed group takes no child: it has left the screen for good, and a child it took would never
// be told it closes. Added, inserted or loaded, the child is refused; a load into a group that a
// listener closes (the group itself, or its root) stops there, making nothing more.
enum class Closing { TheGroup, TheRoot };

TEST_F(OnScreenTest, AClosedGroupTakesNoChild) {
  showRoot();
  RecordingView* group = addChild(root, "group", {0, 0, 100, 100});
  run();
  group->close();
  auto* added = new RecordingView();
  auto* inserted = new RecordingView();
  EXPECT_FALSE(group->addChildView(added));
  EXPECT_FALSE(group->insertChildView(0, inserted));
  EXPECT_EQ(group->m_nChildCount, 0);
  EXPECT_EQ(added->m_pParent, nullptr);
  EXPECT_FALSE(added->isAppeared());
  delete added;
  delete inserted;
  journal().clear();
  run();
  EXPECT_EQ(journalOf("deleted"), (std::vector<std::string>{"group:deleted"}));
}

struct LoadCloseCase {
  const char* name;
  Load load;
  Closing closing;
};

class ClosedWhileLoadingTest : public OnScreenTest, public ::testing::WithParamInterface<LoadCloseCase> {};

TEST_P(ClosedWhileLoadingTest, TheLoadStops) {
  const LoadCloseCase& row = GetParam();
  static constexpr const char* kLayout = "layouts/two_children.xml";
  platform::resources::useTable(windowsTestResources());
  static SignalRecorder* recorder = nullptr;
  registerViewClass("AnnouncedView", []() -> xView* {
    auto* view = new RecordingView();
    if (recorder != nullptr) recorder->listen(view->m_signalAppearChanged, "appear");
    return view;
  });
  showRoot();
  RecordingView* group = addChild(root, "group", {10, 10, 60, 50});
  // Another window keeps the loop running once the root is closed.
  makeRoot("other", {300, 0, 350, 50})->show(0);
  run();
  journal().clear();
  SignalRecorder signals;
  recorder = &signals;
  signals.onEmit = [&]() {
    if (signals.lines.size() == 1) (row.closing == Closing::TheGroup ? static_cast<xView*>(group) : root)->close();
  };
  if (row.load == Load::Element) {
    pugi::xml_document document;
    const platform::resources::Entry* layout = manager_.loadNamedResource(kLayout);
    ASSERT_NE(layout, nullptr);
    ASSERT_TRUE(document.load_buffer(layout->data, layout->size));
    group->loadFromXml(document.document_element());
  } else {
    EXPECT_FALSE(group->loadLayout(kLayout));
  }
  recorder = nullptr;
  EXPECT_EQ(signals.lines, (std::vector<std::string>{"appear 1", "appear 0"}));
  EXPECT_EQ(group->m_nChildCount, 1);
  EXPECT_EQ(group->findViewById("second"), nullptr);
  if (row.closing == Closing::TheRoot) roots_.erase(std::find(roots_.begin(), roots_.end(), root));  // the loop's
  run();
  const std::vector<std::string> deleted = journalOf("deleted");
  EXPECT_EQ(std::count(deleted.begin(), deleted.end(), "first:deleted"), 1);
  EXPECT_EQ(std::count(deleted.begin(), deleted.end(), "second:deleted"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    OnScreen, ClosedWhileLoadingTest,
    ::testing::Values(LoadCloseCase{"ElementClosesTheGroup", Load::Element, Closing::TheGroup},
                      LoadCloseCase{"LayoutClosesTheGroup", Load::LayoutFile, Closing::TheGroup},
                      LoadCloseCase{"LayoutClosesTheRoot", Load::LayoutFile, Closing::TheRoot}),
    [](const ::testing::TestParamInfo<LoadCloseCase>& info) { return std::string(info.param.name); });

TEST_F(OnScreenTest, AWindowMovedOntoAMonitorOfAnotherScaleTakesItsScale) {
  manager_.addMonitor("LEFT", {1.0f, {0, 0, 1000, 800}, {0, 0, 1000, 760}});
  manager_.addMonitor("RIGHT", {1.5f, {1000, 0, 2500, 1200}, {1000, 0, 2500, 1160}});
  showRoot();
  EXPECT_EQ(toRootLayoutParams(root->getLayoutInParent())->m_strMonitorName, "LEFT");
  EXPECT_FLOAT_EQ(root->getScale(0), 1.0f);
  root->getHostWindow()->setWindowRect({1200, 100, 1400, 200});
  EXPECT_EQ(toRootLayoutParams(root->getLayoutInParent())->m_strMonitorName, "RIGHT");
  EXPECT_FLOAT_EQ(root->getHostWindow()->m_scale, 1.5f);
  // Laid out again at the new scale, where it was.
  EXPECT_EQ(fake(root)->rect(), (xRect{1200, 100, 1500, 250}));
  EXPECT_EQ(root->getLayoutRect(), (xRect{0, 0, 300, 150}));
}

// A root placed by its rectangle alone got no scale while it was built: showing it gives the tree
// its monitor's scale, at 1 as at any other.
TEST_F(OnScreenTest, AWindowShownOnAMonitorGivesItsTreeThatScale) {
  manager_.addMonitor("LEFT", {1.0f, {0, 0, 1000, 800}, {0, 0, 1000, 760}});
  manager_.addMonitor("RIGHT", {1.5f, {1000, 0, 2500, 1200}, {1000, 0, 2500, 1160}});
  SignalRecorder scales;
  scales.listen(manager_.m_signalScaleChanged, "scale");
  RecordingView* left = makeRoot("left", {0, 0, 200, 100});
  RecordingView* right = makeRoot("right", {1200, 0, 1400, 100});
  left->show(xShowActivate);
  right->show(0);
  run();
  EXPECT_EQ(scales.lines, (std::vector<std::string>{"scale 0 left", "scale 0 right"}));
  EXPECT_FLOAT_EQ(left->getHostWindow()->m_scale, 1.0f);
  EXPECT_FLOAT_EQ(right->getHostWindow()->m_scale, 1.5f);
}

}  // namespace
}  // namespace windows_test
