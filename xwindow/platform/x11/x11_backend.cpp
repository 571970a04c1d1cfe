/*
 * Connects the toolkit to an X server: it opens the display, turns X events into NativeEvents for
 * the loop, and answers questions about monitors, focus and the clipboard. takeNativeEvent()
 * serves queued sink calls first, then X events, which pass the input method, then
 * handleDesktopEvent(), then the window they name. Windows are found by handle in windows_, again
 * at dispatch, so events of destroyed windows fall away. Once the connection breaks, lost_ is set:
 * the loop gets Quit and the queries answer empty. Everything here runs on the UI thread, which
 * also owns the error trap.
 */
#include "xwindow/platform/x11/x11_backend.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/strings.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/platform/x11/x11_window.h"

namespace xPlatform {

namespace {

// Another client's clipboard is waited for this long, then read as empty.
constexpr int kClipboardTimeoutMs = 1000;
// The limit of one read of another client's clipboard; a longer text is read as empty, not cut.
constexpr std::size_t kClipboardMaxBytes = 1024 * 1024;

// The backend whose errors are trapped now, and what it caught (UI thread only).
int* trappedError = nullptr;
X11Backend* openBackend = nullptr;

// Replaces Xlib's default handler, which ends the process. Inside trapErrors() only the first code
// is kept, since later errors often follow from it: BadWindow (3) and then BadMatch (8) leaves 3.
// Outside a trap the error is logged and the program goes on.
int onXError(Display* display, XErrorEvent* error) {
  if (trappedError != nullptr) {
    if (*trappedError == 0) *trappedError = error->error_code;
    return 0;
  }
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  xLog(xLogError, "x11: error %s (request %d.%d, resource 0x%lx)", text, error->request_code, error->minor_code,
       error->resourceid);
  return 0;
}

int onIoError(Display*) {
  xLog(xLogError, "x11: the connection to the display is lost");
  return 0;
}

std::u16string utf16Of(const std::string& utf8) { return ::utf8ToWide(utf8); }

}  // namespace

// Xlib calls it after the IO-error handler instead of exiting: the loop ends instead.
void onIoErrorExitHandler(Display*, void* backend) { static_cast<X11Backend*>(backend)->lost_ = true; }

// Interns the names in one round trip instead of one for each. The two arrays pair up by position:
// names[16], "ZRB_CLIPBOARD", fills fields[16], clipboardProperty. The static_assert compares only
// the lengths, so a new atom must go to the same place in both.
X11Atoms::X11Atoms(Display* display) {
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "_MOTIF_WM_HINTS",
                         "_NET_WM_NAME",
                         "UTF8_STRING",
                         "_NET_WM_ICON",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE",
                         "_NET_WM_USER_TIME",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_WM_MOVERESIZE",
                         "_NET_SUPPORTED",
                         "_NET_WORKAREA",
                         "_NET_SUPPORTING_WM_CHECK",
                         "CLIPBOARD",
                         "TARGETS",
                         "ZRB_CLIPBOARD",
                         "INCR",
                         "RESOURCE_MANAGER",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_TOOLTIP",
                         "_NET_WM_STATE_SKIP_TASKBAR"};
  Atom* fields[] = {&wmProtocols,     &wmDeleteWindow,   &motifHints,
                    &netWmName,       &utf8String,       &netWmIcon,
                    &netWmState,      &netWmStateAbove,  &netWmUserTime,
                    &netActiveWindow, &netWmMoveResize,  &netSupported,
                    &netWorkArea,     &netSupportingWmCheck, &clipboard,
                    &targets,         &clipboardProperty, &incr,
                    &resourceManager, &netWmWindowType,  &netWmWindowTypeTooltip,
                    &netWmStateSkipTaskbar};
  constexpr int count = sizeof names / sizeof names[0];
  static_assert(count == sizeof fields / sizeof fields[0]);
  Atom atoms[count];
  // False creates atoms that do not exist yet, so each field gets a usable value even when no
  // other client has used the name.
  XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
  for (int i = 0; i < count; ++i) *fields[i] = atoms[i];
}

// One X event for a window, looked up when dispatched (dropped when the window is gone by then).
class X11Backend::WindowEvent : public NativeEvent {
 public:
  WindowEvent(X11Backend& backend, const XEvent& event, bool filtered)
      : NativeEvent(NativeEventKind::Window), backend_(backend), event_(event), filtered_(filtered) {}

