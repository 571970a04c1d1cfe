/*
 * Starts Xvfb and, on request, openbox and xcompmgr as child processes, and waits on real signs
 * that each is ready instead of sleeping for a fixed time. The server reports its display number
 * through a pipe; that number goes into DISPLAY, from which the helpers learn where to connect.
 * The window manager is ready when its root property appears, the compositor when a probe window's
 * pixel shows on the screen. The child pids are the shared state: 0 means no child, and stopChild
 * brings a pid back to 0.
 */
#include "support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

// Applies to each wait by itself, so the server, the window manager and the compositor do not
// share one budget.
constexpr int kStartTimeoutMs = 20000;
// A stuck child must not hang the test: after this it is killed.
constexpr int kTermTimeoutMs = 3000;

// Looks the program up on PATH and returns 0 when it cannot be started, a value stopChild ignores.
// The argv pointers refer to the strings in `args`, which outlive the call.
pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

// Whether the root window names a window manager's check window (EWMH).
bool windowManagerRuns(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads one 32-bit item at most. A missing property is no error: the type comes back as None and
  // the test below fails.
  const int rc = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                    &format, &count, &after, &data);
  const bool found = rc == Success && type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

// The compositing manager of screen 0 announces itself by owning this selection, so an owner other
// than None means one is present.
bool compositorRuns(Display* display) {
  return XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None;
}

// The colour of the probe window that the compositing manager must paint before it counts as
// running (see startCompositor).
constexpr unsigned long kProbeColour = 0x2a5c8e;

// An Xlib error handler takes no user data, so the count has to live outside the function.
int probeErrors = 0;
int countProbeError(Display*, XErrorEvent*) {
  ++probeErrors;
  return 0;
}

// Whether the manager composites: it owns the selection, `probe` (mapped in the bottom-right
// corner) is redirected, which of a window of the root's depth only the manager's redirection
// does, and the screen shows the probe, which then only the manager paints.
bool compositorComposites(Display* display, Window probe) {
  if (!compositorRuns(display)) return false;
  probeErrors = 0;
  auto* previous = XSetErrorHandler(countProbeError);
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, probe);  // BadMatch unless redirected
  // Requests are buffered and errors arrive later. The round trip brings any error in while the
  // counting handler is still installed; Xlib's default handler would end the test process.
  XSync(display, False);
  XSetErrorHandler(previous);
  // After an error the pixmap id names nothing, so there is nothing to free.
  if (probeErrors != 0) return false;
  XFreePixmap(display, pixmap);
  const int screen = DefaultScreen(display);
  // Reads only the last pixel of the screen, (1023, 767) at 1024 x 768, which is just where the 1
  // x 1 probe lies.
  XImage* shown = XGetImage(display, DefaultRootWindow(display), DisplayWidth(display, screen) - 1,
                            DisplayHeight(display, screen) - 1, 1, 1, AllPlanes, ZPixmap);
  if (shown == nullptr) return false;
  // The mask drops the bits above the 24 of red, green and blue.
  const bool painted = (XGetPixel(shown, 0, 0) & 0xffffff) == kProbeColour;
  XDestroyImage(shown);
  return painted;
}

