/*
 * Supplies the test doubles and the set-up that the view tests share. The recording handler,
 * style, filter and view write each callback as a who:what entry into one journal, and an event
 * callback returns true only if its name is in answering(). A test thus picks who consumes an
 * event and then reads the journal for the order of the calls. The ViewsTest constructor empties
 * both, registers the classes and monitors and makes its manager current, which must happen before
 * any view is created.
 */
#include "views_fixture.h"

#include "platform/resources.h"
#include "xwindow/window/class_registries.h"

const platform::resources::Table& viewTestResources();

namespace views_test {
namespace {

std::string eventName(const xViewEvent& event) { return std::to_string(event.type); }

// Records `what` for `who` and answers as configured.
bool record(const std::string& who, const std::string& what) {
  journal().push_back(who + ":" + what);
  return answering().count(who) > 0;
}

std::string scaleChange(float newScale, float oldScale) {
  // to_string writes six decimals, and four characters keep two of them: a change from 1 to 1.5
  // reads scale 1.50<-1.00, the new scale first.
  return "scale " + std::to_string(newScale).substr(0, 4) + "<-" + std::to_string(oldScale).substr(0, 4);
}

xViewHandler* createRecordingHandler() { return new RecordingHandler(); }
// Hands out the one static style on every call, unlike the other creators, so whoever receives it
// must not delete it.
xStyle* createRecordingStyle() { return &RecordingStyle::shared(); }
xView* createFixedBox() { return new FixedBox(); }
xView* createTextView() { return new TextView(); }
xView* createRecordingView() { return new RecordingView(); }

}  // namespace

std::vector<std::string>& journal() {
  static std::vector<std::string> entries;
  return entries;
}

std::set<std::string>& answering() {
  static std::set<std::string> names;
  return names;
}

RecordingHandler::RecordingHandler(int priority, std::string name) : xViewHandler(priority), m_name(std::move(name)) {}

void RecordingHandler::loadAttributes(pugi::xml_node element) {
  const pugi::xml_attribute name = element.attribute("name");
  if (!name) return;
  m_name = name.value();
  // The node is a handle into the caller's document, so the attribute disappears there too. Its
  // text is copied into m_name first.
  element.remove_attribute(name);
}

void RecordingHandler::onAttach() { ++m_attachCount; }

bool RecordingHandler::onEvent(xView* /*view*/, xViewEvent& event) { return record(m_name, eventName(event)); }

bool RecordingHandler::onScaleChanged(xView* view, float newScale, float oldScale) {
  return record(m_name, view->m_strId + " " + scaleChange(newScale, oldScale));
}

RecordingStyle& RecordingStyle::shared() {
  static RecordingStyle style;
  return style;
}

bool RecordingStyle::onEvent(xView* /*view*/, xViewEvent& event) { return record("style", eventName(event)); }

bool RecordingStyle::onScaleChanged(xView* view, float newScale, float oldScale) {
  return record("style", view->m_strId + " " + scaleChange(newScale, oldScale));
}

bool RecordingFilter::onEvent(xView* /*view*/, xViewEvent& event) { return record("filter", eventName(event)); }

bool RecordingView::onEvent(xViewEvent& event) { return record(m_strId, eventName(event)); }

bool RecordingView::onScaleChanged(float newScale, float oldScale) {
  // The answer of record is dropped and the base class decides the result, so answering() has no
  // effect on a view's own scale changes.
  record(m_strId, scaleChange(newScale, oldScale));
  return xFrameLayout::onScaleChanged(newScale, oldScale);
}

FixedBox::FixedBox(int width, int height) : m_fixedWidth(width), m_fixedHeight(height) {
  m_width = xCustomSize;
  m_height = xCustomSize;
}

ViewsTest::ViewsTest() {
  journal().clear();
  answering().clear();
  platform::resources::useTable(viewTestResources());
  registerCoreViewClasses();
  registerViewClass("xTextView", createTextView);
  registerViewClass("FixedBox", createFixedBox);
  registerViewClass("RecordingView", createRecordingView);
  registerHandlerClass("RecordingHandler", createRecordingHandler);
  registerStyleClass("RecordingStyle", createRecordingStyle);

  const struct {
    const char* name;
    float scale;
    int left;
  } monitors[] = {{kMonitor100, 1.0f, 0},    {kMonitor125, 1.25f, 1920}, {kMonitor150, 1.5f, 3840},
                  {kMonitor200, 2.0f, 5760}, {kMonitorScale0, 0.0f, 7680}};
  for (const auto& monitor : monitors) testing_support::addTestMonitor(manager_, monitor.name, monitor.scale, monitor.left);
  xRect workArea;
  workArea.setXYWH(0, 0, 1920, 1040);
  manager_.setWorkArea(workArea);
  setCurrentWindowManager(&manager_);
}

// The current manager is a global setting, and it must not point to manager_ once the fixture is
// gone.
ViewsTest::~ViewsTest() { setCurrentWindowManager(nullptr); }

std::unique_ptr<xFrameLayout> ViewsTest::makeRoot(const char* monitor, int width, int height) {
  std::unique_ptr<xFrameLayout> root(makeView<xFrameLayout>("root", width, height));
  auto* params = toRootLayoutParams(root->getLayoutInParent());
  // With a null monitor the name is left untouched, which gives a root without a known monitor.
  if (monitor != nullptr) params->m_strMonitorName = monitor;
  return root;
}

void ViewsTest::layOut(xView* root, int width, int height) {
  xRect bounds;
  bounds.setXYWH(0, 0, width, height);
  manager_.layoutViewInBoundRect(root, bounds);
}

}  // namespace views_test
