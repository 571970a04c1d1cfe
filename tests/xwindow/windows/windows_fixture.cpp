/*
 * Turns what happens to the test views into lines of text that tests can compare. Each
 * RecordingView writes its events, clicks and destruction into one process-wide journal, and a
 * SignalRecorder keeps the signals it hears in a list of its own. A separate set of live views
 * lets the fixture's destructor tell which roots a test has already deleted. The fixture empties
 * the journal before and after a test, and makes its manager the current one before any view is
 * built.
 */
#include "windows_fixture.h"

#include <set>
#include <utility>

#include "xwindow/kernel/xpainter.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/LayoutParams.h"

namespace windows_test {

std::vector<std::string>& journal() {
  static std::vector<std::string> lines;
  return lines;
}

// Compares from just after the first colon and only over the length of `what`, so it matches a
// prefix: "activate" finds both "root:activate 1" and "root:activate 0". An id must therefore hold
// no colon.
std::vector<std::string> journalOf(const std::string& what) {
  std::vector<std::string> found;
  for (const std::string& line : journal()) {
    const auto colon = line.find(':');
    if (colon != std::string::npos && line.compare(colon + 1, what.size(), what) == 0) found.push_back(line);
  }
  return found;
}

namespace {

// The casts are unchecked, so the event's type must agree with its real class. A type not listed
// here is still recorded, by its number.
std::string describe(xViewEvent& event) {
  auto point = [](const xPoint& p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
  switch (event.type) {
    case xEventKeyDown: return "keyDown " + std::to_string(static_cast<xViewEvent_key&>(event).keyCode);
    case xEventKeyUp: return "keyUp " + std::to_string(static_cast<xViewEvent_key&>(event).keyCode);
    case xEventKeyLongPress: return "longPress " + std::to_string(static_cast<xViewEvent_key&>(event).keyCode);
    case xEventMouseMove: return "move " + point(static_cast<xMouseEvent&>(event).point);
    case xEventMouseEnter: return "enter";
    case xEventMouseLeave: return "leave";
    case xEventMouseWheel: return "wheel " + std::to_string(static_cast<xMouseWheelEvent&>(event).delta);
    case xEventMouseDown: return "down " + point(static_cast<xMouseEvent&>(event).point);
    case xEventMouseUp: return "up " + point(static_cast<xMouseEvent&>(event).point);
    case xEventMouseDoubleClick: return "doubleClick " + point(static_cast<xMouseEvent&>(event).point);
    case xEventFocusIn: return "focusIn";
    case xEventFocusOut: return "focusOut";
    case xEventFocusMove: {
      // The new focus comes first, then the old one, with "-" where there is no view.
      auto& move = static_cast<xViewEvent_FocusMove&>(event);
      return "focusMove " + (move.newFocus != nullptr ? move.newFocus->m_strId : "-") + " " +
             (move.oldFocus != nullptr ? move.oldFocus->m_strId : "-");
    }
    case xEventActivate: return std::string("activate ") + (static_cast<xViewEvent_bool&>(event).value ? "1" : "0");
    case xEventPaintBackground:
    case xEventPaintContent: {
      const xRect clip = static_cast<xViewEvent_paint&>(event).painter.clip().boundingRect();
      return std::string(event.type == xEventPaintBackground ? "paintBg " : "paintContent ") +
             xPlatform::rectText(clip);
    }
    case xEventDisplayChanged: return "displayChanged";
    default: return "event " + std::to_string(event.type);
  }
}

}  // namespace

// Pointers are only looked up here, not followed, so a pointer to a deleted view may be asked
// about.
std::set<const RecordingView*>& aliveViews() {
  static std::set<const RecordingView*> views;
  return views;
}

RecordingView::RecordingView() { aliveViews().insert(this); }

RecordingView::~RecordingView() {
  aliveViews().erase(this);
  journal().push_back(m_strId + ":deleted");
}

// The line is written before the hook runs, so it stands whatever the hook does. A type found in
// `handles` ends here as handled and does not reach the base class.
bool RecordingView::onEvent(xViewEvent& event) {
  journal().push_back(m_strId + ":" + describe(event));
  if (onAny) onAny(event);
  for (int type : handles) {
    if (type == event.type) return true;
  }
  return xFrameLayout::onEvent(event);
}

void RecordingView::onClick() { journal().push_back(m_strId + ":click"); }

bool RecordingView::onScaleChanged(float newScale, float oldScale) {
  const bool handled = xFrameLayout::onScaleChanged(newScale, oldScale);
  // The hook is emptied before it is called. If it causes another scale change it does not run
  // again, and it may install a successor.
  if (auto once = std::exchange(onceScaleChanged, nullptr)) once();
  return handled;
}

bool RecordingView::onRectChanged(const xRect& oldRect) {
  const bool handled = xFrameLayout::onRectChanged(oldRect);
  if (auto once = std::exchange(onceRectChanged, nullptr)) once();
  return handled;
}

void SignalRecorder::listen(xSignal& signal, const std::string& name) {
  names_.emplace_back(&signal, name);
  signal.connect(this, &SignalRecorder::slot);
}

// The signal's address gives the name, "?" if it was not registered. pointer2 is read as a view,
// except for a signal listened to as "key", whose line ends after the value.
int SignalRecorder::slot(xSignal* signal, int value1, void* /*pointer1*/, int /*value2*/, void* pointer2) {
  std::string name = "?";
  for (const auto& [known, text] : names_) {
    if (known == signal) name = text;
  }
  auto* view = static_cast<xView*>(pointer2);
  lines.push_back(name + " " + std::to_string(value1) + (view != nullptr && name != "key" ? " " + view->m_strId : ""));
  if (onEmit) onEmit();
  return 0;
}

WindowsTest::WindowsTest() {
  journal().clear();
  setCurrentWindowManager(&manager_);
}

WindowsTest::~WindowsTest() {
  // The queue of closed views goes first, since it may hold some of the roots. The live set then
  // keeps a root deleted there, or by the test itself, from being deleted twice.
  manager_.deleteClosedViews();
  for (RecordingView* root : roots_) {
    if (aliveViews().count(root) != 0) delete root;
  }
  journal().clear();
}

RecordingView* WindowsTest::makeRoot(const std::string& id, const xRect& rect) {
  auto* root = new RecordingView();
  root->m_strId = id;
  root->m_bOverlap = false;
  // The size goes into the view and the position into the root parameters: 100, 50, 300, 150 gives
  // 200 by 100, placed by m_rectLogic.
  root->m_width = rect.width();
  root->m_height = rect.height();
  RootLayoutParams* params = toRootLayoutParams(root->getLayoutInParent());
  params->m_rectLogic = rect;
  roots_.push_back(root);
  return root;
}

RecordingView* WindowsTest::addChild(xView* parent, const std::string& id, const xRect& rect) {
  auto* child = new RecordingView();
  child->m_strId = id;
  child->m_bOverlap = false;
  child->m_width = rect.width();
  child->m_height = rect.height();
  // The position becomes margins: 10, 10, 60, 50 gives a view of 50 by 40 with left and top
  // margins of 10.
  child->m_marginLeft = rect.left;
  child->m_marginTop = rect.top;
  parent->addChildView(child);
  return child;
}

xPlatform::HeadlessWindow* WindowsTest::fake(xView* root) {
  xWindowObject* window = root->getHostWindow();
  return window != nullptr ? loop_.backend().window(window->getHandle()) : nullptr;
}

}  // namespace windows_test