  std::intptr_t dispatch() override {
    X11Window* window = backend_.window(event_.xany.window);
    if (window == nullptr) return 0;
    // The text the key typed is collected in chars_ here and stays there until translate()
    // delivers it.
    return window->dispatch(event_, filtered_, chars_);
  }
  void translate() override {
    X11Window* window = backend_.window(event_.xany.window);
    for (char16_t unit : chars_) {
      // Checked before each unit, because the onChar() before it may have led to the window losing
      // its handle; the rest of the text is then dropped.
      if (window == nullptr || !window->valid()) return;
      window->sink().onChar(unit);
    }
  }

 private:
  X11Backend& backend_;
  XEvent event_;
  bool filtered_;
  std::u16string chars_;
};

// A sink call queued for one window.
class SinkCallEvent : public NativeEvent {
 public:
  SinkCallEvent(X11Backend& backend, Window window, std::function<void(WindowEventSink&)> call)
      : NativeEvent(NativeEventKind::Window), backend_(backend), window_(window), call_(std::move(call)) {}
  std::intptr_t dispatch() override {
    // Only the handle is stored, so a window destroyed while the call was queued is not found here
    // and the call is skipped.
    if (X11Window* window = backend_.window(window_)) call_(window->sink());
    return 0;
  }

 private:
  X11Backend& backend_;
  Window window_;
  std::function<void(WindowEventSink&)> call_;
};

// A display change for one window.
class DisplayChangeEvent : public NativeEvent {
 public:
  DisplayChangeEvent(X11Backend& backend, Window window)
      : NativeEvent(NativeEventKind::Window), backend_(backend), window_(window) {}
  std::intptr_t dispatch() override {
    if (X11Window* window = backend_.window(window_)) window->sink().onDisplayChange();
    return 0;
  }

 private:
  X11Backend& backend_;
  Window window_;
};

std::unique_ptr<X11Backend> X11Backend::open() {
  // Xlib asks for this before any other Xlib call of the process, so it comes ahead of
  // XOpenDisplay.
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    xLog(xLogWarning, "x11: no display");
    return nullptr;
  }
  return std::unique_ptr<X11Backend>(new X11Backend(display));
}

X11Backend::X11Backend(Display* display) : display_(display), atoms_(std::make_unique<X11Atoms>(display)) {
  openBackend = this;
  XSetErrorHandler(onXError);
  XSetIOErrorHandler(onIoError);
  XSetIOErrorExitHandler(display_, onIoErrorExitHandler, this);
  // A held key: repeated presses and one release.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  const Window root = DefaultRootWindow(display_);
  int errorBase = 0;
  if (XRRQueryExtension(display_, &randrEventBase_, &errorBase)) {
    XRRSelectInput(display_, root, RRScreenChangeNotifyMask);
  } else {
    randrEventBase_ = -1;
  }
  // Unlike randrEventBase_ and fixesEventBase_, this holds the finished event number with
  // ShmCompletion added, so handleDesktopEvent() compares it directly.
  if (XShmQueryExtension(display_)) shmEventBase_ = XShmGetEventBase(display_) + ShmCompletion;
  watchCompositor();
  // Work area and resource (DPI) changes are display changes.
  XWindowAttributes rootAttributes;
  XGetWindowAttributes(display_, root, &rootAttributes);
  // XSelectInput replaces this client's whole mask on the root window, so the bits selected
  // already are read first and kept.
  XSelectInput(display_, root, rootAttributes.your_event_mask | PropertyChangeMask);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = PropertyChangeMask;
  // This window is never shown. It stands for the process in clipboard traffic: as owner of the
  // selection when our text is offered, and as requestor whose property receives another client's
  // text.
  clipboardOwner_ = XCreateWindow(display_, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                  CWOverrideRedirect | CWEventMask, &attributes);
  openInputMethod();
  XFlush(display_);
}

// On a lost connection Xlib's close calls can no longer be used, so the display and input method
// are handed to abandon() and stay allocated. Otherwise the input method is closed first, as it
// works over the display.
X11Backend::~X11Backend() {
  if (lost_) {
    abandon(display_);
    abandon(inputMethod_);
  } else {
    if (inputMethod_ != nullptr) XCloseIM(inputMethod_);
    XDestroyWindow(display_, clipboardOwner_);
    XCloseDisplay(display_);
  }
  if (openBackend == this) openBackend = nullptr;
}

void X11Backend::abandon(const void* resource) {
  // Never destroyed: what it holds stays reachable until the process ends.
  static auto* abandoned = new std::vector<const void*>;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // Null is skipped, so callers may pass an input method that was never opened.
  if (resource != nullptr) abandoned->push_back(resource);
}