// Asks until `holds` does, at most kStartTimeoutMs.
bool pollUntil(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  // The condition is asked before the deadline is checked, so it is tried at least once and
  // success needs no sleep.
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

void stopChild(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGCONT);  // a child held by pauseCompositor ends too
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTermTimeoutMs);
  for (;;) {
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    // waitpid gives 0 while the child still runs. An error other than EINTR means there is no such
    // child to reap, so waiting on would be pointless.
    if (reaped == pid || (reaped < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait has no deadline; it is only repeated when a signal
      // interrupts it.
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A reaped pid may be reused by the system, so it is forgotten here; a second call then does
  // nothing.
  pid = 0;
}

XServer::XServer() : XServer(Options{}) {}

XServer::XServer(const Options& options) {
  if (!startServer(options)) return;
  // The window manager comes first, and the compositor is not tried when it fails. An empty
  // display_ is what makes running() false.
  if ((options.windowManager && !startWindowManager()) || (options.compositor && !startCompositor())) {
    stopChild(compositorPid_);
    stopChild(windowManagerPid_);
    display_.clear();
  }
}

XServer::~XServer() {
  // The helpers are clients of the server, so they are ended while it still exists.
  stopChild(compositorPid_);
  stopChild(windowManagerPid_);
  kill();
  if (savedDisplay_) {
    ::setenv("DISPLAY", savedDisplay_->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

void XServer::kill() { stopChild(serverPid_); }

bool XServer::startServer(const Options& options) {
  int fds[2];
  // Close-on-exec keeps both ends out of children, except for the write end handed to Xvfb below.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end goes to Xvfb without close-on-exec: dup2 onto itself clears the flag.
  posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth);
  // -displayfd: the server picks a free display number and writes it when it accepts clients.
  serverPid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp", "-screen", "0",
                      screen, "+extension", "RANDR"},
                     &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string number;
  // Our own write end is closed by now, so a server that exits early gives end of file at once
  // instead of using up the timeout.
  if (serverPid_ != 0) {
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, kStartTimeoutMs) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  }
  ::close(fds[0]);
  // Covers a failed spawn, a timeout and an early end alike. Otherwise the digits up to the
  // newline make the name: "7" becomes ":7".
  if (number.empty()) {
    stopChild(serverPid_);
    return false;
  }
  // Saved before DISPLAY is overwritten. The helpers started later inherit the new value through
  // the environment.
  const char* old = std::getenv("DISPLAY");
  if (old != nullptr) savedDisplay_ = old;
  display_ = ":" + number;
  ::setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

bool XServer::startWindowManager() {
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) return false;
  // Watched before the start: the manager's property cannot slip by unseen.
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  XSync(display, False);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  windowManagerPid_ = spawn({"openbox", "--sm-disable"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  bool runs = false;
  while (windowManagerPid_ != 0 && !(runs = windowManagerRuns(display))) {
    // The time left is worked out anew on each pass, so a stream of property changes cannot push
    // the deadline back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  XCloseDisplay(display);
  return runs;
}

bool XServer::startCompositor() {
  if (compositorPid_ != 0) return true;
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) return false;
  const int screen = DefaultScreen(display);
  const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), DisplayWidth(display, screen) - 1,
                                           DisplayHeight(display, screen) - 1, 1, 1, 0, 0, kProbeColour);
  XSetWindowAttributes unmanaged{};
  // Keeps a window manager from framing or moving the probe, which must stay on the pixel that is
  // read. It has to be set before the window is mapped.
  unmanaged.override_redirect = True;
  XChangeWindowAttributes(display, probe, CWOverrideRedirect, &unmanaged);
  XMapRaised(display, probe);
  XSync(display, False);
  // Simple compositing: no shadows or fading change what the screen shows.
  compositorPid_ = spawn({"xcompmgr", "-n"}, nullptr);
  // The pid is tested first, so a failed spawn returns at once instead of polling for the full
  // timeout.
  const bool runs = compositorPid_ != 0 && pollUntil([&] { return compositorComposites(display, probe); });
  XDestroyWindow(display, probe);
  XCloseDisplay(display);
  return runs;
}

std::string XServer::compositorState() const {
  if (compositorPid_ <= 0) return "not started";
  siginfo_t info{};
  // WNOWAIT leaves an ended child waitable, so stopChild can still reap it. With WNOHANG a running
  // child leaves si_pid at 0, which differs from its pid.
  if (::waitid(P_PID, static_cast<id_t>(compositorPid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != compositorPid_) {
    return "runs (pid " + std::to_string(compositorPid_) + ")";
  }
  if (info.si_code == CLD_EXITED) return "ended with status " + std::to_string(info.si_status);
  return "killed by signal " + std::to_string(info.si_status);
}

bool XServer::pauseCompositor(bool paused) {
  // The pid check matters: kill with pid 0 would signal the test's own process group.
  return compositorPid_ > 0 && ::kill(compositorPid_, paused ? SIGSTOP : SIGCONT) == 0;
}

bool XServer::stopCompositor() {
  if (compositorPid_ == 0) return true;
  stopChild(compositorPid_);
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) return false;
  // The server gives up the selection when it handles the closed connection, which may be shortly
  // after the child was reaped.
  const bool stopped = pollUntil([display] { return !compositorRuns(display); });
  XCloseDisplay(display);
  return stopped;
}

}  // namespace testing_support
