// The folder chooser on a real X display (an Xvfb of the test's own), the launcher's entry running
// the station on the "x11" backend with the scripted loader: a stand-in zenity first on PATH notes
// its process id and waits, as a user who has not answered yet. Meanwhile the feedback window keeps
// running its timers, repaints what another window uncovered, and takes no click; closing it ends
// the chooser.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "launcher_on_x11.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/feedback_widget.h"
#include "loader_xwin/main_window.h"
#include "support/fake_loader_api.h"
#include "support/scoped_env.h"
#include "support/scoped_home.h"
#include "support/x_server.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/window/xWindowObject.h"

// Last: Xlib's macros (None, Status) clash with names of the headers above.
#include <X11/Xlib.h>

#include "support/x_user.h"

namespace {

// Drives the window from the UI thread, one step per timer tick; every step that comes is timer
// work done while the chooser waits. A second connection of the test's own plays the other
// clients and the user. A generous real-time bound turns a hang into a failure.
class Driver : public xKernel::xTimerHandler {
 public:
  static constexpr int kStepMs = 50;
  static constexpr auto kBound = std::chrono::seconds(60);
  // Steps the chooser must stay open through, each one a timer that ran meanwhile.
  static constexpr int kStepsWhileOpen = 20;

  Driver(CMainWindow*& window, const std::string& display, std::string pidFile)
      : window_(window), pidFile_(std::move(pidFile)), started_(std::chrono::steady_clock::now()),
        client_(XOpenDisplay(display.c_str())), user_(client_) {}
  ~Driver() {
    if (client_ != nullptr) XCloseDisplay(client_);
  }

  void start() { timer_.start(kStepMs, this, &Driver::step); }

  bool timedOut = false;
  pid_t chooserPid = 0;
  int stepsWhileOpen = 0;
  bool uncoveredUnpainted = false;
  bool repainted = false;
  bool closedByClick = false;
  bool stillOpenAtTheEnd = false;

 private:
  enum class Stage { open, waitForChooser, settle, cover, uncover, checkPaint, click, closeAll };

  void step(xKernel::xThreadTimer*, int) {
    if (window_ == nullptr || client_ == nullptr) return;
    if (std::chrono::steady_clock::now() - started_ > kBound) {
      timedOut = true;
      finish();
      return;
    }
    CFeedbackWidget* feedback = window_->feedbackWidget();
    if (feedback != nullptr && feedback->isFolderChooserOpen()) ++stepsWhileOpen;
    switch (stage_) {
      case Stage::open:
        window_->ShowFeedbackWidget(window_->m_strId);
        feedback = window_->feedbackWidget();
        if (feedback == nullptr || !feedback->isAppeared()) return;
        feedback->directoryButton()->m_signalClicked.emit();
        stage_ = Stage::waitForChooser;
        return;
      case Stage::waitForChooser: {
        const std::string pid = readString(pidFile_);
        if (pid.empty()) return;
        chooserPid = static_cast<pid_t>(std::stol(pid));
        rect_ = feedback->getHostWindow()->native()->rect();
        stage_ = Stage::settle;
        return;
      }
      case Stage::settle: {
        // The window's first frame may still be on its way (a loaded machine): the picture to
        // compare with is the painted one, the same in two reads a step apart.
        std::vector<std::uint32_t> now = shot();
        const bool painted =
            !now.empty() && std::adjacent_find(now.begin(), now.end(), std::not_equal_to<>()) != now.end();
        const bool same = now == before_;
        before_ = std::move(now);
        if (painted && same) stage_ = Stage::cover;
        return;
      }
      case Stage::cover: {
        // Another client's window over the feedback window, then gone: the server exposes it.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0xff00ff;
        cover_ = XCreateWindow(client_, DefaultRootWindow(client_), rect_.left, rect_.top,
                               static_cast<unsigned>(rect_.width()), static_cast<unsigned>(rect_.height()), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                               &attributes);
        XMapRaised(client_, cover_);
        XSync(client_, False);
        stage_ = Stage::uncover;
        return;
      }
      case Stage::uncover:
        XDestroyWindow(client_, cover_);
        XSync(client_, False);
        // Not painted yet (this is the UI thread): only a repaint brings the pixels back.
        uncoveredUnpainted = shot() != before_;
        stage_ = Stage::checkPaint;
        return;
      case Stage::checkPaint:
        if (shot() != before_) return;
        repainted = true;
        stage_ = Stage::click;
        return;
      case Stage::click: {
        // The user clicks the feedback window's close button: the window is modal to the chooser.
        // Once the pointer there reaches the window, so the click is not lost on another one.
        xView* close = feedback->findViewById("ButtonClose");
        const xRect button = close->getLayoutRect();
        const int x = rect_.left + (button.left + button.right) / 2;
        const int y = rect_.top + (button.top + button.bottom) / 2;
        if (!user_.pointerReaches(static_cast<Window>(feedback->getHostWindow()->getHandle()), x, y)) return;
        user_.click(x, y);
        stage_ = Stage::closeAll;
        return;
      }
      case Stage::closeAll:
        if (stepsWhileOpen < kStepsWhileOpen) return;
        closedByClick = feedback == nullptr;
        stillOpenAtTheEnd = feedback != nullptr && feedback->isFolderChooserOpen();
        finish();
        return;
    }
  }