// Null when the current backend is of another kind or there is none.
X11Backend* X11Backend::current() { return dynamic_cast<X11Backend*>(currentBackend()); }

void X11Backend::openInputMethod() {
  // The user's input method (XMODIFIERS), else the local one (compose sequences).
  bool server = false;
  if (XSetLocaleModifiers("") != nullptr) {
    inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    server = inputMethod_ != nullptr;
  }
  if (inputMethod_ == nullptr && XSetLocaleModifiers("@im=none") != nullptr) {
    inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  }
  if (inputMethod_ == nullptr) {
    xLog(xLogWarning, "x11: no input method: keys type no text");
    return;
  }
  // The built-in method of the second attempt has no server process that could go away, so only a
  // method from the first attempt is watched.
  if (server) {
    XIMCallback destroyed{reinterpret_cast<XPointer>(this), &X11Backend::onInputMethodDestroyed};
    XSetIMValues(inputMethod_, XNDestroyCallback, &destroyed, nullptr);
  }
}

// Xlib calls this when the input method's server has ended. The old XIM must not be closed any
// more, so it is abandoned, and inputMethod_ is cleared before the windows are told so that they
// find none. The callback registered last brings the method back through
// onInputMethodInstantiated().
void X11Backend::onInputMethodDestroyed(XIM, XPointer self, XPointer) {
  auto* backend = reinterpret_cast<X11Backend*>(self);
  xLog(xLogWarning, "x11: the input method has gone; waiting for it to come back");
  abandon(backend->inputMethod_);
  backend->inputMethod_ = nullptr;
  for (const auto& [handle, target] : backend->windows_) {
    (void)handle;
    target->inputMethodChanged();
  }
  XSetLocaleModifiers("");
  XRegisterIMInstantiateCallback(backend->display_, nullptr, nullptr, nullptr, &X11Backend::onInputMethodInstantiated,
                                 self);
}

void X11Backend::onInputMethodInstantiated(Display* display, XPointer self, XPointer) {
  auto* backend = reinterpret_cast<X11Backend*>(self);
  // The arguments repeat those of the registration, by which Xlib finds the entry. Removing it
  // first means openInputMethod() starts afresh and a later loss can register again.
  XUnregisterIMInstantiateCallback(display, nullptr, nullptr, nullptr, &X11Backend::onInputMethodInstantiated, self);
  if (backend->inputMethod_ != nullptr) return;
  backend->openInputMethod();
  for (const auto& [handle, target] : backend->windows_) {
    (void)handle;
    target->inputMethodChanged();
  }
}

// Queued calls run from the loop, ahead of X events that are still unread, and not inside the
// caller. Until then prepareNativeWait() refuses to sleep.
void X11Backend::postSinkCall(Window handle, std::function<void(WindowEventSink&)> call) {
  pending_.push_back(std::make_unique<SinkCallEvent>(*this, handle, std::move(call)));
}

// X errors arrive later than the request that caused them. The first XSync therefore delivers
// errors of earlier requests to whoever was listening before, and the second waits for those of
// `call`. Traps may nest: the outer one is put back and does not see the inner error. 0 means no
// error.
int X11Backend::trapErrors(const std::function<void()>& call) {
  int error = 0;
  int* outer = trappedError;
  XSync(display_, False);
  trappedError = &error;
  call();
  XSync(display_, False);
  trappedError = outer;
  return error;
}

// Takes the first matching event out of Xlib's queue and leaves the others in place and in order
// for the loop. False after the timeout or when the connection is lost; nothing is dispatched
// meanwhile.
bool X11Backend::waitForEvent(const std::function<bool(const XEvent&)>& matches, int timeoutMs, XEvent& event) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // XCheckIfEvent takes a plain function and one pointer, so the std::function travels through
  // `arg`. The test runs while Xlib walks its queue and must not call Xlib itself.
  auto predicate = [](Display*, XEvent* e, XPointer arg) -> Bool {
    return (*reinterpret_cast<const std::function<bool(const XEvent&)>*>(arg))(*e) ? True : False;
  };
  for (;;) {
    if (lost_) return false;
    if (XCheckIfEvent(display_, &event, predicate,
                      reinterpret_cast<XPointer>(const_cast<std::function<bool(const XEvent&)>*>(&matches)))) {
      return true;
    }
    if (lost_) return false;
    // Counted from the fixed deadline, so unrelated events do not prolong the wait: with 1000 ms,
    // one that arrives after 300 ms leaves 700.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&descriptor, 1, static_cast<int>(left));
    // Moves what has arrived into the queue for the next check. It also notices a broken
    // connection and so sets lost_; otherwise poll would return at once, again and again, until
    // the deadline.
    XEventsQueued(display_, QueuedAfterReading);
  }
}

