/*
 * Sets up a test's X server, the backend on it and a second client connection, and runs the
 * backend's events on the calling thread. The pump methods share one step: take an event, dispatch
 * it, and translate it when dispatch does not return 1; they differ in when they stop. Requests on
 * the two connections have no order between them until syncBoth() makes a round trip on each.
 * Waits for a condition end at a deadline and report false, so the test that called decides what
 * failed.
 */
#include "xwindow/x11/x11_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>

#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowObject.h"

namespace testing_support {

namespace {

XServer::Options serverOptions(bool windowManager) {
  XServer::Options options;
  options.windowManager = windowManager;
  return options;
}

}  // namespace

X11Test::X11Test(bool windowManager, const std::function<void()>& beforeBackend)
    : X11Test(serverOptions(windowManager), beforeBackend) {}

// Each early return leaves backend_ or client_ null, and SetUp() turns that into a test failure,
// since a constructor cannot use ASSERT macros.
X11Test::X11Test(const XServer::Options& options, const std::function<void()>& beforeBackend) : server_(options) {
  if (!server_.running()) return;
  if (beforeBackend) beforeBackend();
  xPlatform::registerX11Backend();
  if (!xPlatform::selectBackend("x11")) return;
  backend_ = xPlatform::X11Backend::current();
  client_ = XOpenDisplay(server_.display().c_str());
  // A test that kills the server lives on; the connection is only closed.
  if (client_ != nullptr) {
    // Without a handler of its own, Xlib ends the whole process when a connection breaks.
    XSetIOErrorExitHandler(client_, [](Display*, void*) {}, nullptr);
    actOn(client_);
  }
}

// The body runs before the members go, so the server is still there while the backend and the
// client close. A derived fixture may have released the backend already, so this can be the second
// call.
X11Test::~X11Test() {
  xPlatform::releaseBackend();
  if (client_ != nullptr) XCloseDisplay(client_);
}

// The sink is made first because the window is given a reference to it. Its address stays the same
// when the TestWindow moves, and as the earlier member it is destroyed after the window. Showing
// the window is left to the caller.
X11Test::TestWindow X11Test::makeWindow(const std::string& name, const xPlatform::WindowParams& params) {
  TestWindow made;
  made.sink = std::make_unique<RecordingWindowSink>(name, log_);
  made.window = backend_->createWindow(params, *made.sink);
  return made;
}

// `done` is asked after every event, so a success can leave later events in the queue.
bool X11Test::pumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    while (std::unique_ptr<xPlatform::NativeEvent> event = backend_->takeEvent()) {
      // No more events are awaited after a quit, so the condition as it stands now is the answer.
      if (event->kind() == xPlatform::NativeEventKind::Quit) return done();
      if (event->dispatch() != 1) event->translate();
      if (done()) return true;
    }
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    std::vector<pollfd> descriptors;
    // When the backend says not to wait, the loop goes straight back to taking events. Otherwise
    // the sleep is at most 100 ms, because `done` may depend on something these descriptors do not
    // announce, such as a reply on the client's connection. With 2500 ms left it sleeps up to 100,
    // with 40 left up to 40.
    if (backend_->prepareToWait(descriptors)) {
      ::poll(descriptors.data(), descriptors.size(), static_cast<int>(std::min<long>(left, 100)));
    }
  }
}

bool X11Test::runLoopUntil(xKernel::xThreadLocal& loop, const std::function<bool()>& done, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    syncBoth();
    loop.runUntilIdle();
    // Asked before the deadline is checked, so even a `waitMs` of 0 gives one full pass.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::vector<pollfd> descriptors;
    if (backend_->prepareToWait(descriptors)) ::poll(descriptors.data(), descriptors.size(), 20);
  }
}