  void finish() {
    timer_.stop();
    window_->CloseAll();
  }

  // The feedback window's pixels on the screen.
  std::vector<std::uint32_t> shot() { return user_.screenshot(rect_.left, rect_.top, rect_.width(), rect_.height()); }

  CMainWindow*& window_;
  std::string pidFile_;
  std::chrono::steady_clock::time_point started_;
  Display* client_;
  testing_support::XUser user_;
  xKernel::xThreadTimer timer_;
  Stage stage_ = Stage::open;
  xRect rect_;
  std::vector<std::uint32_t> before_;
  Window cover_ = 0;
};

TEST(ChooserX11, TheWindowGoesOnWhileTheChooserWaitsAndClosingItEndsTheChooser) {
  testing_support::XServer server;
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  testing_support::ScopedHome home;
  testing_support::FakeLoaderApi loader;
  testing_support::ScopedLoaderApi loaderScope(loader);
  // The stand-in chooser: notes its process id, then waits for an answer that never comes.
  const std::string bin = home.path("bin");
  const std::string pidFile = home.path("chooser.pid");
  ASSERT_TRUE(pathFileMkdir(bin));
  const std::string script = std::string("#!/bin/sh\necho $$ > \"") + pidFile + ".tmp\"\nmv \"" + pidFile +
                             ".tmp\" \"" + pidFile + "\"\nexec sleep 600\n";
  ASSERT_TRUE(writeFile(bin + "/" + kChooserProgram, script.data(), static_cast<int>(script.size())));
  ASSERT_EQ(::chmod((bin + "/" + kChooserProgram).c_str(), 0700), 0);
  const char* path = std::getenv("PATH");
  testing_support::ScopedEnv pathScope("PATH", bin + ":" + (path != nullptr ? path : ""));
  CMainWindow* window = nullptr;
  Driver driver(window, server.display(), pidFile);
  runLauncherOnX11(window, [&driver] { driver.start(); });

  EXPECT_FALSE(driver.timedOut);
  ASSERT_GT(driver.chooserPid, 0) << "the stand-in chooser never ran";
  EXPECT_GE(driver.stepsWhileOpen, Driver::kStepsWhileOpen) << "timers ran while it waited";
  EXPECT_TRUE(driver.uncoveredUnpainted) << "the server keeps no copy of the window";
  EXPECT_TRUE(driver.repainted) << "the uncovered window was painted again";
  EXPECT_FALSE(driver.closedByClick) << "a click on the window is ignored while the chooser is open";
  EXPECT_TRUE(driver.stillOpenAtTheEnd);
  // Closing the window ended the chooser, and the process reaped it.
  EXPECT_EQ(::kill(driver.chooserPid, 0), -1);
  if (HasFailure()) {
    for (const auto& trace : loader.traces()) ADD_FAILURE() << trace.tag << " " << trace.text;
  }
}

}  // namespace
