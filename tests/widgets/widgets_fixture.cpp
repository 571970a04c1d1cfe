/*
 * Sets up the surroundings a widget test needs and gives it short ways to build, lay out, drive
 * and paint views without a real screen. The constructor fills process-wide state (resource table,
 * class registries, current window manager), and the destructor takes back the window manager. A
 * test usually makes a root for one of two monitors, adds views and then either lays the tree out
 * directly or shows it in a headless window. Events go through the window manager to the view
 * named by the test, and painting ends in a snapshot or in the recorded text draws.
 */
#include "widgets_fixture.h"

#include "platform/resources.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/widget_classes.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xViewTree.h"
#include "xwindow/window/xWindowObject.h"

// Declared outside the namespace below, since the definition it must link to is in the global one.
const platform::resources::Table& widgetTestResources();

namespace widgets_test {
namespace {

// The effects' registry is process-wide and logs a repeated number: registered once.
void registerEffectsOnce() {
  static const bool registered = [] {
    registerDefaultOverLengthEffects();
    return true;
  }();
  (void)registered;
}

}  // namespace

// Runs for every test, so the registrations repeated here must bear being called again; the
// effects' one does not and goes through its guard.
WidgetsTest::WidgetsTest() {
  text_.setCharacterWidth(u'.', 4);
  platform::resources::useTable(widgetTestResources());
  registerCoreViewClasses();
  registerWidgetClasses();
  registerEffectsOnce();

  const struct {
    const char* name;
    float scale;
    int left;
  } monitors[] = {{kMonitor100, 1.0f, 0}, {kMonitor150, 1.5f, 1920}};
  // The second monitor starts at x 1920, so a place on the desktop belongs to one scale only.
  for (const auto& monitor : monitors) testing_support::addTestMonitor(manager_, monitor.name, monitor.scale, monitor.left);
  setCurrentWindowManager(&manager_);
}

// The global pointer is cleared here because manager_ is still alive in the destructor's body and
// is destroyed after it.
WidgetsTest::~WidgetsTest() { setCurrentWindowManager(nullptr); }

// The root is neither laid out nor shown yet. A null monitor leaves the name in the layout
// parameters as it was.
std::unique_ptr<xFrameLayout> WidgetsTest::makeRoot(const char* monitor, int width, int height) {
  auto root = std::make_unique<xFrameLayout>();
  root->m_strId = "root";
  root->m_width = width;
  root->m_height = height;
  auto* params = toRootLayoutParams(root->getLayoutInParent());
  if (monitor != nullptr) params->m_strMonitorName = monitor;
  return root;
}

// Gives the root its own measured size at the origin; no window is needed for this.
void WidgetsTest::layOut(xView* root) {
  xRect bounds;
  bounds.setXYWH(0, 0, root->measureWidth(), root->measureHeight());
  manager_.layoutViewInBoundRect(root, bounds);
}

xView* WidgetsTest::loadElement(const std::string& xml) { return testing_support::loadElementView(xml); }

void WidgetsTest::advance(int ms, int stepMs) { loop_.advanceInSteps(ms, stepMs); }

bool WidgetsTest::mouse(xView* view, int type, int x, int y, int button) {
  xMouseEvent event(type, button, 0, {x, y});
  return manager_.dispatchViewEvent(view, event);
}

bool WidgetsTest::key(xView* view, int type, int keyCode) {
  // Any type other than xEventKeyDown is sent as a key that is not pressed.
  xViewEvent_key event(type, keyCode, type == xEventKeyDown);
  return manager_.dispatchViewEvent(view, event);
}

bool WidgetsTest::focus(xView* view, bool in) {
  xViewEvent event(in ? xEventFocusIn : xEventFocusOut);
  return manager_.dispatchViewEvent(view, event);
}

surface_test::Snapshot WidgetsTest::paintTree(xView* root) { return surface_test::paintSubtree(manager_, root); }

// The view must have been laid out, since its layout rectangle places the painter. Background goes
// before content, as a later background would cover what the content drew.
surface_test::Snapshot WidgetsTest::paintView(xView* view, int surfaceWidth, int surfaceHeight) {
  text_.clearDraws();
  surface_test::PaintedSurface surface(surfaceWidth, surfaceHeight, true);
  xRect whole;
  whole.setXYWH(0, 0, surfaceWidth, surfaceHeight);
  xPainter painter(&surface.screen(), view->getLayoutRect(), xRegion(whole));
  xViewEvent_paint background(xEventPaintBackground, painter);
  manager_.dispatchViewEvent(view, background);
  xViewEvent_paint content(xEventPaintContent, painter);
  manager_.dispatchViewEvent(view, content);
  return surface.snapshot();
}

// A failed ASSERT leaves only this helper, not the test that called it.
void WidgetsTest::showOnScreen(xView* root) {
  ASSERT_TRUE(root->show(xShowToTop | xShowActivate));
  ASSERT_TRUE(loop_.runUntilIdle());
  ASSERT_NE(root->getHostWindow(), nullptr);
}

// Runs the loop until idle before counting, so two calls around a change tell how many frames it
// caused. The result is -1 without a window, apart from 0 for a window that has presented nothing.
int WidgetsTest::presented(xView* root) {
  EXPECT_TRUE(loop_.runUntilIdle());
  xWindowObject* window = root->getHostWindow();
  const xPlatform::HeadlessWindow* fake = window != nullptr ? loop_.backend().window(window->getHandle()) : nullptr;
  return fake != nullptr ? static_cast<int>(fake->presents().size()) : -1;
}

}  // namespace widgets_test
