#include "xwindow/x11/uim_server.h"

#include "support/x_server.h"

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace testing_support {

void UimServer::stop() {
  stopChild(pid);
  ready = false;
}

bool UimServer::makeLocale() {
  const std::string locales = home.path("locale");
  std::filesystem::create_directories(locales);
  const std::string make = "localedef -i zh_CN -f UTF-8 " + locales + "/zh_CN.UTF-8 >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return false;
  ::setenv("LOCPATH", locales.c_str(), 1);
  ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
  ::setenv("XMODIFIERS", "@im=uim", 1);
  return std::setlocale(LC_ALL, "") != nullptr;
}

void UimServer::launch() {
  Display* watcher = XOpenDisplay(nullptr);
  if (watcher == nullptr) return;
  const Window root = DefaultRootWindow(watcher);
  XSelectInput(watcher, root, PropertyChangeMask);
  XSync(watcher, False);
  const char* argv[] = {"uim-xim", "--engine=py", nullptr};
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
