// The view tree: linking and its refusals, the cached root, parameters in the parent, handler
// chains, the class registries and the disabled state.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "views_fixture.h"
#include "xwindow/window/class_registries.h"

namespace views_test {
namespace {

// Follows m_pNextSibling only, so the result proves the forward links. Tests that care about
// m_pPrevSibling or m_pLastChild have to check those separately.
std::vector<std::string> childIds(xView* parent) {
  std::vector<std::string> ids;
  for (xView* child = parent->m_pChild; child != nullptr; child = child->m_pNextSibling) ids.push_back(child->m_strId);
  return ids;
}

class ViewTree : public ViewsTest {};

// All refusals run against one shared tree, so a case that changed it would also upset the cases
// after it. The checks after each call therefore cover the child list, both child counts and the
// foreign child's parent.
TEST_F(ViewTree, RefusedLinksLeaveTheTreeAsItWas) {
  auto root = makeRoot(nullptr);
  xView* child = makeView("child", 10, 10);
  root->addChildView(child);
  // No parent ever accepts these two, so the test owns them through unique_ptr. elsewhereChild
  // stays a raw pointer because elsewhere deletes it as its child.
  std::unique_ptr<xView> stranger(makeView("stranger", 10, 10));
  std::unique_ptr<xView> elsewhere(makeView("elsewhere", 10, 10));
  xView* elsewhereChild = makeView("elsewhereChild", 1, 1);
  elsewhere->addChildView(elsewhereChild);

  struct Refusal {
    const char* what;
    std::function<bool()> act;
    const char* message;
  };
  // With one child in root, index 0 inserts before it and index 1 would append, so 2 and -1 are
  // the nearest indexes outside the range. The entries with root as the argument would close a
  // cycle, making root a child of its own child.
  const Refusal refusals[] = {
      {"push null", [&] { return root->push_child(nullptr); }, "push_child empty child."},
      {"push a linked child", [&] { return root->push_child(elsewhereChild); }, "push_child Parent:"},
      {"push the own root", [&] { return child->push_child(root.get()); }, "push_child can't be root view"},
      {"insert null", [&] { return root->insert_child(0, nullptr); }, "insert_child empty child."},
      {"insert past the end", [&] { return root->insert_child(2, stranger.get()); }, "insert_child Index:2 Count:1"},
      {"insert before the start", [&] { return root->insert_child(-1, stranger.get()); }, "insert_child Index:-1 Count:1"},
      {"insert a linked child", [&] { return root->insert_child(0, elsewhereChild); }, "insert_child Parent:"},
      {"insert the own root", [&] { return child->insert_child(0, root.get()); }, "insert_child can't be root view"},
      {"pop null", [&] { return root->popup_child(nullptr); }, "popup_child empty child."},
      {"pop a stranger", [&] { return root->popup_child(elsewhereChild); }, "popup_child parent isn't self."},
  };
  for (const Refusal& refusal : refusals) {
    // Clearing here ties the count of exactly one error to the refusal that follows; several
    // refusals use messages with the same beginning.
    log_.clear();
    EXPECT_FALSE(refusal.act()) << refusal.what;
    EXPECT_EQ(log_.count(refusal.message, xLogError), 1) << refusal.what;
    EXPECT_EQ(childIds(root.get()), std::vector<std::string>{"child"}) << refusal.what;
    EXPECT_EQ(root->m_nChildCount, 1) << refusal.what;
    EXPECT_EQ(child->m_nChildCount, 0) << refusal.what;
    EXPECT_EQ(elsewhereChild->m_pParent, elsewhere.get()) << refusal.what;
  }
}

// Starts from b, d. Index 0 gives a, b, d; index 2 gives a, b, c, d; index 4 equals the child
// count by then and so appends e. Each index refers to the list as the previous insertion left it.
TEST_F(ViewTree, InsertAndPopKeepTheSiblingLinks) {
  auto root = makeRoot(nullptr);
  xView* b = makeView("b", 1, 1);
  xView* d = makeView("d", 1, 1);
  root->push_child(b);
  root->push_child(d);
  ASSERT_TRUE(root->insert_child(0, makeView("a", 1, 1)));
  ASSERT_TRUE(root->insert_child(2, makeView("c", 1, 1)));
  ASSERT_TRUE(root->insert_child(4, makeView("e", 1, 1)));
  EXPECT_EQ(childIds(root.get()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  ASSERT_TRUE(root->popup_child(d));
  // popup_child unlinks the view without deleting it, so from here the test has to own d.
  std::unique_ptr<xView> popped(d);
  EXPECT_EQ(childIds(root.get()), (std::vector<std::string>{"a", "b", "c", "e"}));
  // Taking d out of the middle must join c and e in both directions. childIds has shown the
  // forward link; the way back from the last child shows the other one.
  EXPECT_EQ(root->m_pLastChild->m_strId, "e");
  EXPECT_EQ(root->m_pLastChild->m_pPrevSibling->m_strId, "c");
  EXPECT_EQ(d->m_pParent, nullptr);
  EXPECT_EQ(d->m_pNextSibling, nullptr);
  EXPECT_EQ(d->m_pPrevSibling, nullptr);
  EXPECT_EQ(root->m_nChildCount, 4);
}

// A page whose views asked for their root while it stood alone answers with the window's root
// once added, and with itself once taken out again.
TEST_F(ViewTree, EveryViewOfAnAddedSubtreeAnswersTheNewRoot) {
  auto root = makeRoot(kMonitor150);
  auto* page = makeView<xFrameLayout>("page", 100, 100);
  xView* middle = makeView<xFrameLayout>("middle", 50, 50);
  xView* leaf = makeView("leaf", 10, 10);
  page->addChildView(middle);
  middle->addChildView(leaf);
  // This call has to come before the page is added: it gives leaf an answer to remember, and only
  // then can the checks below catch a remembered root that has gone stale.
  EXPECT_EQ(leaf->getRootView(), page);
  EXPECT_EQ(leaf->measureWidth(), 10);

  root->addChildView(page);
  for (xView* view : {static_cast<xView*>(page), middle, leaf}) EXPECT_EQ(view->getRootView(), root.get()) << view->m_strId;
  // The same layout width of 10 now measures 10 * 1.5 = 15 pixels, since the scale is taken from
  // the monitor of the new root. Alone, the page has no known monitor and the scale is 1.
  EXPECT_EQ(leaf->measureWidth(), 15);

  ASSERT_TRUE(root->removeChildView(page));
  std::unique_ptr<xView> owned(page);
  for (xView* view : {static_cast<xView*>(page), middle, leaf}) EXPECT_EQ(view->getRootView(), page) << view->m_strId;
  EXPECT_EQ(leaf->measureWidth(), 10);
  // A check for absence also passes when its text no longer matches what is logged, so this
  // spelling must stay in step with the message itself.
  EXPECT_FALSE(log_.contains("Layzy for getRootView()"));
}

// The views are created from XML before the page has a parent, so getScale can only answer the
// default passed in, 1. Asking once before and once after the page is added shows that neither the
// loading nor the first answer fixes the scale for good.
TEST_F(ViewTree, APageLoadedAloneMeasuresAtTheWindowsScaleOnceAdded) {
  auto root = makeRoot(kMonitor150);
  auto* page = new xFrameLayout();
  ASSERT_TRUE(page->loadLayout("frame_root.xml"));
  xView* first = page->findViewById("first");
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(first->getScale(1), 1.0f);

  root->addChildView(page);
  EXPECT_FLOAT_EQ(first->getScale(1), 1.5f);
  EXPECT_EQ(first->measureWidth(), 15);
}

// Two views share the id twin: deep lies one level further down but under the first child, later
// is a direct child of root. Going depth first reaches deep through branch before it gets to
// later, where a search level by level would return later. The search includes the view it starts
// from, as the lookup of root shows.
TEST_F(ViewTree, FindViewByIdSearchesDepthFirst) {
  auto root = makeRoot(nullptr);
  xView* branch = makeView<xFrameLayout>("branch", 1, 1);
  xView* deep = makeView("twin", 1, 1);
  xView* later = makeView("twin", 1, 1);
  root->addChildView(branch);
  branch->addChildView(deep);
  root->addChildView(later);
  EXPECT_EQ(root->findViewById("twin"), deep);
  EXPECT_EQ(root->findViewById("root"), root.get());
  EXPECT_EQ(root->findViewById("none"), nullptr);
  EXPECT_EQ(branch->findViewById("twin"), deep);
}

TEST_F(ViewTree, ChildrenAreDeletedWithTheirParentAndUnclosedOnesReported) {
  auto root = makeRoot(nullptr);
  xView* open = makeView("open", 1, 1);
  xView* closed = makeView("closed", 1, 1);
  root->addChildView(open);
  root->addChildView(closed);
  closed->m_bClosed = true;  // closed in the tree, as a child closed with its parent is
  root->removeAllChildren();
  // Both children are deleted by now, so open and closed dangle. Only the parent and the log may
  // be looked at from here on.
  EXPECT_EQ(root->m_pChild, nullptr);
  EXPECT_EQ(root->m_nChildCount, 0);
  EXPECT_EQ(log_.count("ChildView:open isn't Closed", xLogWarning), 1);
  EXPECT_FALSE(log_.contains("ChildView:closed"));
}

// The destructor has to unlink the view from its parent; otherwise root would keep a pointer to
// freed memory and delete it a second time with its other children. A warning is logged because
// the view was still linked.
TEST_F(ViewTree, AViewDeletedInsideATreeLeavesItsParent) {
  auto root = makeRoot(nullptr);
  xView* doomed = makeView("doomed", 1, 1);
  root->addChildView(doomed);
  root->addChildView(makeView("kept", 1, 1));
  delete doomed;
  EXPECT_EQ(childIds(root.get()), std::vector<std::string>{"kept"});
  EXPECT_EQ(log_.count("~xView[doomed] m_pParent:", xLogWarning), 1);
}

// The parent decides the kind: a frame gives frame parameters, a linear layout gives linear ones,
// a plain xView gives none, and a view without a parent gets root parameters. m_pOwner points back
// to the view that holds the parameters, not to the parent.
TEST_F(ViewTree, ParametersInTheParentFollowTheParentsKind) {
  auto root = makeRoot(nullptr);
  EXPECT_NE(toRootLayoutParams(root->getLayoutInParent()), nullptr);
  EXPECT_EQ(root->getLayoutInParent()->m_pOwner, root.get());

  auto* linear = makeView<xLinearLayout>("linear", 10, 10);
  root->addChildView(linear);
  EXPECT_NE(toFrameLayoutParams(linear->m_pLayoutInParent.get()), nullptr);
  xView* inLinear = makeView("inLinear", 1, 1);
  linear->addChildView(inLinear);
  EXPECT_NE(toLinearLayoutParams(inLinear->m_pLayoutInParent.get()), nullptr);
  EXPECT_EQ(inLinear->m_pLayoutInParent->m_pOwner, inLinear);

  xView* plain = makeView("plain", 10, 10);
  root->addChildView(plain);
  xView* inPlain = makeView("inPlain", 1, 1);
  plain->addChildView(inPlain);
  EXPECT_EQ(inPlain->getLayoutInParent(), nullptr);

  // Parameters of another kind are kept, and said to be wrong, by the parent and by a root.
  linear->popup_child(inLinear);
  // popup_child and push_child change the links only and leave m_pLayoutInParent alone, whereas
  // removeChildView drops it. That is how a view with linear parameters comes to stand under a
  // frame here.
  root->push_child(inLinear);
  log_.clear();
  EXPECT_NE(toLinearLayoutParams(inLinear->getLayoutInParent()), nullptr);
  EXPECT_EQ(log_.count("FrameLayoutParams::checkLayout fail.", xLogError), 1);
  EXPECT_EQ(log_.count("checkLayout fail in getLayoutInParent", xLogError), 1);
  root->popup_child(inLinear);
  std::unique_ptr<xView> owned(inLinear);
  // Without a parent the view is treated as a root, so the same linear parameters are now reported
  // through the message for root parameters.
  EXPECT_NE(toLinearLayoutParams(inLinear->getLayoutInParent()), nullptr);
  EXPECT_EQ(log_.count("RootLayoutParams::GetLayoutParams fail in getLayoutInParent", xLogError), 1);
}

// A higher priority comes first, and equal priorities keep the order of attachment. otherFive is
// attached last, yet it lands behind five and ahead of one. Attaching null adds nothing to the
// chain.
TEST_F(ViewTree, HandlersAreChainedByPriorityInAttachmentOrder) {
  auto root = makeRoot(nullptr);
  auto* five = new RecordingHandler(5, "five");
  auto* ten = new RecordingHandler(10, "ten");
  auto* otherFive = new RecordingHandler(5, "otherFive");
  auto* one = new RecordingHandler(1, "one");
  root->attachHandler(five);
  root->attachHandler(ten);
  root->attachHandler(one);
  root->attachHandler(otherFive);
  root->attachHandler(nullptr);

  std::vector<std::string> order;
  for (xViewHandler* handler = root->m_pHandler; handler != nullptr; handler = handler->next()) {
    order.push_back(static_cast<RecordingHandler*>(handler)->m_name);
    EXPECT_EQ(handler->owner(), root.get());
    EXPECT_EQ(static_cast<RecordingHandler*>(handler)->m_attachCount, 1);
    EXPECT_EQ(static_cast<RecordingHandler*>(handler)->m_spareCount, 0);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"ten", "five", "otherFive", "one"}));

  // Attached again: the last one is warned about, one with a next handler ignored; neither moves.
  root->attachHandler(one);
  root->attachHandler(five);
  EXPECT_EQ(log_.count("root has already had Handler:", xLogWarning), 1);
  EXPECT_EQ(one->m_attachCount, 1);
  EXPECT_EQ(five->m_attachCount, 1);

  // A handler of another view stays there.
  std::unique_ptr<xView> other(makeView("other", 1, 1));
  other->attachHandler(one);
  EXPECT_EQ(other->m_pHandler, nullptr);
  EXPECT_EQ(one->owner(), root.get());
}

// The two creators return different types, so a dynamic_cast on the result tells which of them
// createView called.
xView* createFirstKind() { return new TextView(); }
xView* createSecondKind() { return new xFrameLayout(); }
xView* createNothing() { return nullptr; }
xView* createNamedKind() {
  auto* view = new xFrameLayout();
  view->m_strId = "@OwnName:1";
  return view;
}

// Registration drops a single x, so xxTwice is stored as xTwice. createView looks the name up as
// given, which is why xTwice is found and xxTwice is not. A creator that returns null, a null
// creator and an unknown name all end in a null result.
TEST_F(ViewTree, RegistriesDropOneLeadingXAndKeepTheLaterCreator) {
  registerViewClass("xxTwice", createFirstKind);
  registerViewClass("Later", createFirstKind);
  registerViewClass("Later", createSecondKind);
  registerViewClass("Empty", createNothing);
  registerViewClass("Unset", nullptr);

  std::unique_ptr<xView> twice(createView("xTwice"));
  EXPECT_NE(dynamic_cast<TextView*>(twice.get()), nullptr);
  EXPECT_EQ(createView("xxTwice"), nullptr);
  std::unique_ptr<xView> later(createView("Later"));
  EXPECT_NE(dynamic_cast<xFrameLayout*>(later.get()), nullptr);
  EXPECT_EQ(createView("Empty"), nullptr);
  EXPECT_EQ(createView("Unset"), nullptr);
  EXPECT_EQ(createView("Unknown"), nullptr);
  EXPECT_EQ(createStyle("Unknown"), nullptr);
  EXPECT_EQ(createHandler("Unknown"), nullptr);

  std::unique_ptr<xView> frame(createView("FrameLayout"));
  char expected[64];
  // The default id is an at sign, the class name, a colon and the object's address. The text of %p
  // depends on the platform, so the expected id is formatted here from the pointer returned rather
  // than written out.
  std::snprintf(expected, sizeof expected, "@FrameLayout:%p", static_cast<void*>(frame.get()));
  EXPECT_EQ(frame->m_strId, expected);
  std::unique_ptr<xView> plain(createView("View"));
  EXPECT_EQ(plain->m_strId.rfind("@View:", 0), 0U);
  // typeid compares the exact type; a dynamic_cast to xView would accept every derived view as
  // well.
  EXPECT_EQ(typeid(*plain), typeid(xView));
  // A creator that names its view keeps that id.
  registerViewClass("Named", createNamedKind);
  std::unique_ptr<xView> named(createView("Named"));
  EXPECT_EQ(named->m_strId, "@OwnName:1");
}

// A view's effective state combines its own wish, m_bDisable, with what its parent passes down.
// free follows group both ways, while own keeps its wish when group is enabled again.
TEST_F(ViewTree, DisabledStatePassesToChildrenThatDoNotDisableThemselves) {
  auto root = makeRoot(nullptr);
  xView* group = makeView<xFrameLayout>("group", 10, 10);
  xView* free = makeView("free", 1, 1);
  xView* own = makeView("own", 1, 1);
  root->addChildView(group);
  group->addChildView(free);
  group->addChildView(own);
  own->setDisable(true);
  EXPECT_TRUE(own->isDisabled());
  EXPECT_FALSE(free->isDisabled());

  group->setDisable(true);
  EXPECT_TRUE(group->isDisabled());
  EXPECT_TRUE(free->isDisabled());
  EXPECT_TRUE(own->isDisabled());

  group->setDisable(false);
  EXPECT_FALSE(free->isDisabled());
  EXPECT_TRUE(own->isDisabled());
  EXPECT_FALSE(log_.contains("recursiveViewDisable:"));

  // Enabling a view that disables itself: done, but warned about.
  manager_.recursiveViewDisable(own, false);
  EXPECT_FALSE(own->isDisabled());
  // The direct call bypasses setDisable, so the effective state is cleared while m_bDisable stays
  // 1. The logged pair of values shows exactly this mismatch.
  EXPECT_EQ(log_.count("recursiveViewDisable:own disable:0 m_bDisable:1", xLogWarning), 1);
  EXPECT_FALSE(manager_.recursiveViewDisable(nullptr, true));
  EXPECT_EQ(log_.count("recursiveViewDisable false, pView is NULL.", xLogError), 1);

  // A child under a disabled parent stays disabled when it enables itself.
  group->setDisable(true);
  free->setDisable(false);
  EXPECT_TRUE(free->isDisabled());
}

// The effective disabled state of every view of a three-level tree after each step: a view that
// disables itself keeps its own subtree disabled while its ancestors are enabled again.
TEST_F(ViewTree, DisabledStateReachesEveryLevelAndStopsAtSelfDisabledViews) {
  auto root = makeRoot(nullptr);
  auto* group = makeView<xFrameLayout>("group", 10, 10);
  auto* middle = makeView<xFrameLayout>("middle", 10, 10);
  xView* leaf = makeView("leaf", 1, 1);
  auto* own = makeView<xFrameLayout>("own", 10, 10);
  xView* ownLeaf = makeView("ownLeaf", 1, 1);
  root->addChildView(group);
  group->addChildView(middle);
  middle->addChildView(leaf);
  group->addChildView(own);
  own->addChildView(ownLeaf);
  // Depth-first order of the tree. It fixes the order of the ids in the expected strings, and as
  // each id is followed by a blank, those strings end in one.
  const std::vector<xView*> views{root.get(), group, middle, leaf, own, ownLeaf};
  auto disabledIds = [&] {
    std::string ids;
    for (xView* view : views) {
      if (view->isDisabled()) ids += view->m_strId + " ";
    }
    return ids;
  };

  struct Step {
    const char* what;
    std::function<void()> act;
    const char* disabled;
  };
  // The steps build on one another and cannot be reordered. own disables itself in the first step
  // and is enabled only in the sixth, so it and ownLeaf stay disabled when root is enabled in the
  // fourth. The fifth adds middle and leaf, and the sixth then leaves just those two.
  const Step steps[] = {
      {"own disables itself", [&] { own->setDisable(true); }, "own ownLeaf "},
      {"the root disables all", [&] { root->setDisable(true); }, "root group middle leaf own ownLeaf "},
      {"a leaf under a disabled parent stays", [&] { leaf->setDisable(false); }, "root group middle leaf own ownLeaf "},
      {"the root enables all but own", [&] { root->setDisable(false); }, "own ownLeaf "},
      {"middle disables its subtree", [&] { middle->setDisable(true); }, "middle leaf own ownLeaf "},
      {"own enables itself", [&] { own->setDisable(false); }, "middle leaf "},
      {"middle enables again", [&] { middle->setDisable(false); }, ""},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(disabledIds(), step.disabled) << step.what;
  }
  EXPECT_FALSE(log_.contains("recursiveViewDisable:"));

  // From layout XML: the attribute disables the view's loaded subtree, and only that.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(R"(<FrameLayout><FrameLayout id="off" disable="true"><View id="under"/></FrameLayout><View id="free"/></FrameLayout>)"));
  xFrameLayout loaded;
  // The outer element is loaded into the view loaded itself, so off and free become its children.
  // under has no disable attribute and can only get the state from off.
  loaded.loadFromXml(document.document_element());
  EXPECT_TRUE(loaded.findViewById("off")->isDisabled());
  EXPECT_TRUE(loaded.findViewById("under")->isDisabled());
  EXPECT_FALSE(loaded.findViewById("free")->isDisabled());
  EXPECT_FALSE(loaded.isDisabled());
}

// Taking a child out keeps it alive without its parameters; it takes the next parent's kind.
TEST_F(ViewTree, ARemovedChildLivesOnWithoutItsParameters) {
  auto root = makeRoot(nullptr);
  auto* linear = makeView<xLinearLayout>("linear", 10, 10);
  root->addChildView(linear);
  xView* child = makeView("child", 1, 1);
  ASSERT_TRUE(linear->insertChildView(0, child));
  EXPECT_NE(toLinearLayoutParams(child->m_pLayoutInParent.get()), nullptr);

  ASSERT_TRUE(linear->removeChildView(child));
  std::unique_ptr<xView> owned(child);
  EXPECT_EQ(child->m_pLayoutInParent, nullptr);
  EXPECT_EQ(child->m_pParent, nullptr);
  EXPECT_EQ(linear->m_nChildCount, 0);

  log_.clear();
  EXPECT_FALSE(root->removeChildView(child));
  EXPECT_EQ(log_.count("popup_child parent isn't self.", xLogError), 1);
  // linear is empty again, so 0 is the only index it accepts. The refusal leaves child with its
  // owner here, and it can still be handed over below.
  EXPECT_FALSE(linear->insertChildView(1, child));
  EXPECT_EQ(log_.count("insert_child Index:1 Count:0", xLogError), 1);

  // release gives up ownership as the view enters the tree; had the unique_ptr kept it, both it
  // and root would delete the child. The raw pointer child stays usable because root keeps the
  // view alive.
  ASSERT_TRUE(root->addChildView(owned.release()));
  EXPECT_NE(toFrameLayoutParams(child->m_pLayoutInParent.get()), nullptr);
  EXPECT_FALSE(log_.contains("checkLayout fail"));
}

TEST_F(ViewTree, AViewMadeWithoutAWindowManagerHasNone) {
  // Must come before makeView, because a view takes its window manager when it is constructed.
  // Such a view refuses to load a layout and keeps an empty layout rectangle, but it can still
  // measure itself at scale 1.
  setCurrentWindowManager(nullptr);
  std::unique_ptr<xView> orphan(makeView("orphan", 100, 100));
  EXPECT_EQ(orphan->m_pHostWinMgr, nullptr);
  EXPECT_FALSE(orphan->loadLayout("frame_root.xml"));
  orphan->setLayoutRect(xRect{0, 0, 50, 50});
  EXPECT_TRUE(orphan->getLayoutRect().isEmpty());
  EXPECT_EQ(orphan->measureWidth(), 100);
  orphan->setDisable(true);
  // The log is not cleared in this test, so loadLayout, setLayoutRect and setDisable together may
  // produce this message once only.
  EXPECT_EQ(log_.count("ownerWinMgr is called but m_pHostWinMgr is null.", xLogError), 1);
  EXPECT_TRUE(orphan->m_bOverlap);
}

// The default is read while a view is being constructed, so the flag has to be set before each
// declaration.
TEST_F(ViewTree, NewViewsTakeTheWindowManagersOverlapDefault) {
  manager_.m_bDefaultOverlap = false;
  xView made;
  EXPECT_FALSE(made.m_bOverlap);
  manager_.m_bDefaultOverlap = true;
  xView other;
  EXPECT_TRUE(other.m_bOverlap);
}

}  // namespace
}  // namespace views_test
