// Another X client that owns CLIPBOARD, for the tests of pasting what others copied.
#pragma once

#include "xwindow/platform/x11/x11_xlib.h"
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

namespace testing_support {

// Another client on a thread of its own that owns CLIPBOARD and answers each form from a table
// (a missing form is refused); it answers nothing at all when `silent`.
class ClipboardOwner {
 public:
  struct Answer {
    std::string type;  // the property's type, e.g. "UTF8_STRING", "INCR"
    std::string bytes;
  };
  ClipboardOwner(const std::string& display, std::map<std::string, Answer> answers, bool silent = false)
      : answers_(std::move(answers)), silent_(silent), stop_(::eventfd(0, EFD_CLOEXEC)) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
    XSync(display_, False);
    runner_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "clipboard-owner");
      serve();
    });
  }
  ~ClipboardOwner() {
    const std::uint64_t one = 1;
    (void)::write(stop_, &one, sizeof one);
    if (runner_.joinable()) runner_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
    ::close(stop_);
  }
  int requests() const { return requests_; }

 private:
  void serve() {
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
      }
      pollfd descriptors[] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_, POLLIN, 0}};
      // Bounded: the destructor's wake-up ends it anyway.
      if (::poll(descriptors, 2, 10000) <= 0 || descriptors[1].revents != 0) return;
    }
  }
  void answer(const XSelectionRequestEvent& request) {
    ++requests_;
    if (silent_) return;
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.time = request.time;
    char* name = XGetAtomName(display_, request.target);
    const auto found = answers_.find(name != nullptr ? name : "");
    if (name != nullptr) XFree(name);
    if (found != answers_.end()) {
      XChangeProperty(display_, request.requestor, request.property,
                      XInternAtom(display_, found->second.type.c_str(), False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(found->second.bytes.data()),
                      static_cast<int>(found->second.bytes.size()));
      notify.property = request.property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
    XFlush(display_);
  }

  std::map<std::string, Answer> answers_;
  bool silent_;
  int stop_;
  Display* display_ = nullptr;
  Window window_ = 0;
  std::thread runner_;
  std::atomic<int> requests_{0};
};

}  // namespace testing_support
