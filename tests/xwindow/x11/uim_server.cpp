/*
 * Runs a uim-xim input method server for the tests and puts the process back as it was afterwards.
 * The constructor saves the locale, makes this process adopt orphaned descendants, sets the
 * environment and launches the server, waiting until it is registered on the display. stop() ends
 * the server and the helpers it left, then restores the settings. `ready` is true only after a
 * live server was seen.
 */
#include "xwindow/x11/uim_server.h"

#include "support/x_server.h"

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace testing_support {

UimServer::UimServer() {
  const char* locale = std::setlocale(LC_ALL, nullptr);
  savedLocale_ = locale != nullptr ? locale : "C";
  // As a subreaper this process becomes the parent of helpers whose own parent has gone, which is
  // how stopHelperServers() recognizes them. The old setting is read first so that stop() can
  // restore it.
  subreaper_ = ::prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper_) == 0 && ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  if (useLocale()) launch();
}

void UimServer::stop() {
  // The server goes before its helpers: they become children of this process only once their
  // parent has ended.
  stopChild(pid);
  ready = false;
  if (subreaper_) {
    stopHelperServers();
    ::prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper_);
    subreaper_ = false;
  }
  xModifiers_.reset();
  lcAll_.reset();
  locPath_.reset();
  std::setlocale(LC_ALL, savedLocale_.c_str());
}

void UimServer::stopHelperServers() {
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only directories named by digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": the name may hold blanks, so it is read up to its last ')'.
    std::ifstream statFile(entry.path() / "stat");
    std::string stat;
    std::getline(statFile, stat);
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream rest(stat.substr(close + 1));
    rest >> state >> parent;
    // The kernel keeps 15 characters of a name.
    if (parent != self || stat.compare(open + 1, close - open - 1, "uim-helper-serv") != 0) continue;
    pid_t helper = static_cast<pid_t>(std::stol(name));
    stopChild(helper);
  }
}

bool UimServer::useLocale() {
  // The variables are set before the locale is chosen and before the launch, which hands this
  // environment to the server.
  locPath_.emplace("LOCPATH", ZRB_TEST_LOCALE_DIR);
  lcAll_.emplace("LC_ALL", "zh_CN.UTF-8");
  xModifiers_.emplace("XMODIFIERS", "@im=uim");
  return std::setlocale(LC_ALL, "") != nullptr;
}

void UimServer::launch() {
  Display* watcher = XOpenDisplay(nullptr);
  if (watcher == nullptr) return;
  const Window root = DefaultRootWindow(watcher);
  // Asked for before the server starts, so that its registration cannot slip by unnoticed.
  XSelectInput(watcher, root, PropertyChangeMask);
  XSync(watcher, False);
  const char* argv[] = {"uim-xim", "--engine=py", nullptr};
  // A failed start leaves pid at 0, which skips the waiting loop.
  if (posix_spawnp(&pid, "uim-xim", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = 0;
  const Atom servers = XInternAtom(watcher, "XIM_SERVERS", False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10000);
  while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(watcher, root, servers, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      // Xlib hands back 32-bit property items as longs, the size of an Atom, so the data can be
      // read as an array of them.
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(watcher, atoms[i]);
        if (name != nullptr && std::string(name) == "@server=uim") {
          // Its selection owner is the live server (a stale entry names a gone one).
          ready = XGetSelectionOwner(watcher, atoms[i]) != None;
        }
        if (name != nullptr) XFree(name);
      }
    }
    if (data != nullptr) XFree(data);
    if (ready) break;
    // Emptied because only the wake-up matters: the property is read anew on each pass, at the
    // latest after 100 ms, until the ten seconds are over.
    while (XPending(watcher) > 0) {
      XEvent event;
      XNextEvent(watcher, &event);
    }
    pollfd descriptor{ConnectionNumber(watcher), POLLIN, 0};
    ::poll(&descriptor, 1, 100);
  }
  XCloseDisplay(watcher);
}

}  // namespace testing_support
