// An X server of the test's own (Xvfb, one screen) for as long as the fixture lives: DISPLAY
// points at it meanwhile. Each test process starts its own on a free display number, so tests
// run side by side; a window manager (openbox) and a compositing manager (xcompmgr) can be
// started under it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

// What xcompmgr paints where no window lies: its root, without a background picture, is grey.
inline constexpr std::uint32_t kCompositorRootColour = 0xff808080u;

class XServer {
 public:
  struct Options {
    int width = 1024;
    int height = 768;
    int depth = 24;
    bool windowManager = false;  // openbox, waited for until it manages the screen
    bool compositor = false;     // xcompmgr (no shadows), waited for until it composites (below)
  };

  XServer();
  explicit XServer(const Options& options);
  // Stops the window manager and the server, and puts DISPLAY back.
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":<n>"; empty when the server (or the asked window manager) did not start in time.
  const std::string& display() const { return display_; }
  bool running() const { return !display_.empty(); }
  // Kills the server now (as a lost display), waiting until it has gone.
  void kill();
  // Starts xcompmgr when none runs, stops it when one does; false when it did not start or stop
  // in time. A start waits until the manager composites: it owns _NET_WM_CM_S0, which it takes
  // before it redirects the windows (until then the server shows a translucent window over black),
  // its redirection is in place and it has painted a frame (a probe window of the fixture's own in
  // the screen's bottom-right corner, gone again when this returns).
  bool startCompositor();
  bool stopCompositor();
  // Holds the compositing manager started here where it stands (SIGSTOP), or lets it go on
  // (SIGCONT): what happens meanwhile is not painted. False when none was started here.
  bool pauseCompositor(bool paused);
  // What became of the compositing manager started here, for a failure's message: "runs (pid N)",
  // "ended with status N", "killed by signal N" or "not started". The child is left to reap.
  std::string compositorState() const;

 private:
  bool startServer(const Options& options);
  bool startWindowManager();

  pid_t serverPid_ = 0;
  pid_t windowManagerPid_ = 0;
  pid_t compositorPid_ = 0;
  std::string display_;
  std::optional<std::string> savedDisplay_;
};

// Asks a child of the test to end (SIGTERM), kills it when it has not within a few seconds, and
// reaps it; sets `pid` to 0. Nothing when `pid` is not positive.
void stopChild(pid_t& pid);

}  // namespace testing_support