// Delivers waiting focus changes now instead of from the loop, so that a call which moved the
// focus can report onActivate() before it returns. XSync makes the server finish the earlier
// requests and brings their events in. Only focus events of our windows are taken; the rest keep
// their order.
void X11Backend::applyQueuedFocusChanges() {
  if (lost_) return;
  XSync(display_, False);
  XEvent event;
  while (XCheckIfEvent(
      display_, &event,
      [](Display*, XEvent* e, XPointer arg) -> Bool {
        const auto* self = reinterpret_cast<X11Backend*>(arg);
        return (e->type == FocusIn || e->type == FocusOut) && self->window(e->xfocus.window) != nullptr;
      },
      reinterpret_cast<XPointer>(this))) {
    std::u16string none;
    if (X11Window* target = window(event.xfocus.window)) target->dispatch(event, false, none);
  }
}

// Keeps activeWindow_ and the onActivate() calls in step, with the loser told first. If A is
// active and B gets FocusIn, A hears false, then B hears true; A's FocusOut arriving afterwards
// does nothing, because activeWindow_ is already B. A repeated FocusIn is ignored too.
void X11Backend::focusChanged(X11Window& target, bool in) {
  const auto handle = target.nativeHandle();
  if (in) {
    if (activeWindow_ == handle) return;
    if (X11Window* previous = window(static_cast<Window>(activeWindow_))) {
      // Cleared before the call, so while the old window handles its deactivation neither window
      // counts as active.
      activeWindow_ = 0;
      previous->sink().onActivate(false);
    }
    activeWindow_ = handle;
    raiseOwnedPopups(static_cast<Window>(handle));
    target.sink().onActivate(true);
  } else if (activeWindow_ == handle) {
    activeWindow_ = 0;
    target.sink().onActivate(false);
  }
}

// Window managers do not stack override-redirect windows, so an owner that comes to the front
// could cover its own pop-ups. Those shown are raised again here.
void X11Backend::raiseOwnedPopups(Window owner) {
  for (const auto& [handle, candidate] : windows_) {
    if (candidate->overrideRedirect() && candidate->owner() == owner && candidate->state() == WindowState::Shown) {
      XRaiseWindow(display_, handle);
    }
  }
}

X11Window* X11Backend::window(Window handle) const {
  const auto found = windows_.find(handle);
  return found != windows_.end() ? found->second : nullptr;
}

void X11Backend::addWindow(X11Window& target) { windows_[static_cast<Window>(target.nativeHandle())] = &target; }

// Must run while the window still has its handle, which is the key in windows_. Clearing
// activeWindow_ and capture_ keeps a dead handle from being reported as active or holding the
// mouse.
void X11Backend::removeWindow(X11Window& target) {
  const auto handle = static_cast<Window>(target.nativeHandle());
  windows_.erase(handle);
  if (activeWindow_ == handle) activeWindow_ = 0;
  if (capture_ == handle) capture_ = 0;
}

bool X11Backend::windowManagerSupports(Atom atom) {
  if (lost_) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  const Window root = DefaultRootWindow(display_);
  // A stale _NET_SUPPORTED of a window manager that has gone does not count.
  if (XGetWindowProperty(display_, root, atoms_->netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) != Success ||
      count != 1) {
    // A property that exists but has no items still comes with an allocated buffer, so this path
    // has to free it too.
    if (data != nullptr) XFree(data);
    return false;
  }
  XFree(data);
  data = nullptr;
  // The length counts 32-bit units, one for each atom, so up to 4096 entries are searched.
  if (XGetWindowProperty(display_, root, atoms_->netSupported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    const auto* list = reinterpret_cast<const Atom*>(data);
    found = std::find(list, list + count, atom) != list + count;
  }
  if (data != nullptr) XFree(data);
  return found;
}

// A compositing manager owns one selection for its screen, such as _NET_WM_CM_S0 for screen 0, so
// having an owner means that one is running.
void X11Backend::watchCompositor() {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
  compositorSelection_ = XInternAtom(display_, name.c_str(), False);
  int errorBase = 0;
  if (XFixesQueryExtension(display_, &fixesEventBase_, &errorBase)) {
    XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), compositorSelection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  } else {
    fixesEventBase_ = -1;
    xLog(xLogWarning, "x11: no XFIXES: a compositing manager that starts or ends later is not noticed");
  }
  // Read after the notifications are selected, so a manager that starts in between is still
  // noticed.
  compositorRuns_ = XGetSelectionOwner(display_, compositorSelection_) != None;
}

