// The X11 backend's tests: an Xvfb of the test's own (openbox under it when asked), the "x11"
// backend chosen on it, and a second connection of the test's own for what a user and other
// clients do: XTest input, reading properties, screenshots of the root window.
#pragma once

// gtest first: X.h defines None, a name gtest uses.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/recording_window_sink.h"
#include "support/x_server.h"
#include "support/x_user.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/platform/x11/x11_backend.h"

class xView;

namespace testing_support {

// The test is the user (XUser): its pointer, keys and screenshots go through client().
class X11Test : public ::testing::Test, public XUser {
 protected:
  // Generous: a loaded machine runs several servers at once.
  static constexpr int kWaitMs = 10000;

  // `beforeBackend` runs once the server is up, before the backend opens it (the locale and an
  // input method server, say).
  explicit X11Test(bool windowManager = false, const std::function<void()>& beforeBackend = {});
  explicit X11Test(const XServer::Options& options, const std::function<void()>& beforeBackend = {});
  ~X11Test() override;
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << "Xvfb did not start";
    ASSERT_NE(backend_, nullptr) << "the x11 backend did not open the display";
    ASSERT_NE(client_, nullptr);
  }

  xPlatform::X11Backend& backend() { return *backend_; }
  Display* client() { return client_; }
  std::vector<std::string>& log() { return log_; }

  // A window of `params` logging to log() under `name`; shown when `show`.
  struct TestWindow {
    std::unique_ptr<RecordingWindowSink> sink;
    std::unique_ptr<xPlatform::NativeWindow> window;
    Window handle() const { return static_cast<Window>(window->nativeHandle()); }
  };
  TestWindow makeWindow(const std::string& name, const xPlatform::WindowParams& params);

  // Runs the backend's events as the loop does (dispatch, then translate unless handled) until
  // `done` holds; false when it did not within kWaitMs.
  bool pumpUntil(const std::function<bool()>& done);
  // Runs passes of `loop` (a station driven by the test, the backend's events included) until
  // `done` holds; false when it did not within `waitMs`.
  bool runLoopUntil(xKernel::xThreadLocal& loop, const std::function<bool()>& done, int waitMs = kWaitMs);
  // Runs events until the log has a line `line`.
  bool pumpUntilLogged(const std::string& line);
  // Runs the events the server has for us now (a round trip of the backend's connection first).
  void pumpPending();
  // Runs events until a round trip of both connections brings none (what the backend asked while
  // handling one, a focus change say, comes back before this returns); false when events still
  // came after kWaitMs.
  bool pumpUntilQuiet();
  // Makes the server see every request of the test's connection and of the backend's.
  void syncBoth();
  // Waits until the window manager has handled every event it had before this call (it answers a
  // request of ours, which it reads after them); false when no answer came within kWaitMs. The
  // first XTest key announces a keyboard change, on which the window manager binds its keys again:
  // one of its key bindings pressed before it has done so may go to the focused window instead.
  bool windowManagerCaughtUp();
  // Whether the window of the root view `root` is viewable on the server (mapped, with its
  // ancestors).
  using XUser::viewable;
  bool viewable(xView* root);

  // XUser's, once the backend's requests have reached the server too.
  std::vector<std::uint32_t> screenshot(int x, int y, int width, int height);
  // A 32-bit property of `window` (format 32 comes as longs); empty when absent.
  std::vector<long> longProperty(Window window, const char* name);
  std::string stringProperty(Window window, const char* name);

  XServer server_;
  std::unique_ptr<xPlatform::X11Backend> ownedBackend_;
  xPlatform::X11Backend* backend_ = nullptr;
  Display* client_ = nullptr;
  std::vector<std::string> log_;
};

class X11WindowManagerTest : public X11Test {
 protected:
  X11WindowManagerTest() : X11Test(true) {}
};

// Lines of `log` that start with `prefix` (a window's name and a blank, say).
std::vector<std::string> linesStarting(const std::vector<std::string>& log, const std::string& prefix);

}  // namespace testing_support
