/*
 * Sets up and takes down the surroundings of a widget test. The constructor puts a merged resource
 * table, the registered classes and the fixture's window manager into process-wide hooks; the
 * destructor closes the windows and takes the manager and language hooks out again. In between,
 * showInWindow() builds a host window around one element, and run() or advance() lets the loop
 * carry out what the test has caused. Pictures are compared from the last frame the fake window
 * presented.
 */
#include "app_widgets_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/image_compare.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/program_classes.h"
#include "loader_xwin/translation.h"
#include "platform/resources.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

namespace app_widgets_test {
namespace {

const char kEnglish[] = "Lang = Language\nLong = A very long language name that never fits\nNone = None";
const char kChinese[] = "Lang = 语言\nLong = 一个很长很长很长很长很长的名字\nNone = 无";

// Orders two strings by their upper-case bytes. When one is the beginning of the other the shorter
// comes first, and strings that differ only in case are equal, so "abc" is less than "ABCD" but
// neither less nor greater than "ABC".
bool foldedLess(const char* left, const char* right) {
  for (; *left != '\0' && *right != '\0'; ++left, ++right) {
    const int l = std::toupper(static_cast<unsigned char>(*left));
    const int r = std::toupper(static_cast<unsigned char>(*right));
    if (l != r) return l < r;
  }
  return *left == '\0' && *right != '\0';
}

// res/ with the test's two language tables in place of any the folder has.
const platform::resources::Table& testTable() {
  static const std::vector<platform::resources::Entry> entries = [] {
    const platform::resources::Table& res = resourceTable_res();
    std::vector<platform::resources::Entry> merged;
    for (std::size_t i = 0; i < res.count; ++i) {
      const platform::resources::Entry& entry = res.entries[i];
      if (std::strcmp(entry.type, "INI") != 0) merged.push_back(entry);
    }
    // The size leaves out the terminating zero, which is no part of the table's text. The entry
    // only points at the array, which has static storage.
    merged.push_back({"IDR_INI_ENGLISH", "INI", reinterpret_cast<const std::uint8_t*>(kEnglish), sizeof kEnglish - 1});
    merged.push_back({"IDR_INI_CHINESE", "INI", reinterpret_cast<const std::uint8_t*>(kChinese), sizeof kChinese - 1});
    // Appending broke the order, so the merged list is sorted again by name and then by type, both
    // without regard to case.
    std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
      if (foldedLess(a.name, b.name)) return true;
      if (foldedLess(b.name, a.name)) return false;
      return foldedLess(a.type, b.type);
    });
    return merged;
  }();
  // The table points into `entries`. Both are static and the vector is never changed again, so the
  // pointers hold for the whole run.
  static const platform::resources::Table table{entries.data(), entries.size()};
  return table;
}

}  // namespace

AppWidgetsTest::AppWidgetsTest(Text text) {
  if (text == Text::FixedWidth) text_.emplace();
  platform::resources::useTable(testTable());
  RegisterProgramClasses();
  setSvgWindowManager(&manager_);
  setSvgRasterizer(&rasterizeSvgImage);
  setSvgDrawMode(xSvgRasterizeAtDraw);
  setCurrentWindowManager(&manager_);
  setScale(1.0f);
}

AppWidgetsTest::~AppWidgetsTest() {
  // Closing comes first and the loop runs after it, so work queued by the close is done while the
  // manager and the hooks are still in place. Only then are the closed views deleted.
  if (root_ != nullptr) root_->close();
  run();
  manager_.closeAllWindows();
  run();
  manager_.deleteClosedViews();
  if (languageInstalled_) {
    UninitLanguage();
    setTextTranslator(nullptr);
    lcAll_.reset();
  }
  // manager_ is destroyed right after this body, so the global pointers to it must be gone by
  // then.
  setSvgWindowManager(nullptr);
  setCurrentWindowManager(nullptr);
}

void AppWidgetsTest::setScale(float scale) {
  testing_support::setFakeMonitorScale(loop_, manager_, scale);
}

xView* AppWidgetsTest::loadElement(const std::string& xml) { return testing_support::loadElementView(xml); }

xView* AppWidgetsTest::showInWindow(const std::string& xml, int left, int top, int width, int height) {
  xView* view = loadElement(xml);
  // Nothing has been created yet at this point, so an element that fails to load leaves root_ as
  // it was.
  if (view == nullptr) return nullptr;
  root_ = new xFrameLayout();
  root_->m_strId = "host";
  root_->m_width = width;
  root_->m_height = height;
  root_->m_drawableBg.setColor(xColor{0xFFFFFFFF});
  toRootLayoutParams(root_->getLayoutInParent())->m_rectLogic.setXYWH(left, top, width, height);
  root_->addChildView(view);
  root_->show(xShowToTop | xShowActivate);
  run();
  return view;
}

void AppWidgetsTest::run() { loop_.runUntilIdle(); }

void AppWidgetsTest::advance(int ms, int stepMs) { loop_.advanceInSteps(ms, stepMs); }

xPlatform::HeadlessWindow* AppWidgetsTest::fakeOf(xView* view) { return loop_.windowOf(view); }

xPoint AppWidgetsTest::centreOf(xView* view) {
  const xRect rect = view->getLayoutRect();
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

xPoint AppWidgetsTest::screenPointOf(xView* view, const xPoint& clientPoint) {
  xPlatform::HeadlessWindow* fake = fakeOf(view);
  // Without a window the origin is (0, 0) and the client point comes back unchanged. For a window
  // at (100, 100), client point (20, 30) gives (120, 130).
  const xRect window = fake != nullptr ? fake->rect() : xRect{};
  return {window.left + clientPoint.x, window.top + clientPoint.y};
}

void AppWidgetsTest::useLanguage(bool chinese) {
  if (!languageInstalled_) {
    // Made only once and before the first setenv, while LC_ALL still has its outer value; a later
    // switch of language must not replace it.
    lcAll_.emplace("LC_ALL");
    languageInstalled_ = true;
  }
  setenv("LC_ALL", chinese ? "zh_CN.UTF-8" : "en_US.UTF-8", 1);
  InitLanguage();
  setTextTranslator(&TranslateText);
}

std::size_t AppWidgetsTest::otherWindowCount() {
  std::size_t count = 0;
  for (xWindowObject* window : manager_.windowList()) {
    // A closed root can still be in the manager's list, so it is left out by its flag.
    if (window->m_pRootView != root_ && !window->m_pRootView->m_bClosed) ++count;
  }
  return count;
}

testing::AssertionResult AppWidgetsTest::looksLike(xView* root, const std::string& name) {
  xPlatform::HeadlessWindow* fake = fakeOf(root);
  if (fake == nullptr) return testing::AssertionFailure() << "no window for " << name;
  // Asks for a fresh paint and runs the loop, so the last present shows the current state. The row
  // length passed on is four bytes a pixel: 400 pixels make 1600 bytes.
  loop_.backend().pushPaint(root->getHostWindow()->getHandle());
  run();
  if (fake->presents().empty()) return testing::AssertionFailure() << "nothing presented for " << name;
  const xPlatform::HeadlessImage& frame = fake->presents().back().frame;
  return testing_support::matchesReference(frame.pixels.data(), frame.width, frame.height, frame.width * 4,
                                           "loader_xwin", name);
}

}  // namespace app_widgets_test