void X11Backend::compositorOwnerChanged() {
  const bool runs = XGetSelectionOwner(display_, compositorSelection_) != None;
  // A new owner may simply replace the old one; a manager is running before and after, and the
  // windows need not be told.
  if (runs == compositorRuns_) return;
  compositorRuns_ = runs;
  xLog(xLogInfo, "x11: a compositing manager %s", runs ? "runs" : "no longer runs");
  for (const auto& [handle, target] : windows_) {
    (void)target;
    // Posted so that each window reacts in an event of its own and may be gone by then. The handle
    // is copied by an explicit initialiser because C++17 lambdas cannot capture a structured
    // binding by name.
    postSinkCall(handle, [this, handle = handle](WindowEventSink&) {
      if (X11Window* found = window(handle)) found->compositorChanged();
    });
  }
}

// Stores the icon as width, height and then the pixels row by row, the order _NET_WM_ICON uses: a
// 16 x 16 icon takes 2 + 256 = 258 entries. Registering a class again replaces its icon, and an
// empty picture leaves an empty entry, for which classIcon() answers null.
bool X11Backend::registerWindowClass(const std::string& className, const xScreenPixels& icon) {
  std::vector<std::uint32_t>& stored = classIcons_[className];
  stored.clear();
  if (icon.data == nullptr || icon.width <= 0 || icon.height <= 0) return true;
  stored.push_back(static_cast<std::uint32_t>(icon.width));
  stored.push_back(static_cast<std::uint32_t>(icon.height));
  for (int y = 0; y < icon.height; ++y) {
    // The stride is in bytes and may include padding, so rows are found by byte offset and only
    // `width` pixels are copied: with width 3 and stride 16, 12 bytes are kept and 4 skipped.
    const auto* row = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const char*>(icon.data) + y * icon.stride);
    stored.insert(stored.end(), row, row + icon.width);
  }
  return true;
}

// The vector stays the backend's, and registering the class again rewrites it. `width` and
// `height` are left untouched when the result is null.
const std::vector<std::uint32_t>* X11Backend::classIcon(const std::string& className, int& width, int& height) const {
  const auto found = classIcons_.find(className);
  if (found == classIcons_.end() || found->second.size() < 2) return nullptr;
  width = static_cast<int>(found->second[0]);
  height = static_cast<int>(found->second[1]);
  return &found->second;
}

// The caller owns the window; windows_ holds plain pointers. A window that got no native handle is
// destroyed here and reported as null.
std::unique_ptr<NativeWindow> X11Backend::createWindow(const WindowParams& params, WindowEventSink& sink) {
  if (lost_) return nullptr;
  auto created = std::make_unique<X11Window>(*this, params, sink);
  if (!created->valid()) return nullptr;
  return created;
}

// ---- Events ----

bool X11Backend::prepareNativeWait(std::vector<pollfd>& descriptors) {
  // False tells the loop not to sleep but to call takeNativeEvent(), which has a queued event to
  // give or, after a loss, Quit.
  if (lost_ || !pending_.empty()) return false;
  // Requests still in Xlib's buffer must go out before the loop sleeps, or the server would never
  // send the answers it waits for.
  XFlush(display_);
  // Events Xlib has read already never wake poll.
  if (XPending(display_) > 0 || lost_) return false;
  // No commit followed a composition's end: the end is told now.
  bool held = false;
  for (const auto& [handle, target] : windows_) {
    if (target->holdsImeEnd()) {
      // `target` is used only after SinkCallEvent has found the handle again, so a window
      // destroyed in between is not touched.
      postSinkCall(handle, [target = target](WindowEventSink&) { target->deliverHeldImeEnd(); });
      held = true;
    }
  }
  if (held) return false;
  descriptors.push_back({ConnectionNumber(display_), POLLIN, 0});
  return true;
}

std::unique_ptr<NativeEvent> X11Backend::takeNativeEvent() {
  for (;;) {
    // Repeated on each call after a loss, so nested loops end as well.
    if (lost_) return std::make_unique<NativeEvent>(NativeEventKind::Quit);
    if (!pending_.empty()) {
      std::unique_ptr<NativeEvent> event = std::move(pending_.front());
      pending_.pop_front();
      return event;
    }
    if (XPending(display_) == 0) {
      // XPending itself may discover the loss; going round again returns Quit instead of "nothing
      // to do".
      if (lost_) continue;
      return nullptr;
    }
    XEvent event;
    XNextEvent(display_, &event);
    const bool filtered = XFilterEvent(&event, None) == True;
    // A filtered event belongs to the input method and ends here. A key press goes on all the
    // same, marked as filtered, because its window still hears of the key as VK_PROCESSKEY.
    if (filtered && event.type != KeyPress) continue;
    if (handleDesktopEvent(event)) continue;
    if (window(event.xany.window) == nullptr) continue;
    return std::make_unique<WindowEvent>(*this, event, filtered);
  }
}

