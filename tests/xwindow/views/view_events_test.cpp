// Event delivery (handlers, style, filter, view), the view's own event hooks, scale changes
// through a subtree, and background painting.
#include <memory>
#include <string>
#include <vector>

#include "../surface_fixture.h"
#include "views_fixture.h"
#include "xwindow/kernel/xpainter.h"

namespace views_test {
namespace {

using Journal = std::vector<std::string>;

// The recording doubles write to one shared journal() and return true when their name is in the
// shared answering() set, so a test sets that set to choose who stops an event and then reads the
// order from the journal.
class ViewEvents : public ViewsTest {
 protected:
  // A recording view with two handlers (priorities 2, 1) and the recording style; the recording
  // filter installed.
  std::unique_ptr<RecordingView> makeDecorated() {
    std::unique_ptr<RecordingView> view(makeView<RecordingView>("view", 10, 10));
    // The lower priority is attached first, so the expected order can come from the priorities and
    // not from the order of attaching.
    view->attachHandler(new RecordingHandler(1, "low"));
    view->attachHandler(new RecordingHandler(2, "high"));
    view->m_pStyle = &RecordingStyle::shared();
    manager_.setEventFilter(&filter_);
    return view;
  }
  // The filter is a member of this fixture and is destroyed right after this body, so the manager
  // must let go of its pointer here.
  ~ViewEvents() override { manager_.setEventFilter(nullptr); }

  RecordingFilter filter_;
};

struct DeliveryCase {
  const char* answering;  // who answers true; null: nobody
  // Entries are the recorder's name and the event type; the key-down event sent below shows up as
  // 3.
  Journal expected;
  bool handled;
};

TEST_F(ViewEvents, DeliveryGoesHandlersStyleFilterViewUntilOneAnswers) {
  auto view = makeDecorated();
  const DeliveryCase cases[] = {
      {nullptr, {"high:3", "low:3", "style:3", "filter:3", "view:3"}, false},
      {"high", {"high:3"}, true},
      {"low", {"high:3", "low:3"}, true},
      {"style", {"high:3", "low:3", "style:3"}, true},
      {"filter", {"high:3", "low:3", "style:3", "filter:3"}, true},
      {"view", {"high:3", "low:3", "style:3", "filter:3", "view:3"}, true},
  };
  for (const DeliveryCase& c : cases) {
    journal().clear();
    // The set outlives a round of the loop, so without this the name from the previous case would
    // still answer.
    answering().clear();
    if (c.answering != nullptr) answering().insert(c.answering);
    xViewEvent_key event(xEventKeyDown, 13, true);
    EXPECT_EQ(manager_.dispatchViewEvent(view.get(), event), c.handled) << (c.answering ? c.answering : "nobody");
    EXPECT_EQ(journal(), c.expected) << (c.answering ? c.answering : "nobody");
  }
}

TEST_F(ViewEvents, FromTheRootEachAncestorIsOfferedTheEventFirst) {
  std::unique_ptr<RecordingView> root(makeView<RecordingView>("outer", 10, 10));
  auto* middle = makeView<RecordingView>("middle", 10, 10);
  auto* leaf = makeView<RecordingView>("leaf", 10, 10);
  root->addChildView(middle);
  middle->addChildView(leaf);

  xViewEvent display(xEventDisplayChanged);
  // Nobody answers, so the event passes from the root down through the middle view and reaches the
  // target last; the result is then false.
  EXPECT_FALSE(manager_.dispatchEventFromRoot(leaf, display));
  EXPECT_EQ(journal(), (Journal{"outer:20", "middle:20", "leaf:20"}));

  journal().clear();
  answering().insert("middle");
  // An ancestor that answers ends the delivery, so the leaf never sees the event, and the caller
  // gets true.
  EXPECT_TRUE(manager_.dispatchEventFromRoot(leaf, display));
  EXPECT_EQ(journal(), (Journal{"outer:20", "middle:20"}));
}

// Records which hook of the view an event reached.
class HookView : public xView {
 public:
  bool onKeyDown(int key) override { return hit("keyDown " + std::to_string(key)); }
  bool onKeyUp(int key) override { return hit("keyUp " + std::to_string(key)); }
  bool onKeyLongPress(int key) override { return hit("longPress " + std::to_string(key)); }
  // The payload is written into the text, so the table also checks that the coordinates, key or
  // delta arrive unchanged.
  bool onMouseMove(xMouseEvent& e) override { return hit("move " + std::to_string(e.point.x)); }
  bool onMouseEnter(xMouseEvent&) override { return hit("enter"); }
  bool onMouseLeave(xMouseEvent&) override { return hit("leave"); }
  bool onMouseWheel(xMouseWheelEvent& e) override { return hit("wheel " + std::to_string(e.delta)); }
  bool onMouseDown(xMouseEvent&) override { return hit("down"); }
  bool onMouseUp(xMouseEvent&) override { return hit("up"); }
  bool onMouseDoubleClick(xMouseEvent&) override { return hit("double"); }
  bool onActivate(bool active) override { return hit(active ? "activate" : "deactivate"); }
  bool onCustomEvent(int value) override { return hit("custom " + std::to_string(value)); }
  bool onFocusChanged(bool in) override { return hit(in ? "focus in" : "focus out"); }
  // The id is read without a null check, so an event that reaches this hook must carry a new
  // focus; the old one may be null.
  bool onFocusMove(xView* newFocus, xView*) override { return hit("focus move " + newFocus->m_strId); }
  bool onDisplayChanged() override { return hit("display"); }
  bool paintBackground(xPainter&) override { return hit("background"); }
  bool paintContent(xPainter&) override { return hit("content"); }

