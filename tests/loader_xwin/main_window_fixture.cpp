/*
 * Builds the surroundings in which tests run a real CMainWindow, with callbacks in place of the
 * processor and the page factory. The constructor loads resources, registers classes and sets the
 * global hooks before any window opens. makeWindow() then opens the window with links(), and
 * click() feeds it mouse input through the loop's backend. The callbacks write to the fixture's
 * fields, which the tests read afterwards.
 */
#include "main_window_fixture.h"

#include "loader_xwin/launcher_main.h"
#include "loader_xwin/program_classes.h"
#include "platform/resources.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

namespace main_window_test {

MainWindowTest::MainWindowTest() {
  platform::resources::useTable(resourceTable_res());
  RegisterProgramClasses();
  // SVG pictures as the station draws them: rasterised before drawing.
  setSvgWindowManager(&manager_);
  setSvgRasterizer(&rasterizeSvgImage);
  setSvgDrawMode(xSvgRasterizeAtDraw);
  setCurrentWindowManager(&manager_);
  manager_.refreshMonitors();
  anchor_ = testing_support::showAnchorWindow();
  loop_.runUntilIdle();
}

MainWindowTest::~MainWindowTest() {
  // The views are closed and deleted while the manager is still the current one; the global
  // pointers to it are cleared last.
  manager_.closeAllWindows();
  manager_.deleteClosedViews();
  setSvgWindowManager(nullptr);
  setCurrentWindowManager(nullptr);
}

CMainWindow::Links MainWindowTest::links() {
  CMainWindow::Links links;
  // Read when links() runs, so a test must set it before makeWindow(). Without a processor both
  // callbacks stay empty.
  if (hasProcessor) {
    links.processorState = [this] { return processorState; };
    links.requestRomUpdate = [this](bool accept) { romAnswers.push_back(accept); };
  }
  links.forgetWindow = [this] { ++forgotten; };
  links.getPage = [this](PageType type) -> xView* {
    pageCalls.push_back("get " + std::to_string(type));
    // The request is logged even when the type is outside 1 to 12 and gets no page.
    if (type < 1 || type > 12) return nullptr;
    // A page is built on the first request and handed out again until it is released.
    FakePage*& page = pages[type];
    if (page == nullptr) page = new FakePage(type);
    return page;
  };
  links.releasePage = [this](PageType type) {
    pageCalls.push_back("release " + std::to_string(type));
    const auto found = pages.find(type);
    if (found == pages.end()) return;
    found->second->close();
    // Forgets the closed page, so the next request for this type builds a new one.
    pages.erase(found);
  };
  links.refreshPage = [](xView* page) { ++static_cast<FakePage*>(page)->refreshes; };
  links.setPageProgress = [](xView* page, int percent) { static_cast<FakePage*>(page)->progress.push_back(percent); };
  return links;
}

CMainWindow* MainWindowTest::makeWindow() {
  window_ = new CMainWindow(links());
  window_->show(xShowToTop | xShowActivate | xShowRestore);
  window_->invalidate(true);
  // A fatal ASSERT is not possible here, because gtest allows it only in functions that return
  // void.
  EXPECT_TRUE(loop_.runUntilIdle());
  return window_;
}

xPlatform::HeadlessWindow* MainWindowTest::fakeOf(xView* root) { return loop_.windowOf(root); }

void MainWindowTest::click(xView* view) {
  xWindowObject* window = view->getHostWindow();
  // Ends just this function; the calling test goes on.
  ASSERT_NE(window, nullptr);
  const xRect rect = view->getLayoutRect();
  const xPoint middle{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  loop_.backend().pushMouseMove(window->getHandle(), middle);
  loop_.backend().pushMouseDown(window->getHandle(), middle);
  loop_.backend().pushMouseUp(window->getHandle(), middle);
  loop_.runUntilIdle();
}

std::vector<std::string> MainWindowTest::traces() {
  std::vector<std::string> texts;
  for (const auto& trace : api_.traces()) texts.push_back(trace.text);
  return texts;
}

}  // namespace main_window_test