// A null root or one without a host window counts as not viewable, so this can be polled while the
// window is still being made.
bool X11Test::viewable(xView* root) {
  xWindowObject* window = root != nullptr ? root->getHostWindow() : nullptr;
  return window != nullptr && XUser::viewable(static_cast<Window>(window->getHandle()));
}

bool X11Test::pumpUntilLogged(const std::string& line) {
  return pumpUntil([&] {
    for (const std::string& logged : log_) {
      // The whole line must match, and lines logged before the call count too: clear the log
      // before waiting for a repeat.
      if (logged == line) return true;
    }
    return false;
  });
}

// The client goes first: events its requests cause for the backend are then already sent when the
// backend's round trip ends, and so lie in its queue.
void X11Test::syncBoth() {
  XSync(client_, False);
  XSync(backend_->display(), False);
}

// There is one round trip, at the start. What handling an event sets off on the server may arrive
// after this returns; pumpUntilQuiet() covers that.
void X11Test::pumpPending() {
  syncBoth();
  while (std::unique_ptr<xPlatform::NativeEvent> event = backend_->takeEvent()) {
    if (event->kind() == xPlatform::NativeEventKind::Quit) return;
    if (event->dispatch() != 1) event->translate();
  }
}

bool X11Test::pumpUntilQuiet() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    syncBoth();
    bool any = false;
    while (std::unique_ptr<xPlatform::NativeEvent> event = backend_->takeEvent()) {
      any = true;
      if (event->kind() == xPlatform::NativeEventKind::Quit) return true;
      if (event->dispatch() != 1) event->translate();
    }
    // A round that followed a round trip and brought no event means nothing is left under way.
    if (!any) return true;
  }
  return false;
}

bool X11Test::windowManagerCaughtUp() {
  // The request: the frame extents of an unmapped window of ours, which the window manager sets.
  const Window root = DefaultRootWindow(client_);
  XSetWindowAttributes attributes{};
  // Chosen as the window is created, before the request goes out, so the answer cannot slip by.
  attributes.event_mask = PropertyChangeMask;
  const Window probe = XCreateWindow(client_, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWEventMask, &attributes);
  const Atom extents = XInternAtom(client_, "_NET_FRAME_EXTENTS", False);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(client_, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(client_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(client_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  bool answered = false;
  while (!answered) {
    XEvent event;
    // Takes only this window's property events out of the queue; the client's other events stay
    // for whoever reads them.
    if (XCheckTypedWindowEvent(client_, probe, PropertyNotify, &event)) {
      // A change of another property is no answer, and the loop looks on.
      answered = event.xproperty.atom == extents;
      continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd readable{ConnectionNumber(client_), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(std::min<long>(left, 100)));
  }
  XDestroyWindow(client_, probe);
  XSync(client_, False);
  return answered;
}

std::vector<std::uint32_t> X11Test::screenshot(int x, int y, int width, int height) {
  XSync(backend_->display(), False);
  return XUser::screenshot(x, y, width, height);
}

// Reads up to 65536 units of 32 bits and leaves the property in place. A missing property has
// format 0 and gives an empty result, as does one of another format.
std::vector<long> X11Test::longProperty(Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(client_, window, XInternAtom(client_, name, False), 0, 1 << 16, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  // Xlib may have allocated data even when the format did not fit, so it is freed outside the
  // check.
  if (data != nullptr) XFree(data);
  return values;
}

std::string X11Test::stringProperty(Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(client_, window, XInternAtom(client_, name, False), 0, 1 << 16, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    // The length comes from the count, so zero bytes inside the value are kept: "a\0b\0" gives
    // four characters.
    value.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return value;
}

std::vector<std::string> linesStarting(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : log) {
    // Searching backwards from position 0 can only match at the start, so the rest of the line is
    // not scanned.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace testing_support

// libX11 queues XIM callback messages that arrive while an input context waits for the server,
// and drops the queue without freeing it when the context goes.
extern "C" const char* __lsan_default_suppressions() { return "leak:_XimCbDispatch\n"; }