  std::string last;

 private:
  // Answering true makes the result of onEvent tell whether a hook was reached, and the stored
  // name tells which one.
  bool hit(const std::string& hook) {
    last = hook;
    return true;
  }
};

// The same for the hooks of a handler or style (no double click, custom or display change, and
// never the spare hooks).
class HookInterface : public xViewInterface {
 public:
  bool onKeyDown(xView*, int key) override { return hit("keyDown " + std::to_string(key)); }
  bool onKeyUp(xView*, int key) override { return hit("keyUp " + std::to_string(key)); }
  bool onKeyLongPress(xView*, int key) override { return hit("longPress " + std::to_string(key)); }
  bool onMouseMove(xView*, xMouseEvent& e) override { return hit("move " + std::to_string(e.point.x)); }
  bool onMouseEnter(xView*, xMouseEvent&) override { return hit("enter"); }
  bool onMouseLeave(xView*, xMouseEvent&) override { return hit("leave"); }
  bool onMouseWheel(xView*, xMouseWheelEvent& e) override { return hit("wheel " + std::to_string(e.delta)); }
  bool onMouseDown(xView*, xMouseEvent&) override { return hit("down"); }
  bool onMouseUp(xView*, xMouseEvent&) override { return hit("up"); }
  bool onActivate(xView*, bool active) override { return hit(active ? "activate" : "deactivate"); }
  bool onFocusChanged(xView*, bool in) override { return hit(in ? "focus in" : "focus out"); }
  bool onFocusMove(xView*, xView* newFocus, xView*) override { return hit("focus move " + newFocus->m_strId); }
  bool onPaintBackground(xView*, xPainter&) override { return hit("background"); }
  bool onPaintContent(xView*, xPainter&) override { return hit("content"); }
  // No entry in the table expects the spare hooks; they are recorded so that a stray call would
  // show up as a wrong name.
  bool onSpareHook1(xView*) override { return hit("spare1"); }
  bool onSpareHook2(xView*) override { return hit("spare2"); }

  std::string last;

