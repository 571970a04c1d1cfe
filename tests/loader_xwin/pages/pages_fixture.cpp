/*
 * Builds the surroundings that each page test runs in and keeps at most one content page shown in
 * a root frame. The constructor points process-wide settings (resource table, window manager,
 * desktop backend, translator) at this fixture's members and the program's tables, and the
 * destructor takes down the pages first and those pointers last. A page goes from the factory into
 * the frame through showPage and back through releaseShown, which also deletes it; shown_ just
 * points at it. Changes of page, scale or language end in layOut, since no native window does the
 * layout.
 */
#include "pages_fixture.h"

#include <cstdlib>

#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/program_classes.h"
#include "loader_xwin/translation.h"
#include "platform/resources.h"
#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xViewEvent.h"
#include "xwindow/window/xViewTree.h"

namespace pages_test {
namespace {

struct MonitorEntry {
  const char* name;
  float scale;
};
constexpr MonitorEntry kMonitors[] = {{"SCALE100", 1.0f}, {"SCALE125", 1.25f}, {"SCALE150", 1.5f}, {"SCALE200", 2.0f}};

}  // namespace

ScopedLocale::ScopedLocale(const std::optional<std::string>& lang) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
  if (lang) setenv("LANG", lang->c_str(), 1);
}

PagesTest::PagesTest() : locale_(std::make_unique<ScopedLocale>("en_US.UTF-8")) {
  platform::resources::useTable(resourceTable_res());
  // As the station sets it: the pinned Latin and Chinese fonts, tried in order.
  setDefaultFontFamily(CMainStation::kFontFamilies);
  platform::desktop::setBackend(&desktop_);
  RegisterProgramClasses();
  // The monitors share one place and size and differ in name and scale, so a move between them
  // changes the scale alone.
  for (const MonitorEntry& monitor : kMonitors) {
    xWindowManager::Monitor entry;
    entry.scale = monitor.scale;
    entry.monitorRect.setXYWH(0, 0, 1920, 1080);
    entry.workArea.setXYWH(0, 0, 1920, 1040);
    manager_.addMonitor(monitor.name, entry);
  }
  setCurrentWindowManager(&manager_);
  setSvgWindowManager(&manager_);
  setSvgRasterizer(&rasterizeSvgImage);
  setSvgDrawMode(xSvgRasterizeAtDraw);
  InitLanguage();
  setTextTranslator(&TranslateText);
  // The ellipsis cycle outlives a single page, so it is reset here or a test would begin at the
  // dot count the last one reached.
  ResetEllipsisForTests();

  area_ = std::make_unique<xFrameLayout>();
  area_->m_strId = "ContentPage";
  area_->m_width = kContentWidth;
  area_->m_height = kContentHeight;
  area_->m_drawableBg.setColor(xColor(0xFFF1F7FB));
  toRootLayoutParams(area_->getLayoutInParent())->m_strMonitorName = monitorOf(1.0f);
  // The old scale is given as 0 because the area has had none yet; moveToScale passes the real
  // one.
  manager_.dispatchScaleChange(area_.get(), 1.0f, 0, true);
  layOut();
}

PagesTest::~PagesTest() {
  // Pages go while the manager and the desktop backend are still set, because closing and deleting
  // views may use both.
  releaseShown();
  area_.reset();
  manager_.deleteClosedViews();
  UninitLanguage();
  setTextTranslator(nullptr);
  setSvgWindowManager(nullptr);
  setCurrentWindowManager(nullptr);
  platform::desktop::setBackend(nullptr);
}

std::string PagesTest::monitorOf(float scale) {
  for (const MonitorEntry& monitor : kMonitors) {
    // Exact comparison is sound here: 1, 1.25, 1.5 and 2 have exact float values. Another scale
    // fails the test and falls back to the first monitor.
    if (monitor.scale == scale) return monitor.name;
  }
  ADD_FAILURE() << "no monitor of scale " << scale;
  return kMonitors[0].name;
}

CContentPage* PagesTest::showPage(PageType type) {
  // Asking for the shown type again refreshes the same page, so a test that needs a newly made one
  // calls releaseShown first.
  if (shown_ != nullptr && shown_->GetPageType() == type) {
    shown_->Refresh();
    return shown_;
  }
  releaseShown();
  CContentPage* page = CPageFactory::GetInstance().GetPage(type);
  if (page == nullptr) return nullptr;
  area_->addChildView(page);
  shown_ = page;
  layOut();
  return page;
}

void PagesTest::moveToScale(float scale) {
  const float old = area_->getScale(0);
  toRootLayoutParams(area_->getLayoutInParent())->m_strMonitorName = monitorOf(scale);
  manager_.dispatchScaleChange(area_.get(), scale, old, true);
  layOut();
}

void PagesTest::releaseShown() {
  if (shown_ == nullptr) return;
  // The type is read and the page taken out of the area before Release closes it; the deletion
  // itself waits for deleteClosedViews.
  const PageType type = shown_->GetPageType();
  area_->removeChildView(shown_);
  CPageFactory::GetInstance().Release(type);
  shown_ = nullptr;
  manager_.deleteClosedViews();
}

void PagesTest::chooseLanguage(int language) {
  // The old locale object is destroyed before the new one is made. A plain assignment would do it
  // the other way round, running the old destructor after the new settings.
  locale_.reset();
  locale_ = std::make_unique<ScopedLocale>(language == 2 ? "zh_CN.UTF-8" : "en_US.UTF-8");
  ReloadLanguage();
  layOut();
}

void PagesTest::advance(int ms, int stepMs) { loop_.advanceInSteps(ms, stepMs); }

void PagesTest::layOut() {
  xRect bounds;
  bounds.setXYWH(0, 0, area_->measureWidth(), area_->measureHeight());
  manager_.layoutViewInBoundRect(area_.get(), bounds);
  // Without a native window no relayout request is carried out: every group is laid out again,
  // parents first, as the window's layout pass would after a change of text or visibility.
  walkSubtree(area_.get(), [](xView* view) {
    view->layoutChildren(view->getContentRect());
    return true;
  });
}

surface_test::Snapshot PagesTest::paintArea() {
  layOut();
  return surface_test::paintSubtree(manager_, area_.get());
}

void PagesTest::click(xView* button) {
  // A null button ends this function only; the calling test runs on after the recorded failure.
  ASSERT_NE(button, nullptr);
  xMouseEvent down(xEventMouseDown, 1, 0, {0, 0});
  manager_.dispatchViewEvent(button, down);
  xMouseEvent up(xEventMouseUp, 1, 0, {0, 0});
  manager_.dispatchViewEvent(button, up);
}

std::string PagesTest::textOf(const char* id) {
  auto* view = find<xTextView>(id);
  return view != nullptr ? view->getText() : std::string();
}

std::vector<std::string> PagesTest::traceTexts() const {
  std::vector<std::string> texts;
  for (const auto& trace : api_.traces()) texts.push_back(trace.text);
  return texts;
}

}  // namespace pages_test
