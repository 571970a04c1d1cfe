// The program's own windows on an X server (an Xvfb of the test's own with openbox), its station
// started on this thread as the program starts it and driven through the server as a user drives
// it: the main window on the failed page, the feedback and settings windows opened by its title
// buttons. Hovering each kind of button keeps its label (the screen against the headless
// reference picture of the hovered state), and while a report's upload is held by the stand-in
// upload service, a second Submit, Return and Space start no second report, neither in the window
// that sent it nor in one opened after that window was closed; the report's end is told by one
// result box, and its files are gone.
// X11 harness first: X.h defines None, a name gtest uses.
#include "xwindow/x11/x11_fixture.h"

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "../button_labels_fixture.h"
#include "../report_fixtures.h"
#include "launcher_on_x11.h"
#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/feedback_msg_box.h"
#include "loader_xwin/feedback_widget.h"
#include "loader_xwin/feedback_worker.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/main_window.h"
#include "loader_xwin/translation.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "platform/resources.h"
#include "support/fake_loader_api.h"
#include "support/image_compare.h"
#include "support/scoped_home.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xRadioButton.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xWindowObject.h"

namespace {

using button_labels::Host;
using button_labels::State;
using button_labels::Subject;

bool hovered(xView* view) {
  if (auto* button = dynamic_cast<xButton*>(view)) return button->isHovered();
  if (auto* radio = dynamic_cast<xRadioButton*>(view)) return radio->isHovered();
  return false;
}

class ProgramButtonsX11Test : public testing_support::X11Test {
 protected:
  // A report is collected, zipped and sent by the worker: slow on a loaded machine.
  static constexpr int kReportWaitMs = 60000;

  ProgramButtonsX11Test() : X11Test(true, [] { setenv("LC_ALL", "C.UTF-8", 1); }) {}

  ~ProgramButtonsX11Test() override {
    if (HasFailure()) {
      for (const auto& trace : api_.traces()) std::fprintf(stderr, "%s %s\n", trace.tag.c_str(), trace.text.c_str());
    }
    if (station_ != nullptr) {
      station_->BeforeThreadShutdown();
      station_.reset();
    }
    setTextTranslator(nullptr);
    setSvgWindowManager(nullptr);
    unsetenv("LC_ALL");
  }

  // The program's station on this thread, started as the program starts it; its main window is
  // then put on the failed page, as the loader's failure puts it.
  void startProgram() {
    platform::resources::useTable(resourceTable_res());
    station_ = std::make_unique<CMainStation>();
    station_->setParts(programPartsThen(*station_, [this](CMainWindow& main) { main_ = &main; }));
    ASSERT_TRUE(station_->registerCurrentThread());
    ASSERT_TRUE(station_->afterRegister());
    ASSERT_NE(main_, nullptr);
    main_->ShowPage(button_labels::kFailedPage);
    ASSERT_TRUE(runUntil([&] { return viewable(main_); })) << "the main window is not mapped";
  }

