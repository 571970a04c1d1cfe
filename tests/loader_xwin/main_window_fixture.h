// The main window's test ground: the UI loop on the headless backend with the fake clock, the
// scripted loader for the traces, the layouts of res/ in the resource table, the toolkit's,
// widgets' and application's classes registered, and stand-in pages and processor behind the
// window's links that record what the window asks of them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "loader_xwin/main_window.h"
#include "support/fake_loader_api.h"
#include "support/ui_loop.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xWindowManager.h"

namespace main_window_test {

// File names mapped to resources by the launcher's rule.
class TestWindowManager : public xWindowManager {
 public:
  bool resolveResourceName(std::string& name, std::string& type) override;
};

// A page that counts what the window asks of it.
class FakePage : public xFrameLayout {
 public:
  explicit FakePage(PageType type) : type_(type) { m_strId = "page" + std::to_string(type); }
  PageType type_;
  int refreshes = 0;
  std::vector<int> progress;
};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest();
  ~MainWindowTest() override;

  // Links to the stand-ins: pages 1-12 exist, the processor answers `processorState`.
  CMainWindow::Links links();
  // A main window on the stand-ins, shown as the station shows it, with the loop run.
  CMainWindow* makeWindow();
  xPlatform::HeadlessWindow* fakeOf(xView* root);
  // A left click on the middle of `view`, through the window system.
  void click(xView* view);
  // Texts the window traced, in order.
  std::vector<std::string> traces();

  testing_support::UiLoop loop_;
  testing_support::FakeLoaderApi api_;
  testing_support::ScopedLoaderApi scopedApi_{api_};
  TestWindowManager manager_;
  // A window of its own, so closing the main window does not end the loop.
  xFrameLayout* anchor_ = nullptr;

  // The stand-ins' records.
  bool hasProcessor = true;
  int processorState = 0;
  std::vector<bool> romAnswers;
  int forgotten = 0;
  std::map<PageType, FakePage*> pages;  // alive, made by getPage
  std::vector<std::string> pageCalls;   // "get 3", "release 3"
  CMainWindow* window_ = nullptr;
};

}  // namespace main_window_test