 private:
  bool hit(const std::string& hook) {
    last = hook;
    return true;
  }
};

struct HookCase {
  // Held through the base type, so the table can mix events and onEvent has to find the payload
  // from the type number and the object itself.
  std::shared_ptr<xViewEvent> event;
  const char* viewHook;       // null: the view handles none
  const char* interfaceHook;  // null: a handler or style handles none
};

TEST_F(ViewEvents, EachEventTypeReachesItsHook) {
  // The target and the painter are used by events in the table, so they are declared before it and
  // outlive it.
  xView target;
  target.m_strId = "target";
  // The painter has no surface, which is enough here because the paint hooks of both recorders do
  // not draw.
  xPainter painter(nullptr, xRect{}, xRegion{});
  const xPoint point{7, 8};
  const HookCase cases[] = {
      {std::make_shared<xViewEvent_key>(xEventKeyDown, 65, true), "keyDown 65", "keyDown 65"},
      {std::make_shared<xViewEvent_key>(xEventKeyUp, 66, false), "keyUp 66", "keyUp 66"},
      {std::make_shared<xViewEvent_key>(xEventKeyLongPress, 67, true), "longPress 67", "longPress 67"},
      {std::make_shared<xMouseEvent>(xEventMouseMove, 0, 0, point), "move 7", "move 7"},
      {std::make_shared<xMouseEvent>(xEventMouseEnter, 0, 0, point), "enter", "enter"},
      {std::make_shared<xMouseEvent>(xEventMouseLeave, 0, 0, point), "leave", "leave"},
      {std::make_shared<xMouseWheelEvent>(0, -120, point), "wheel -120", "wheel -120"},
      {std::make_shared<xMouseEvent>(xEventMouseDown, 1, 0, point), "down", "down"},
      {std::make_shared<xMouseEvent>(xEventMouseUp, 1, 0, point), "up", "up"},
      {std::make_shared<xMouseEvent>(xEventMouseDoubleClick, 1, 0, point), "double", nullptr},
      {std::make_shared<xViewEvent_custom>(42), "custom 42", nullptr},
      {std::make_shared<xViewEvent>(xEventFocusIn), "focus in", "focus in"},
      {std::make_shared<xViewEvent>(xEventFocusOut), "focus out", "focus out"},
      {std::make_shared<xViewEvent_FocusMove>(&target, nullptr), "focus move target", "focus move target"},
      {std::make_shared<xViewEvent_bool>(xEventActivate, true), "activate", "activate"},
      {std::make_shared<xViewEvent_paint>(xEventPaintBackground, painter), "background", "background"},
      {std::make_shared<xViewEvent_paint>(xEventPaintContent, painter), "content", "content"},
      {std::make_shared<xViewEvent>(xEventDisplayChanged), "display", nullptr},
      // An event without the payload its type promises reaches nothing, nor does an unknown type.
      {std::make_shared<xViewEvent>(xEventKeyDown), nullptr, nullptr},
      {std::make_shared<xViewEvent>(xEventMouseDown), nullptr, nullptr},
      {std::make_shared<xViewEvent>(xEventPaintContent), nullptr, nullptr},
      {std::make_shared<xViewEvent>(2), nullptr, nullptr},
      {std::make_shared<xViewEvent>(21), nullptr, nullptr},
  };
  for (const HookCase& c : cases) {
    // Both recorders are new for each case, so an empty name can mean that no hook was reached.
    HookView view;
    HookInterface hooks;
    EXPECT_EQ(view.onEvent(*c.event), c.viewHook != nullptr) << c.event->type;
    EXPECT_EQ(view.last, c.viewHook ? c.viewHook : "") << c.event->type;
    // The same event goes to the handler side. Double click, custom and display changes give false
    // here although the view handles them, since the interface has no entry for them in the table.
    EXPECT_EQ(hooks.onEvent(&view, *c.event), c.interfaceHook != nullptr) << c.event->type;
    EXPECT_EQ(hooks.last, c.interfaceHook ? c.interfaceHook : "") << c.event->type;
  }
  // The hooks that the recorder overrides are also checked in their default form, which answers
  // false.
  xViewInterface defaults;
  EXPECT_FALSE(defaults.onSpareHook1(&target));
  EXPECT_FALSE(defaults.onSpareHook2(&target));
}

// Records scale-changed signals as the root's id.
class ScaleSignals : public xKernel::xSlotHandler {
 public:
  explicit ScaleSignals(xWindowManager& manager) { manager.m_signalScaleChanged.connect(this, &ScaleSignals::onScale); }
  // The root arrives as an untyped pointer, and the cast checks nothing: it is right only while
  // the signal sends an xView pointer as its last argument.
  int onScale(xSignal*, int, void*, int, void* root) {
    journal().push_back("signal:" + static_cast<xView*>(root)->m_strId);
    return 0;
  }
};

TEST_F(ViewEvents, ScaleChangesReachChildrenBeforeParents) {
  ScaleSignals signals(manager_);
  std::unique_ptr<RecordingView> root(makeView<RecordingView>("root", 10, 10));
  auto* a = makeView<RecordingView>("a", 10, 10);
  auto* a1 = makeView<RecordingView>("a1", 10, 10);
  auto* b = makeView<RecordingView>("b", 10, 10);
  auto* c = makeView<RecordingView>("c", 10, 10);
  root->addChildView(a);
  a->addChildView(a1);
  root->addChildView(b);
  root->addChildView(c);
  // This handler will answer for its view, so the view's own entry must be absent from the
  // journal, while its child is still told.
  a->attachHandler(new RecordingHandler(0, "aHandler"));
  b->m_pStyle = &RecordingStyle::shared();
  c->m_pStyle = &RecordingStyle::shared();
  answering() = {"aHandler"};
  journal().clear();

  // The signal for the root comes first, then the subtree from the bottom up: a1 before a, then b
  // and c in sibling order, and the root last. For b and c the style is asked before the view, and
  // as it does not answer, both are recorded.
  manager_.dispatchScaleChange(root.get(), 1.5f, 1.0f, true);
  EXPECT_EQ(journal(), (Journal{"signal:root", "a1:scale 1.50<-1.00", "aHandler:a scale 1.50<-1.00",
                                "style:b scale 1.50<-1.00", "b:scale 1.50<-1.00", "style:c scale 1.50<-1.00",
                                "c:scale 1.50<-1.00", "root:scale 1.50<-1.00"}));

  // A style that answers keeps the scale from the view; no signal below the root.
  journal().clear();
  answering() = {"style"};
  // The starting view is not a root, so the signal is not sent even though the call is recursive.
  manager_.dispatchScaleChange(b, 2.0f, 1.5f, true);
  EXPECT_EQ(journal(), (Journal{"style:b scale 2.00<-1.50"}));

  // Not recursive: the view alone.
  journal().clear();
  answering() = {"aHandler"};
  // With the last argument false, a1 is not told, which the single entry shows.
  manager_.dispatchScaleChange(a, 2.0f, 1.5f, false);
  EXPECT_EQ(journal(), (Journal{"aHandler:a scale 2.00<-1.50"}));
}

TEST_F(ViewEvents, TheBackgroundPictureIsLoadedAgainForANewScale) {
  xView view;
  view.m_strBgImageName = "bg#DPI.png";
  // An old scale of 0 with no picture held yet loads one. The widths in this test are 10 times the
  // scale with the fraction dropped: 15 for 1.5, 20 for 2.0 and 12 for 1.25.
  EXPECT_TRUE(view.onScaleChanged(1.5f, 0));
  EXPECT_EQ(view.m_drawableBg.image().width(), 15);
  EXPECT_TRUE(view.onScaleChanged(2.0f, 1.5f));
  EXPECT_EQ(view.m_drawableBg.image().width(), 20);

  // Changes of 0.00001 or less, and scales of 0 or below, are no change.
  EXPECT_FALSE(view.onScaleChanged(1.25f, 1.25f + 0.000005f));
  EXPECT_FALSE(view.onScaleChanged(0, 2.0f));
  EXPECT_FALSE(view.onScaleChanged(-1.0f, 2.0f));
  EXPECT_EQ(view.m_drawableBg.image().width(), 20);

  // A scale sent with old 0 to a view holding its picture already keeps it; a real change reloads.
  EXPECT_TRUE(view.onScaleChanged(1.25f, 0));
  EXPECT_EQ(view.m_drawableBg.image().width(), 20);
  EXPECT_TRUE(view.onScaleChanged(1.25f, 2.0f));
  EXPECT_EQ(view.m_drawableBg.image().width(), 12);

  // A picture that does not load leaves the background.
  view.m_strBgImageName = "missing#DPI.png";
  // A failed load still answers true, and the old picture is replaced only after a new one has
  // loaded, so the width stays 12.
  EXPECT_TRUE(view.onScaleChanged(1.0f, 1.25f));
  EXPECT_EQ(view.m_drawableBg.image().width(), 12);
}

TEST_F(ViewEvents, ALoadedOrAddedSubtreeGetsItsParentsScale) {
  auto root = makeRoot(kMonitor150);
  auto* page = new xFrameLayout();
  root->addChildView(page);
  // The page is already under a root with a known scale of 1.5, so loading its layout brings in
  // the picture at once, 15 wide.
  ASSERT_TRUE(page->loadLayout("background.xml"));
  EXPECT_EQ(page->m_drawableBg.image().width(), 15);
  EXPECT_EQ(page->findViewById("coloured")->m_drawableBg.color().value, 0x80102030U);

  auto* added = makeView<RecordingView>("added", 10, 10);
  auto* inside = makeView<RecordingView>("inside", 10, 10);
  // The child is attached while the parent is still on its own, so both are waiting for a scale
  // when the parent is added below.
  added->addChildView(inside);
  journal().clear();
  root->addChildView(added);
  // A view that joins a tree is sent an old scale of 0, whatever it had before, and the child is
  // told before its parent.
  EXPECT_EQ(journal(), (Journal{"inside:scale 1.50<-0.00", "added:scale 1.50<-0.00"}));

  // refreshScale sends the view alone its scale.
  journal().clear();
  added->refreshScale();
  // The child inside is not in the journal, and the old scale is again sent as 0.
  EXPECT_EQ(journal(), (Journal{"added:scale 1.50<-0.00"}));

  // Without a known scale nothing is sent.
  auto bare = makeRoot(nullptr);
  journal().clear();
  bare->addChildView(makeView<RecordingView>("unscaled", 10, 10));
  bare->findViewById("unscaled")->refreshScale();
  EXPECT_TRUE(journal().empty());
}

// Background pictures through a subtree: a page loaded alone has no scale and so no picture; once
// added it gets the window's; a change of 0.00001 or less reloads nothing; inserted views and
// layouts loaded into a root are sent no scale.
TEST_F(ViewEvents, BackgroundPicturesFollowTheScaleThroughTheSubtree) {
  auto root = makeRoot(kMonitor200);
  auto* page = new xFrameLayout();
  ASSERT_TRUE(page->loadLayout("background.xml"));
  // Without a parent there is no scale, so the layout's picture is named but not loaded.
  EXPECT_TRUE(page->m_drawableBg.image().isNull());

  root->addChildView(page);
  // Adding the page sends it the root's scale of 2.0, which loads the picture at 20.
  EXPECT_EQ(page->m_drawableBg.image().width(), 20);
  xView* coloured = page->findViewById("coloured");
  EXPECT_EQ(coloured->m_drawableBg.color().value, 0x80102030U);

  // The step of 0.000004 is large enough to survive float rounding near 2.0 and still below the
  // threshold, so it tests the comparison and not the rounding.
  manager_.dispatchScaleChange(root.get(), 2.0f + 0.000004f, 2.0f, true);
  EXPECT_EQ(page->m_drawableBg.image().width(), 20);
  manager_.dispatchScaleChange(root.get(), 1.25f, 2.0f, true);
  EXPECT_EQ(page->m_drawableBg.image().width(), 12);
  // The child's background is a plain colour, so the scale changes pass over it without effect.
  EXPECT_EQ(coloured->m_drawableBg.color().value, 0x80102030U);

  // A style that answers the scale change keeps it from the view.
  page->m_pStyle = &RecordingStyle::shared();
  answering() = {"style"};
  manager_.dispatchScaleChange(root.get(), 1.5f, 1.25f, true);
  // At 1.5 the picture would be 15 wide; it stays at 12 because the style answered and the view's
  // own hook never ran.
  EXPECT_EQ(page->m_drawableBg.image().width(), 12);
  page->m_pStyle = nullptr;

  journal().clear();
  auto* inserted = makeView<RecordingView>("inserted", 10, 10);
  // Unlike addChildView, inserting at a position sends the new view no scale, so the caller has to
  // refresh it.
  ASSERT_TRUE(root->insertChildView(0, inserted));
  EXPECT_TRUE(journal().empty());

  auto other = makeRoot(kMonitor150);
  // Here the layout goes into the root itself, and loading sends it no scale, so its picture
  // appears only after refreshScale, 15 wide at 1.5.
  ASSERT_TRUE(other->loadLayout("background.xml"));
  EXPECT_TRUE(other->m_drawableBg.image().isNull());
  other->refreshScale();
  EXPECT_EQ(other->m_drawableBg.image().width(), 15);
}

TEST_F(ViewEvents, NoViewTakesNoEvent) {
  // The filter is installed so that an empty journal proves that it was not asked about a missing
  // view either.
  manager_.setEventFilter(&filter_);
  xViewEvent display(xEventDisplayChanged);
  EXPECT_FALSE(manager_.dispatchViewEvent(nullptr, display));
  EXPECT_FALSE(manager_.dispatchEventFromRoot(nullptr, display));
  EXPECT_TRUE(journal().empty());

  // A root alone: the filter, then the view.
  std::unique_ptr<RecordingView> alone(makeView<RecordingView>("alone", 10, 10));
  // The target is its own root here, and it must be offered the event once, not once as the root
  // and again as the target.
  EXPECT_FALSE(manager_.dispatchEventFromRoot(alone.get(), display));
  EXPECT_EQ(journal(), (Journal{"filter:20", "alone:20"}));
}

class BackgroundStyle : public xStyle {
 public:
  bool onPaintBackground(xView*, xPainter& painter) override {
    // Fills a single pixel in the painter's own coordinates, which the last check of the test
    // finds at 1,1 on the surface. The rest of the view stays bare, so a second fill by the view
    // would be seen.
    painter.fillRect(xRect{0, 0, 1, 1}, xColor{0xFF00FF00});
    return true;
  }
};

struct BackgroundCase {
  const char* what;
  bool overlap;
  // Because 0 stands for no colour, a fully transparent background cannot be written as a case.
  std::uint32_t background;  // 0: none
  std::uint32_t expected;    // premultiplied, over opaque blue
};

TEST_F(ViewEvents, BackgroundsReplaceOrBlendByOverlap) {
  // The colour 0x80FF0000 has alpha 128. Replacing stores it premultiplied: red 255 * 128 / 255 =
  // 0x80, so 0x80800000. Blending over opaque blue keeps 127 / 255 of the blue, 0x7F, and the
  // alphas add up to 0xFF, so 0xFF80007F.
  const BackgroundCase cases[] = {
      {"no overlap, none: the default colour", false, 0, 0xFF000000},
      {"no overlap, a colour replaces", false, 0x80FF0000, 0x80800000},
      {"overlap, a colour blends", true, 0x80FF0000, 0xFF80007F},
      {"overlap, none: nothing", true, 0, 0xFF0000FF},
  };
  for (const BackgroundCase& c : cases) {
    surface_test::PaintedSurface surface(4, 4);
    // The surface is filled with opaque blue first, so blending has something to work on and an
    // untouched pixel can be told from a painted one.
    surface.screen().fillRectCopy(xRect{0, 0, 4, 4}, xColor{0xFF0000FF});
    xView view;
    // Right and bottom are exclusive, so the view covers pixels 1 and 2 on both axes; 0,0 and 3,3
    // lie just outside and must stay blue.
    view.m_rectLayout = xRect{1, 1, 3, 3};
    view.m_bOverlap = c.overlap;
    if (c.background != 0) view.m_drawableBg.setColor(xColor{c.background});
    xPainter painter(&surface.screen(), view.getLayoutRect(), xRegion(xRect{0, 0, 4, 4}));
    // The answer is true even when an overlapping view has nothing to paint, while a plain view
    // has no content and answers false.
    EXPECT_TRUE(view.paintBackground(painter)) << c.what;
    EXPECT_FALSE(view.paintContent(painter)) << c.what;
    const surface_test::Snapshot shot = surface.snapshot();
    EXPECT_EQ(shot.at(1, 1), c.expected) << c.what;
    EXPECT_EQ(shot.at(2, 2), c.expected) << c.what;
    EXPECT_EQ(shot.at(0, 0), 0xFF0000FFU) << c.what;
    EXPECT_EQ(shot.at(3, 3), 0xFF0000FFU) << c.what;
  }

  // The default colour is the window manager's.
  {
    // Set on the manager, not on the view, which has neither a colour nor a picture. The change
    // stays in force for the rest of the test.
    manager_.m_colorDefaultBackground = xColor{0xFF00FF00};
    surface_test::PaintedSurface surface(4, 4);
    xView view;
    view.m_rectLayout = xRect{1, 1, 3, 3};
    view.m_bOverlap = false;
    xPainter painter(&surface.screen(), view.getLayoutRect(), xRegion(xRect{0, 0, 4, 4}));
    EXPECT_TRUE(view.paintBackground(painter));
    EXPECT_EQ(surface.snapshot().at(2, 2), 0xFF00FF00U);
  }

  // A style that paints the background is asked first.
  surface_test::PaintedSurface surface(4, 4);
  BackgroundStyle style;
  xView view;
  view.m_rectLayout = xRect{1, 1, 3, 3};
  view.m_bOverlap = false;
  view.m_pStyle = &style;
  xPainter painter(&surface.screen(), view.getLayoutRect(), xRegion(xRect{0, 0, 4, 4}));
  EXPECT_TRUE(view.paintBackground(painter));
  const surface_test::Snapshot shot = surface.snapshot();
  EXPECT_EQ(shot.at(1, 1), 0xFF00FF00U);
  // The surface was never filled and the style painted one pixel, so 0 here shows that the view
  // did not add the default colour once the style had answered.
  EXPECT_EQ(shot.at(2, 2), 0U);
}

TEST_F(ViewEvents, AViewWithoutValueSaysSo) {
  xView view;
  // The base view has nowhere to show a value: the call changes nothing and leaves one warning
  // that repeats the text it was given.
  view.showValue("42");
  EXPECT_EQ(log_.count("noop of showValue(42)", xLogWarning), 1);
}

}  // namespace
}  // namespace views_test