// Deals with events that concern the whole connection; true means the event is used up and no
// window sees it. Extension events come first because their numbers are known only at run time and
// cannot be case labels.
bool X11Backend::handleDesktopEvent(const XEvent& event) {
  const Window root = DefaultRootWindow(display_);
  if (randrEventBase_ >= 0 && event.type == randrEventBase_ + RRScreenChangeNotify) {
    XEvent copy = event;
    // Updates the screen size that Xlib caches, which desktopWorkArea() reads through DisplayWidth
    // and DisplayHeight.
    XRRUpdateConfiguration(&copy);
    queueDisplayChange();
    return true;
  }
  if (fixesEventBase_ >= 0 && event.type == fixesEventBase_ + XFixesSelectionNotify) {
    if (reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == compositorSelection_) {
      compositorOwnerChanged();
    }
    return true;
  }
  if (shmEventBase_ >= 0 && event.type == shmEventBase_) {
    if (X11Window* target = window(reinterpret_cast<const XShmCompletionEvent&>(event).drawable)) {
      target->putCompleted();
    }
    return true;
  }
  switch (event.type) {
    case MappingNotify:
      // A changed order of mouse buttons does not affect the keyboard tables, so only the other
      // kinds reload them.
      if (event.xmapping.request != MappingPointer) XRefreshKeyboardMapping(const_cast<XMappingEvent*>(&event.xmapping));
      return true;
    case PropertyNotify:
      if (event.xproperty.window == root) {
        if (event.xproperty.atom == atoms_->netWorkArea || event.xproperty.atom == atoms_->resourceManager) {
          queueDisplayChange();
        }
        return true;
      }
      // Our own reads and deletions on the clipboard window cause these and are dropped; property
      // changes of ordinary windows go on to them.
      return event.xproperty.window == clipboardOwner_;
    case SelectionRequest:
      answerSelectionRequest(event.xselectionrequest);
      return true;
    case SelectionClear:
      // Another client has taken the clipboard, so the stored text will not be asked for again.
      if (event.xselectionclear.window == clipboardOwner_ && event.xselectionclear.selection == atoms_->clipboard) {
        ownsClipboard_ = false;
        clipboardUtf8_.clear();
      }
      return true;
    case SelectionNotify:
      return event.xselection.requestor == clipboardOwner_;  // a late answer to a read given up
    default:
      return false;
  }
}

void X11Backend::queueDisplayChange() {
  for (const auto& [handle, target] : windows_) {
    (void)target;
    pending_.push_back(std::make_unique<DisplayChangeEvent>(*this, handle));
  }
}

// ---- Desktop ----

std::string X11Backend::readProperty(Window target, Atom property, Atom& type, std::size_t maxBytes, bool& tooLarge) {
  tooLarge = false;
  type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string value;
  // The length counts 32-bit units and is rounded up past the limit: 1048576 bytes ask for 262145
  // units, or 1048580 bytes. A text of exactly the limit passes, while one byte more is still
  // fetched and seen as too large.
  if (XGetWindowProperty(display_, target, property, 0, static_cast<long>(maxBytes / 4 + 1), False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    const std::size_t bytes = count * static_cast<std::size_t>(format / 8);
    if (after > 0 || bytes > maxBytes) {
      tooLarge = true;
    } else if (format == 8) {
      // Only 8-bit data is text. Other formats leave the value empty but keep the type, by which
      // clipboardText() recognises an INCR answer.
      value.assign(reinterpret_cast<const char*>(data), bytes);
    }
  }
  if (data != nullptr) XFree(data);
  return value;
}

namespace {

// The four numbers of the current desktop's _NET_WORKAREA; false when the window manager sets none.
bool readWorkArea(Display* display, Atom workArea, xRect& area) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, DefaultRootWindow(display), workArea, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count >= 4) {
    const auto* values = reinterpret_cast<const long*>(data);  // format 32 comes as longs
    area.setXYWH(static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                 static_cast<int>(values[3]));
    // An empty area counts as none, so callers fall back to full rectangles.
    found = !area.isEmpty();
  }
  if (data != nullptr) XFree(data);
  return found;
}