  bool runUntil(const std::function<bool()>& done, int waitMs = kWaitMs) {
    return runLoopUntil(*station_, done, waitMs);
  }
  // `view`'s rectangle on the screen.
  xRect screenRectOf(xView* view) {
    const xRect window = GetWindowRectOfView(view);
    return view->getLayoutRect().offsetBy(window.left, window.top);
  }
  // The middle of `view` on the screen, once the pointer there reaches its window: a window just
  // closed stays on the screen until the window manager has taken its frame away, and what lands
  // on it meanwhile is lost.
  xPoint reachableMiddleOf(xView* view) {
    const xRect rect = screenRectOf(view);
    const xPoint middle{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    const auto window = static_cast<Window>(view->getHostWindow()->getHandle());
    EXPECT_TRUE(runUntil([&] { return pointerReaches(window, middle.x, middle.y); }))
        << view->m_strId << " stays covered";
    return middle;
  }
  void pointAt(xView* view) {
    const xPoint middle = reachableMiddleOf(view);
    movePointer(middle.x, middle.y);
  }
  void clickOn(xView* view) {
    const xPoint middle = reachableMiddleOf(view);
    click(middle.x, middle.y);
  }
  // The window of `host`, opened by its title button; null when it did not come up.
  xView* openHost(Host host) {
    const char* opener = button_labels::openerOf(host);
    if (opener == nullptr) return main_;
    clickOn(main_->findViewById(opener));
    xView* root = nullptr;
    const bool shown = runUntil([&] {
      root = button_labels::hostView(*main_, host);
      return root != nullptr && viewable(root);
    });
    return shown ? root : nullptr;
  }
  // Closes the window of `host` by its close button; the main window stays.
  bool closeHost(Host host, xView* root) {
    if (host == Host::MainWindow) return true;
    clickOn(root->findViewById("ButtonClose"));
    return runUntil([&] { return button_labels::hostView(*main_, host) == nullptr; });
  }
  // The program started with its log and configuration folders and uploads allowed to `server`
  // (which holds them), its feedback window opened and a report submitted: the window once the
  // upload has reached the server, else null.
  CFeedbackWidget* submitHeldReport(const report_test::UploadServer& server) {
    const std::string root = getAppRootPath();
    const std::string log = "a log line\n";
    const std::string config =
        "[diagnose]\nuploadurl=" + server.url() + "\nuploadcafile=" + report_test::pkiFile("root1") + "\n";
    if (!pathFileMkdir(root + "log") || !pathFileMkdir(root + "config") ||
        !writeFile(root + "log/Brellium.log", log.data(), static_cast<int>(log.size())) ||
        !writeFile(root + "config/config.ini", config.data(), static_cast<int>(config.size()))) {
      ADD_FAILURE() << "the program's folders were not made";
      return nullptr;
    }
    api_.allowUpload = true;
    startProgram();
    if (HasFatalFailure()) return nullptr;
    auto* feedback = dynamic_cast<CFeedbackWidget*>(openHost(Host::Feedback));
    if (feedback == nullptr) {
      ADD_FAILURE() << "the feedback window did not open";
      return nullptr;
    }
    clickOn(feedback->submitButton());
    if (!runUntil([&] { return !server.request().empty(); }, kReportWaitMs)) {
      ADD_FAILURE() << "the report was not uploaded";
      return nullptr;
    }
    return feedback;
  }
  // The traced lines that start with `prefix`.
  int tracesStarting(const std::string& prefix) {
    int count = 0;
    for (const auto& trace : api_.traces()) {
      if (trace.text.rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }
  // Submit, Return and Space on the feedback window, and the events they bring handled.
  void tryToSubmitAgain(CFeedbackWidget* feedback) {
    clickOn(feedback->submitButton());
    tapKey(XK_Return);
    tapKey(XK_space);
    // One pass takes every event the server has for the window by now.
    runUntil([] { return true; });
  }
  // What the screen shows of `rect` against the reference picture `name` (never remade here).
  ::testing::AssertionResult screenShows(const xRect& rect, const std::string& name) {
    const std::vector<std::uint32_t> pixels = screenshot(rect.left, rect.top, rect.width(), rect.height());
    return testing_support::matchesReference(pixels.data(), rect.width(), rect.height(), rect.width() * 4,
                                             "loader_xwin", name, testing_support::ReferenceUpdate::Never);
  }

  testing_support::ScopedHome home_;
  testing_support::FakeLoaderApi api_;
  testing_support::ScopedLoaderApi scopedApi_{api_};
  std::unique_ptr<CMainStation> station_;
  CMainWindow* main_ = nullptr;
};

TEST_F(ProgramButtonsX11Test, HoveringEachKindOfButtonKeepsItsLabel) {
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  button_labels::storeUncheckedChoices();
  for (const Subject& subject : button_labels::subjects()) {
    xView* root = openHost(subject.host);
    ASSERT_NE(root, nullptr) << subject.name << ": its window did not open";
    xView* view = root->findViewById(subject.id);
    ASSERT_NE(view, nullptr) << subject.name;
    pointAt(view);
    ASSERT_TRUE(runUntil([&] { return hovered(view); })) << subject.name << " is not hovered";
    // The hovered frame reaches the screen after the redraw: wait for it, then say what differs.
    const std::string name = button_labels::referenceName(subject, State::Hover, 100);
    const xRect rect = screenRectOf(view);
    ::testing::AssertionResult shown = ::testing::AssertionFailure();
    runUntil([&] { return static_cast<bool>(shown = screenShows(rect, name)); });
    EXPECT_TRUE(shown);
    ASSERT_TRUE(closeHost(subject.host, root)) << subject.name << ": its window did not close";
  }
}

TEST_F(ProgramButtonsX11Test, ASecondSubmitWhileTheUploadIsHeldStartsNoSecondReport) {
  report_test::UploadServer server("host", "held", home_.path("server"));
  CFeedbackWidget* feedback = submitHeldReport(server);
  ASSERT_NE(feedback, nullptr);
  ASSERT_TRUE(feedback->waitingView()->isAppeared());
  tryToSubmitAgain(feedback);

  // The first report ends; a second one, had it been queued, would run before the queue's next
  // task and reach the service.
  server.release();
  ASSERT_TRUE(runUntil([&] { return main_->feedbackResultBox() != nullptr; }, kReportWaitMs)) << "no result box";
  GetFeedbackTaskQueue()->syncCall([] {});
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(tracesStarting("Start feedback process"), 1);
}

// The feedback window closed while its report's upload is held, by its close button and by the
// window manager's close key: the report goes on, a window opened again waits for it and starts
// nothing, and its end is told once, whether a feedback window is open then or not.
class ClosedDuringTheUploadX11Test : public ProgramButtonsX11Test, public testing::WithParamInterface<bool> {};

TEST_P(ClosedDuringTheUploadX11Test, TheReportGoesOnAndItsEndIsToldOnce) {
  const bool openAtTheEnd = GetParam();
  report_test::UploadServer server("host", "held", home_.path("server"));
  CFeedbackWidget* feedback = submitHeldReport(server);
  ASSERT_NE(feedback, nullptr);

  ASSERT_TRUE(closeHost(Host::Feedback, feedback)) << "the close button did not close the window";
  feedback = dynamic_cast<CFeedbackWidget*>(openHost(Host::Feedback));
  ASSERT_NE(feedback, nullptr) << "the feedback window did not open again";
  EXPECT_TRUE(feedback->waitingView()->isAppeared());
  tryToSubmitAgain(feedback);

  // The window manager's close key (openbox: Alt+F4) on the focused feedback window, once the
  // window manager holds its keys again after the keyboard change our first key announced.
  ASSERT_TRUE(runUntil([&] { return feedback->isFocusWithin(); })) << "the feedback window has no focus";
  key(XK_Alt_L, true);
  ASSERT_TRUE(windowManagerCaughtUp()) << "the window manager did not answer";
  tapKey(XK_F4);
  key(XK_Alt_L, false);
  ASSERT_TRUE(runUntil([&] { return main_->feedbackWidget() == nullptr; })) << "Alt+F4 did not close the window";
  if (openAtTheEnd) {
    feedback = dynamic_cast<CFeedbackWidget*>(openHost(Host::Feedback));
    ASSERT_NE(feedback, nullptr) << "the feedback window did not open again";
    EXPECT_TRUE(feedback->waitingView()->isAppeared());
    tryToSubmitAgain(feedback);
  }
  EXPECT_TRUE(main_->feedbackReport().isRunning());

  server.release();
  ASSERT_TRUE(runUntil([&] { return main_->feedbackResultBox() != nullptr && viewable(main_->feedbackResultBox()); },
                       kReportWaitMs))
      << "no result box";
  GetFeedbackTaskQueue()->syncCall([] {});
  // One more pass: a second outcome, had there been one, would come now.
  runUntil([] { return true; });
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(tracesStarting("Start feedback process"), 1);
  EXPECT_EQ(tracesStarting("CFeedbackWidget::onMessage"), 1);
  int boxes = 0;
  for (xWindowObject* window : station_->windowList()) {
    if (dynamic_cast<CFeedbackMessageBox*>(window->m_pRootView) != nullptr) ++boxes;
  }
  EXPECT_EQ(boxes, 1);
  CFeedbackMessageBox* box = main_->feedbackResultBox();
  EXPECT_EQ(box->textView()->getText(), TranslateText("`?Thank for you feedback! you can view your exported file"));
  EXPECT_EQ(box->iconView()->picture().name, "pop_icon_success.svg");
  EXPECT_TRUE(pathFileExist(box->exportPath())) << box->exportPath();
  // The success closed the window that waited.
  EXPECT_EQ(main_->feedbackWidget(), nullptr);
  EXPECT_TRUE(report_test::folderEntries(getAppRootPath() + "tmp/feedback").empty());
}

INSTANTIATE_TEST_SUITE_P(WindowAtTheEnd, ClosedDuringTheUploadX11Test, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "OpenAgain" : "Closed";
                         });

}  // namespace
