// Smoke test of a problem report on a real X display (an Xvfb of the test's own): the launcher's
// entry runs the station on the "x11" backend with the scripted loader, the main window opens the
// feedback window, a report is submitted with uploads off and an export folder, the real report
// worker runs on its thread, and the result box appears; the export file is then in the folder and
// the report's temporary files are gone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../report_fixtures.h"
#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "launcher_on_x11.h"
#include "loader_xwin/feedback_msg_box.h"
#include "loader_xwin/feedback_widget.h"
#include "loader_xwin/main_window.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"
#include "support/x_server.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

namespace {

// Drives the window from the UI thread: submits once the feedback window is up, then waits for
// the result box and closes everything. A generous real-time bound turns a hang into a failure.
class Driver : public xKernel::xTimerHandler {
 public:
  static constexpr int kStepMs = 50;
  static constexpr auto kBound = std::chrono::seconds(60);

  Driver(CMainWindow*& window, std::string exportFolder)
      : window_(window), exportFolder_(std::move(exportFolder)), started_(std::chrono::steady_clock::now()) {}

  void start() { timer_.start(kStepMs, this, &Driver::step); }

  bool submitted = false;
  bool resultShown = false;
  bool timedOut = false;
  std::string resultText;
  std::string resultPath;

 private:
  void step(xKernel::xThreadTimer*, int) {
    if (window_ == nullptr) return;
    if (std::chrono::steady_clock::now() - started_ > kBound) {
      timedOut = true;
      finish();
      return;
    }
    if (!submitted) {
      window_->ShowFeedbackWidget(window_->m_strId);
      CFeedbackWidget* feedback = window_->feedbackWidget();
      if (feedback == nullptr || !feedback->isAppeared()) return;
      feedback->describeEdit()->setText("Smoke test: the screen stays black");
      feedback->directoryEdit()->setText(exportFolder_);
      feedback->submitButton()->m_signalClicked.emit();
      submitted = true;
      return;
    }
    CFeedbackMessageBox* box = window_->feedbackResultBox();
    if (box == nullptr || box->getHostWindow() == nullptr || !box->isAppeared()) return;
    resultShown = true;
    resultText = box->textView()->getText();
    resultPath = box->exportPath();
    finish();
  }

  void finish() {
    timer_.stop();
    window_->CloseAll();
  }

  CMainWindow*& window_;
  std::string exportFolder_;
  std::chrono::steady_clock::time_point started_;
  xKernel::xThreadTimer timer_;
};

TEST(FeedbackX11Smoke, SubmitWithUploadsOffExportsAndShowsTheResultBox) {
  testing_support::XServer server;
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  testing_support::ScopedHome home;
  testing_support::FakeLoaderApi loader;
  loader.allowUpload = false;
  testing_support::ScopedLoaderApi loaderScope(loader);
  const std::string exportFolder = home.path("exports");
  ASSERT_TRUE(pathFileMkdir(exportFolder));
  // A program that runs has its log and configuration folders; an export copies them.
  const std::string root = home.path(".config/Quorvane/Quorvane Zorbelle/");
  ASSERT_TRUE(pathFileMkdir(root + "log") && pathFileMkdir(root + "config"));
  const std::string log = "a log line\n";
  const std::string config = "[diagnose]\nallowupload=0\n";
  ASSERT_TRUE(writeFile(root + "log/Brellium.log", log.data(), static_cast<int>(log.size())));
  ASSERT_TRUE(writeFile(root + "config/config.ini", config.data(), static_cast<int>(config.size())));
  CMainWindow* window = nullptr;
  Driver driver(window, exportFolder);
  runLauncherOnX11(window, [&driver] { driver.start(); });

  EXPECT_FALSE(driver.timedOut);
  ASSERT_TRUE(driver.submitted);
  ASSERT_TRUE(driver.resultShown);
  EXPECT_EQ(driver.resultText, "Thank for you feedback! you can view your exported file");
  if (HasFailure()) {
    for (const auto& trace : loader.traces()) ADD_FAILURE() << trace.tag << " " << trace.text;
  }
  const std::vector<std::string> exported = report_test::folderEntries(exportFolder);
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exportFolder + "/" + exported[0], driver.resultPath);
  EXPECT_GT(pathFileSize(driver.resultPath), 0u);
  EXPECT_TRUE(report_test::folderEntries(getAppRootPath() + "tmp/feedback").empty());
}

}  // namespace