// Xft.dpi from the root window's resources as they are now; 96 without it.
int resourceDpi(Display* display, Atom resourceManager) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  int dpi = 96;
  if (XGetWindowProperty(display, DefaultRootWindow(display), resourceManager, 0, 65536, False, XA_STRING, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    const std::string text(reinterpret_cast<const char*>(data), count);
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(text.c_str());
    char* valueType = nullptr;
    XrmValue value{};
    if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &valueType, &value) && value.addr) {
      // value.addr points into the database, so the number is read before the database is
      // destroyed.
      const double parsed = std::atof(value.addr);
      // Rounds to the nearest whole number: 143.7 gives 144. Text that is not a number parses as 0
      // and, like values from 10000 up, leaves 96.
      if (parsed > 0 && parsed < 10000) dpi = static_cast<int>(parsed + 0.5);
    }
    if (database != nullptr) XrmDestroyDatabase(database);
  }
  if (data != nullptr) XFree(data);
  return dpi;
}

}  // namespace

std::vector<Monitor> X11Backend::monitors() {
  std::vector<Monitor> result;
  if (lost_) return result;
  xRect workArea;
  const bool hasWorkArea = readWorkArea(display_, atoms_->netWorkArea, workArea);
  const int dpi = resourceDpi(display_, atoms_->resourceManager);
  int count = 0;
  XRRMonitorInfo* infos =
      randrEventBase_ >= 0 ? XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count) : nullptr;
  for (int i = 0; i < count; ++i) {
    Monitor monitor;
    char* name = XGetAtomName(display_, infos[i].name);
    monitor.name = name != nullptr ? name : "MONITOR-" + std::to_string(i);
    if (name != nullptr) XFree(name);
    monitor.rect.setXYWH(infos[i].x, infos[i].y, infos[i].width, infos[i].height);
    // The work area is one rectangle for the whole desktop, so each monitor takes its share. Two
    // 1920 x 1080 monitors side by side with a work area of 3840 x 1050 from y = 30 each get 1920
    // x 1050 from y = 30.
    monitor.workArea = hasWorkArea ? monitor.rect.intersected(workArea) : monitor.rect;
    // A monitor that the work area does not touch would have no room for windows, so all of it
    // counts.
    if (monitor.workArea.isEmpty()) monitor.workArea = monitor.rect;
    monitor.dpiX = monitor.dpiY = dpi;
    monitor.primary = infos[i].primary != 0;
    result.push_back(monitor);
  }
  if (infos != nullptr) XRRFreeMonitors(infos);
  return result;
}

xRect X11Backend::desktopWorkArea() {
  xRect area;
  if (lost_) return area;
  if (readWorkArea(display_, atoms_->netWorkArea, area)) return area;
  area.setXYWH(0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_)));
  return area;
}

bool X11Backend::cursorPosition(xPoint& point) {
  if (lost_) return false;
  Window rootReturn = 0;
  Window child = 0;
  xPoint root;
  int winX = 0;
  int winY = 0;
  unsigned mask = 0;
  // False: the pointer is on another screen of the display.
  if (!XQueryPointer(display_, DefaultRootWindow(display_), &rootReturn, &child, &root.x, &root.y, &winX, &winY,
                     &mask)) {
    return false;
  }
  // Written only on success; otherwise the caller's point stays as it was.
  point = root;
  return true;
}

// Asks three sources in turn: our own active window, the window manager's property, and the X
// input focus when the manager does not offer that property. The answer may be another program's
// window, or 0 when there is none.
std::uintptr_t X11Backend::foregroundWindow() {
  if (lost_) return 0;
  // Our focus events are newer than the window manager's root property.
  if (activeWindow_ != 0) return activeWindow_;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::uintptr_t active = 0;
  if (windowManagerSupports(atoms_->netActiveWindow) &&
      XGetWindowProperty(display_, DefaultRootWindow(display_), atoms_->netActiveWindow, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1) {
    active = *reinterpret_cast<const Window*>(data);
  } else {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // None and PointerRoot are special values, not windows.
    if (focus != None && focus != PointerRoot) active = focus;
  }
  if (data != nullptr) XFree(data);
  return active;
}

// ---- Clipboard ----

namespace {

// Latin-1 bytes equal the first 256 code points: U+00E9 becomes 0xE9, while U+20AC becomes '?'. A
// character outside the BMP is two units and gives two question marks.
std::string latin1Of(const std::string& utf8) {
  std::string out;
  for (char16_t unit : ::utf8ToWide(utf8)) out += unit < 0x100 ? static_cast<char>(unit) : '?';
  return out;
}

std::string utf8OfLatin1(const std::string& latin1) {
  std::u16string units;
  // The unsigned type matters: as a signed char, 0xE9 would widen to 0xFFE9 instead of 0x00E9.
  for (unsigned char c : latin1) units += static_cast<char16_t>(c);
  return ::wideToUtf8(units);
}

}  // namespace

bool X11Backend::setClipboardText(const std::u16string& text) {
  if (lost_) return false;
  clipboardUtf8_ = ::wideToUtf8(text);
  XSetSelectionOwner(display_, atoms_->clipboard, clipboardOwner_, CurrentTime);
  // Taking a selection has no reply, so the server is asked who owns it now. The text itself stays
  // here and is handed out by answerSelectionRequest() when a client wants it.
  ownsClipboard_ = XGetSelectionOwner(display_, atoms_->clipboard) == clipboardOwner_;
  if (!ownsClipboard_) clipboardUtf8_.clear();
  return ownsClipboard_;
}

// Each request gets an answer, because the other client waits for one. The value goes into a
// property on its window first, and the event then names that property; None in its place means
// refused, which is also the reply for a form we do not offer.
void X11Backend::answerSelectionRequest(const XSelectionRequestEvent& request) {
  XSelectionEvent answer{};
  answer.type = SelectionNotify;
  answer.display = display_;
  answer.requestor = request.requestor;
  answer.selection = request.selection;
  answer.target = request.target;
  answer.time = request.time;
  // Old clients name no property: the target's name is used.
  const Atom property = request.property != None ? request.property : request.target;
  answer.property = None;
  if (ownsClipboard_ && request.owner == clipboardOwner_ && request.selection == atoms_->clipboard) {
    if (request.target == atoms_->targets) {
      const Atom offered[] = {atoms_->targets, atoms_->utf8String, XA_STRING};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
      answer.property = property;
    } else if (request.target == atoms_->utf8String || request.target == XA_STRING) {
      const std::string value = request.target == XA_STRING ? latin1Of(clipboardUtf8_) : clipboardUtf8_;
      XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
      answer.property = property;
    }
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
  // Sent at once, since the requestor is waiting and the loop may not flush for a while.
  XFlush(display_);
}

std::u16string X11Backend::clipboardText() {
  if (lost_) return {};
  const Window owner = XGetSelectionOwner(display_, atoms_->clipboard);
  if (owner == None) return {};
  // Our own text must not go through the server: waitForEvent() dispatches nothing, so our
  // SelectionRequest would stay unanswered until the timeout.
  if (owner == clipboardOwner_ && ownsClipboard_) return utf16Of(clipboardUtf8_);
  // UTF-8 is tried first, as it loses nothing; STRING is for owners that refuse it.
  for (const Atom target : {atoms_->utf8String, static_cast<Atom>(XA_STRING)}) {
    // Removes what an earlier read may have left, so old data cannot pass for this answer.
    XDeleteProperty(display_, clipboardOwner_, atoms_->clipboardProperty);
    XConvertSelection(display_, atoms_->clipboard, target, atoms_->clipboardProperty, clipboardOwner_, CurrentTime);
    const Window requestor = clipboardOwner_;
    const Atom selection = atoms_->clipboard;
    XEvent event;
    if (!waitForEvent(
            [requestor, selection](const XEvent& e) {
              return e.type == SelectionNotify && e.xselection.requestor == requestor &&
                     e.xselection.selection == selection;
            },
            kClipboardTimeoutMs, event)) {
      xLog(xLogWarning, "x11: the clipboard's owner did not answer in %d ms", kClipboardTimeoutMs);
      // Ends the whole read: trying the next form with a silent owner could block the UI thread
      // for another second.
      return {};
    }
    if (event.xselection.property == None) continue;  // not offered in this form
    Atom type = None;
    bool tooLarge = false;
    const std::string value = readProperty(clipboardOwner_, atoms_->clipboardProperty, type, kClipboardMaxBytes, tooLarge);
    XDeleteProperty(display_, clipboardOwner_, atoms_->clipboardProperty);
    // Incremental transfers are for large texts only: read as empty, like a locked clipboard.
    if (tooLarge || type == atoms_->incr) return {};
    // The type the owner actually stored decides the decoding, not the one that was asked for.
    return utf16Of(type == XA_STRING ? utf8OfLatin1(value) : value);
  }
  return {};
}

// The factory passes on the null of open() when there is no display.
void registerX11Backend() {
  registerBackend("x11", []() -> std::unique_ptr<Backend> { return X11Backend::open(); });
}

}  // namespace xPlatform
