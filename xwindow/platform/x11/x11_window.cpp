/*
 * Runs one X11 window for the toolkit: it creates the window with its properties, cursor and input
 * context, turns requests into Xlib calls and X events into sink calls. Events enter through
 * dispatch; geometry, whether asked for by the program or reported by the window manager, ends in
 * changeRect, which updates rect_ and tells the sink. Pixels go from presentPixels through image_
 * to the server, and image_ is kept to answer exposures. A handle_ of 0 means there is no window.
 * Since nested event delivery can bring that about, activate and mouseButton test it again
 * afterwards.
 */
#include "xwindow/platform/x11/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/strings.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/platform/x11/x11_backend.h"
#include "xwindow/platform/x11/x11_image.h"
#include "xwindow/platform/x11/x11_input_context.h"
#include "xwindow/platform/x11/x11_layered.h"
#include "xwindow/platform/x11/x11_keys.h"

namespace xPlatform {

namespace {

constexpr const char* kDefaultClassName = "Win32_Win_Obj";
// A window manager that maps, focuses or places slowly is waited for this long.
constexpr int kWindowManagerTimeoutMs = 2000;
// The second press of a double click may come up to 500 ms later and up to 4 pixels away on each
// axis, both limits included.
constexpr Time kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;
// XSelectInput replaces the whole mask, so createInputContext has to repeat these events when it
// adds those of the input method.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask |
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                            EnterWindowMask;
constexpr unsigned kPointerMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr long kMotifFunctions = 1L << 0;
constexpr long kMotifDecorations = 1L << 1;
constexpr long kMotifFuncResize = 1L << 1;
constexpr long kMotifFuncMove = 1L << 2;
constexpr long kMotifFuncMinimize = 1L << 3;
constexpr long kMotifFuncClose = 1L << 5;

// Actions of _NET_WM_STATE and directions of _NET_WM_MOVERESIZE, with the numbers the window
// manager specification gives them.
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
constexpr long kNetWmMoveResizeMove = 8;
constexpr long kNetWmMoveResizeCancel = 11;

// X numbers the middle button 2 and the right one 3. The state is from before the event, so the
// button being pressed is missing and the one being released is still set; mouseButton corrects
// both.
unsigned mouseKeysOf(unsigned state) {
  unsigned keys = 0;
  if ((state & Button1Mask) != 0) keys |= kMouseLeftButton;
  if ((state & Button3Mask) != 0) keys |= kMouseRightButton;
  if ((state & Button2Mask) != 0) keys |= kMouseMiddleButton;
  if ((state & ShiftMask) != 0) keys |= kMouseShift;
  if ((state & ControlMask) != 0) keys |= kMouseControl;
  return keys;
}

// Window managers listen on the root window with the substructure masks, so the message is sent
// there, while `window` names the window it is about.
void sendRootMessage(Display* display, Window window, Atom type, long a, long b, long c, long d, long e) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = type;
  message.xclient.format = 32;
  message.xclient.data.l[0] = a;
  message.xclient.data.l[1] = b;
  message.xclient.data.l[2] = c;
  message.xclient.data.l[3] = d;
  message.xclient.data.l[4] = e;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
}

// _NET_WM_ICON: width, height, then non-premultiplied ARGB, one `long` each (format 32).
std::vector<long> iconProperty(const std::uint32_t* pixels, int width, int height, int strideWords) {
  std::vector<long> property{width, height};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[y * strideWords + x];
      const std::uint32_t a = p >> 24;
      std::uint32_t out = 0;
      // A fully transparent pixel stays 0, which also keeps the division below from having a zero
      // divisor.
      if (a != 0) {
        // Undoes the premultiplication with rounding: alpha 128 and channel 64 give (64 * 255 +
        // 64) / 128 = 128. The cap catches a channel larger than its alpha.
        auto channel = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
        out = (a << 24) | (channel((p >> 16) & 0xff) << 16) | (channel((p >> 8) & 0xff) << 8) | channel(p & 0xff);
      }
      property.push_back(static_cast<long>(out));
    }
  }
  return property;
}

}  // namespace

// The kind of window (child, layered, outside the window manager) is settled first because the
// arguments of XCreateWindow depend on it. If no handle results, the window is not added to the
// backend, and the operations that test handle_ return false.
X11Window::X11Window(X11Backend& backend, const WindowParams& params, WindowEventSink& sink)
    : backend_(backend), display_(backend.display()), params_(params), sink_(sink) {
  if (params_.className.empty()) params_.className = kDefaultClassName;
  const int screen = DefaultScreen(display_);
  Window parent = DefaultRootWindow(display_);
  // A child that asks for a toolkit frame becomes a top-level window instead; its parent is then
  // used for the transient hint in applyProperties.
  if ((params_.flags & kWindowChild) != 0 && (params_.flags & kWindowToolkitFrame) == 0 && params_.parent != 0) {
    child_ = true;
    parent = static_cast<Window>(params_.parent);
  }
  layered_ = (params_.flags & kWindowLayered) != 0;
  if (layered_) layeredPixels_ = std::make_unique<X11LayeredPixels>();
  // A popup that cannot be activated bypasses the window manager, which then neither places,
  // frames nor focuses it. Like a child, it must be raised, moved and unmapped directly, hence the
  // many tests of this flag with child_.
  overrideRedirect_ = !child_ && (params_.flags & kWindowPopup) != 0 && !params_.activable;
  visual_ = DefaultVisual(display_, screen);
  depth_ = DefaultDepth(display_, screen);
  XSetWindowAttributes attributes{};
  unsigned long mask = CWEventMask | CWBackPixmap | CWOverrideRedirect;
  attributes.event_mask = kEventMask;
  attributes.background_pixmap = None;  // no flash of a background before the first present
  attributes.override_redirect = overrideRedirect_ ? True : False;
  XVisualInfo argb{};
  // Translucent whenever a compositing manager runs, now or later (see x11_layered.h).
  if (layered_ && !child_ && XMatchVisualInfo(display_, screen, 32, TrueColor, &argb)) {
    visual_ = argb.visual;
    depth_ = 32;
    // A window whose visual differs from its parent's needs a colormap made for that visual, or
    // its creation fails with BadMatch.
    colormap_ = XCreateColormap(display_, DefaultRootWindow(display_), visual_, AllocNone);
    attributes.colormap = colormap_;
    attributes.border_pixel = 0;  // else BadMatch: the parent's border is of another depth
    mask |= CWColormap | CWBorderPixel;
  }
  rect_ = params_.rect;
  // X refuses a window of zero width or height. rect_ keeps the size asked for, even if it is
  // empty.
  const int width = std::max(1, rect_.width());
  const int height = std::max(1, rect_.height());
  handle_ = XCreateWindow(display_, parent, rect_.left, rect_.top, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, depth_, InputOutput, visual_, mask, &attributes);
  if (handle_ == 0) {
    xLog(xLogError, "x11: the window \"%s\" could not be made", params_.title.c_str());
    return;
  }
  gc_ = XCreateGC(display_, handle_, 0, nullptr);
  backend_.addWindow(*this);
  applyProperties();
  setCursor(CursorShape::Arrow);
  createInputContext();
  XFlush(display_);
}

X11Window::~X11Window() {
  // The window was never made or has been destroyed from outside; a colormap made for it can still
  // be there.
  if (handle_ == 0) {
    if (colormap_ != 0 && !backend_.lost()) XFreeColormap(display_, colormap_);
    return;
  }
  // Noted while the backend still knows the window, because the steps after removeWindow need the
  // answers.
  const bool wasActive = backend_.activeWindow() == handle_;
  const bool hadCapture = backend_.captureWindow() == handle_;
  backend_.removeWindow(*this);
  image_.reset();
  // With the display lost no request can be made any more: the graphics context and the input
  // context are given up instead of freed.
  if (backend_.lost()) {
    X11Backend::abandon(gc_);
    if (ime_ != nullptr) X11Backend::abandon(ime_->release());
  } else {
    // The input context refers to the window, so it goes before the window does.
    ime_.reset();
    XFreeGC(display_, gc_);
    if (hadCapture) XUngrabPointer(display_, CurrentTime);
    XDestroyWindow(display_, handle_);
    if (cursor_ != 0) XFreeCursor(display_, cursor_);
    if (colormap_ != 0) XFreeColormap(display_, colormap_);
    // The window activated next hears it inside the destruction.
    if (wasActive) backend_.applyQueuedFocusChanges();
    XFlush(display_);
  }
}

// Writes what a window manager reads from the window. It runs before the first mapping, because
// hints such as the initial state and the user time are looked at when the window is mapped.
void X11Window::applyProperties() {
  const X11Atoms& atoms = backend_.atoms();
  XClassHint classHint{};
  classHint.res_name = const_cast<char*>(params_.className.c_str());
  classHint.res_class = const_cast<char*>(params_.className.c_str());
  XSetClassHint(display_, handle_, &classHint);
  setTitle(params_.title);
  if (child_) return;
  XSetWMProtocols(display_, handle_, const_cast<Atom*>(&atoms.wmDeleteWindow), 1);
  const bool resizable = (params_.flags & kWindowToolkitFrame) != 0;
  // The third field, decorations, is 0 with its flag set, which asks for no frame. A fixed-size
  // window with a minimise box ends up with functions 4 + 32 + 8 = 44: move, close and minimise.
  long motif[5] = {kMotifFunctions | kMotifDecorations, kMotifFuncMove | kMotifFuncClose, 0, 0, 0};
  if ((params_.flags & kWindowMinimizeBox) != 0) motif[1] |= kMotifFuncMinimize;
  if (resizable) motif[1] |= kMotifFuncResize;
  XChangeProperty(display_, handle_, atoms.motifHints, atoms.motifHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  XSizeHints* size = XAllocSizeHints();
  // The US flags present the geometry as the user's choice, which window managers tend to respect
  // instead of placing the window themselves.
  size->flags = USPosition | PPosition | USSize | PSize;
  size->x = rect_.left;
  size->y = rect_.top;
  size->width = rect_.width();
  size->height = rect_.height();
  // Equal minimum and maximum sizes pin the window. An empty rectangle is left out, as it would
  // pin it to no size at all.
  if (!resizable && !rect_.isEmpty()) {
    size->flags |= PMinSize | PMaxSize;
    size->min_width = size->max_width = rect_.width();
    size->min_height = size->max_height = rect_.height();
  }
  XSetWMNormalHints(display_, handle_, size);
  XFree(size);
  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  // Tells the window manager whether this window wants the keyboard focus from it.
  hints->input = params_.activable ? True : False;
  hints->initial_state = NormalState;
  XSetWMHints(display_, handle_, hints);
  XFree(hints);
  // A user time of 0 asks the window manager not to focus the window when it is mapped.
  if (!params_.activable) {
    const long zero = 0;
    XChangeProperty(display_, handle_, atoms.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&zero), 1);
  }
  if (params_.parent != 0 && !overrideRedirect_) XSetTransientForHint(display_, handle_, static_cast<Window>(params_.parent));
  topMost_ = (params_.flags & kWindowTopMost) != 0;
  // Writing the state directly works only before mapping; later the window manager has to be asked
  // by message, as raise does.
  if (topMost_) {
    XChangeProperty(display_, handle_, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms.netWmStateAbove), 1);
  }
  int width = 0;
  int height = 0;
  if (const std::vector<std::uint32_t>* icon = backend_.classIcon(params_.className, width, height)) {
    // The pixels start after two leading words, and the rows have no padding, so the stride equals
    // the width.
    const std::vector<long> property = iconProperty(icon->data() + 2, width, height, width);
    XChangeProperty(display_, handle_, atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(property.data()), static_cast<int>(property.size()));
  }
}

void X11Window::createInputContext() {
  XIM method = backend_.inputMethod();
  if (method == nullptr) return;
  X11Backend& backend = backend_;
  const Window handle = handle_;
  // The callback captures the handle and the backend instead of `this`, so a call queued by the
  // method holds no pointer to this object.
  ime_ = std::make_unique<X11InputContext>(method, handle_, [&backend, handle](X11InputContext::SinkCall call) {
    backend.postSinkCall(handle, std::move(call));
  });
  if (!ime_->valid()) {
    ime_.reset();
    return;
  }
  // The method may want more events than ours (key releases for compose).
  const long filterMask = ime_->filterEvents();
  if ((filterMask & ~kEventMask) != 0) XSelectInput(display_, handle_, kEventMask | filterMask);
  // imeOn_ outlives the context, so one made after a change of method takes up the state the
  // program last asked for.
  if (imeOn_) ime_->setFocus(true);
}

void X11Window::inputMethodChanged() {
  if (handle_ == 0) return;
  // A vanished method took its contexts along: ours is left alone.
  if (ime_ != nullptr) X11Backend::abandon(ime_->release());
  ime_.reset();
  createInputContext();
}

// ---- State ----

bool X11Window::parentRect(xRect& rect) const {
  // Reports the parent's place in screen pixels. A parent the backend knows answers from its kept
  // rectangle; a foreign one is asked through the server. False means there is no parent or it
  // could not be read.
  if (handle_ == 0 || params_.parent == 0 || backend_.lost()) return false;
  const Window parent = static_cast<Window>(params_.parent);
  if (X11Window* known = backend_.window(parent)) {
    rect = known->rect();
    return true;
  }
  XWindowAttributes attributes;
  bool found = false;
  // A foreign window can vanish at any moment, so the query runs under an error trap.
  backend_.trapErrors([&] { found = XGetWindowAttributes(display_, parent, &attributes) != 0; });
  if (!found) return false;
  int x = 0;
  int y = 0;
  Window child = 0;
  // The position among the attributes is relative to the parent's own parent; translating its
  // origin to the root gives the screen position.
  XTranslateCoordinates(display_, parent, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  rect.setXYWH(x, y, attributes.width, attributes.height);
  return true;
}

WindowState X11Window::state() const {
  // Tested first, because minimising leaves visible_ true.
  if (minimized_) return WindowState::Minimized;
  return visible_ ? WindowState::Shown : WindowState::Hidden;
}

bool X11Window::setTitle(const std::string& title) {
  if (handle_ == 0 || backend_.lost()) return false;
  params_.title = title;
  const X11Atoms& atoms = backend_.atoms();
  // _NET_WM_NAME carries the title as UTF-8; XStoreName sets the older WM_NAME for readers that
  // know nothing else.
  XChangeProperty(display_, handle_, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XStoreName(display_, handle_, title.c_str());
  XFlush(display_);
  return true;
}

bool X11Window::setIcon(const xScreenPixels& icon) {
  if (handle_ == 0 || backend_.lost()) return false;
  // An empty picture takes the icon away instead of failing.
  if (icon.data == nullptr || icon.width <= 0 || icon.height <= 0) {
    XDeleteProperty(display_, handle_, backend_.atoms().netWmIcon);
  } else {
    // The stride comes in bytes, while iconProperty steps in 32-bit words.
    const std::vector<long> property = iconProperty(icon.data, icon.width, icon.height, icon.stride / 4);
    XChangeProperty(display_, handle_, backend_.atoms().netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(property.data()), static_cast<int>(property.size()));
  }
  XFlush(display_);
  return true;
}

// Takes over `cursor`: it is freed when another replaces it or when the window is destroyed. The
// new one is set before the old is freed.
void X11Window::defineCursor(Cursor cursor) {
  XDefineCursor(display_, handle_, cursor);
  if (cursor_ != 0) XFreeCursor(display_, cursor_);
  cursor_ = cursor;
  XFlush(display_);
}

bool X11Window::setCursor(CursorShape shape) {
  if (handle_ == 0 || backend_.lost()) return false;
  const char* name = shape == CursorShape::Hand ? "hand2" : shape == CursorShape::SizeAll ? "fleur" : "left_ptr";
  const unsigned font = shape == CursorShape::Hand ? XC_hand2 : shape == CursorShape::SizeAll ? XC_fleur : XC_left_ptr;
  // The theme's cursor is preferred; the glyph of the core cursor font stands in when the theme
  // has none.
  Cursor cursor = XcursorLibraryLoadCursor(display_, name);
  if (cursor == 0) cursor = XCreateFontCursor(display_, font);
  defineCursor(cursor);
  return true;
}

bool X11Window::setCursorFromFile(const std::string& path) {
  if (handle_ == 0 || backend_.lost()) return false;
  const Cursor cursor = XcursorFilenameLoadCursor(display_, path.c_str());
  // A file that cannot be loaded leaves the present cursor in place.
  if (cursor == 0) return false;
  defineCursor(cursor);
  return true;
}

bool X11Window::setCursorFromImage(const xScreenPixels& image, const xPoint& hotSpot) {
  if (handle_ == 0 || backend_.lost() || !cursorImageFits(image, hotSpot)) return false;
  XcursorImage* picture = XcursorImageCreate(image.width, image.height);
  if (picture == nullptr) return false;
  picture->xhot = static_cast<XcursorDim>(hotSpot.x);
  picture->yhot = static_cast<XcursorDim>(hotSpot.y);
  // Both are premultiplied ARGB, one 32-bit word a pixel.
  const auto* row = reinterpret_cast<const unsigned char*>(image.data);
  // The source advances by its stride in bytes, while the rows of the Xcursor picture are packed.
  for (int y = 0; y < image.height; ++y, row += image.stride) {
    const auto* words = reinterpret_cast<const std::uint32_t*>(row);
    std::copy(words, words + image.width, picture->pixels + static_cast<std::size_t>(y) * image.width);
  }
  const Cursor cursor = XcursorImageLoadCursor(display_, picture);
  // The picture is needed only to make the cursor and is freed whether or not that worked.
  XcursorImageDestroy(picture);
  if (cursor == 0) return false;
  defineCursor(cursor);
  return true;
}

// ---- Geometry ----

bool X11Window::setRect(const xRect& rect) {
  // X has no windows of zero size, so an empty rectangle is refused here.
  if (handle_ == 0 || backend_.lost() || rect.isEmpty()) return false;
  changeRect(rect, true);
  return true;
}

// The common path of all geometry changes. With `ask` the sink may refuse parts and the server is
// told to move the window; without it the change has already happened and is only recorded and
// reported.
void X11Window::changeRect(const xRect& requested, bool ask) {
  if (requested.equals(rect_)) return;
  const xRect from = rect_;
  xRect to = requested;
  if (ask) {
    const unsigned allowed = sink_.onRectChanging(from, requested);
    // Refused parts go back to the old values. From (10,10) 100x50 to (30,10) 120x50 with the move
    // refused, the offset of -20 gives (10,10) 120x50. If nothing is left of the change, no
    // request is made.
    if ((allowed & kRectMove) == 0) to.offset(from.left - to.left, from.top - to.top);
    if ((allowed & kRectSize) == 0) to.setSize(from.size());
    if (to.equals(from)) return;
    if (!overrideRedirect_ && !child_ && !to.sameSize(from)) {
      // Fixed-size windows: the hints follow, or the window manager keeps the old size.
      XSizeHints* size = XAllocSizeHints();
      size->flags = USPosition | PPosition | USSize | PSize;
      if ((params_.flags & kWindowToolkitFrame) == 0) {
        size->flags |= PMinSize | PMaxSize;
        size->min_width = size->max_width = to.width();
        size->min_height = size->max_height = to.height();
      }
      XSetWMNormalHints(display_, handle_, size);
      XFree(size);
    }
    // Read while the window does not cover its new place yet.
    if (showsBackdrop() && mapped_) layeredPixels_->readBackdrop(display_, to, from);
    // The serial the move request is about to get. dispatch uses it to drop configure events from
    // before this request, so no other request may come between these two lines.
    configureSerial_ = NextRequest(display_);
    XMoveResizeWindow(display_, handle_, to.left, to.top, static_cast<unsigned>(to.width()),
                      static_cast<unsigned>(to.height()));
    XFlush(display_);
  }
  // Set before the sink hears of it, so a sink that asks for the rectangle gets the new one. The
  // server's own report of this change then equals rect_ and ends at the first test.
  rect_ = to;
  // At a new place each pixel lies over another part of the screen copy, so the image is blended
  // anew.
  if (showsBackdrop() && mapped_) recomposeLayered();
  if (to.left != from.left || to.top != from.top) sink_.onMove(to.topLeft());
  // While the window is minimised the size is only kept; setMinimized reports it on restoring.
  if (!to.sameSize(from) && !minimized_) sink_.onSize(SizeKind::Restored, to.size());
}

void X11Window::setRectFromSystem(const xRect& rect) {
  // Moves by the window manager cannot be refused: they are reported as done.
  changeRect(rect, false);
}

// ---- Visibility and activation ----

void X11Window::mapAndWait() {
  if (mapped_) return;
  // The screen beneath must be read before the window covers it; hidden, it covers nothing, hence
  // the empty rectangle.
  if (showsBackdrop()) {
    layeredPixels_->readBackdrop(display_, rect_, xRect{});
    recomposeLayered();
  }
  XMapWindow(display_, handle_);
  // No window manager stacks these windows, so mapping alone could leave them under others.
  if (overrideRedirect_ || child_) XRaiseWindow(display_, handle_);
  const Window self = handle_;
  XEvent event;
  if (backend_.waitForEvent(
          [self](const XEvent& e) { return e.type == MapNotify && e.xmap.window == self; }, kWindowManagerTimeoutMs,
          event)) {
    // After a timeout mapped_ stays false; a MapNotify that comes later sets it in dispatch.
    mapped_ = true;
  } else {
    xLog(xLogWarning, "x11: window 0x%lx not mapped in %d ms", handle_, kWindowManagerTimeoutMs);
  }
}

void X11Window::setMinimized(bool minimized) {
  if (minimized == minimized_) return;
  minimized_ = minimized;
  // Minimising reports an empty size and restoring the kept one, so the sink gets a usable size
  // back without a move or resize.
  sink_.onSize(minimized ? SizeKind::Minimized : SizeKind::Restored, minimized ? xPoint{} : rect_.size());
}

bool X11Window::show(ShowCommand command) {
  if (handle_ == 0 || backend_.lost()) return false;
  bool activates = false;
  switch (command) {
    case ShowCommand::Hide:
      // Released first, so the backend does not go on naming a hidden window as the one that holds
      // the pointer.
      if (backend_.captureWindow() == handle_) releaseCapture();
      if (!overrideRedirect_ && !child_) {
        // Withdrawing also notifies the window manager explicitly, which a plain unmap would not
        // do for a window that is already iconified and so unmapped.
        XWithdrawWindow(display_, handle_, DefaultScreen(display_));
      } else {
        XUnmapWindow(display_, handle_);
      }
      mapped_ = false;
      visible_ = false;
      // Focus changes already queued are applied before show returns.
      backend_.applyQueuedFocusChanges();
      return true;
    case ShowCommand::ShowMinimized:
    case ShowCommand::ShowMinimizedNoActivate:
      visible_ = true;
      if (!overrideRedirect_ && !child_ && backend_.windowManagerSupports(backend_.atoms().netWmState)) {
        // The window manager can iconify only a window it manages, so the window is mapped first.
        mapAndWait();
        XIconifyWindow(display_, handle_, DefaultScreen(display_));
      } else {
        // Nobody to keep an icon: minimised is unmapped.
        XUnmapWindow(display_, handle_);
        mapped_ = false;
      }
      setMinimized(true);
      activates = command == ShowCommand::ShowMinimized;
      break;
    case ShowCommand::Show:
    case ShowCommand::ShowAsIs:
      visible_ = true;
      // Show and ShowAsIs leave a minimised window minimised; ShowNormal, Restore and
      // ShowNoActivate bring it back.
      if (!minimized_) mapAndWait();
      activates = command == ShowCommand::Show;
      break;
    case ShowCommand::ShowNormal:
    case ShowCommand::Restore:
    case ShowCommand::ShowNoActivate:
      visible_ = true;
      mapAndWait();
      setMinimized(false);
      activates = command != ShowCommand::ShowNoActivate;
      break;
  }
  if (!activates && !overrideRedirect_ && !child_) {
    // Shown without activation: a focus-stealing-aware window manager leaves the focus alone.
    const long zero = 0;
    XChangeProperty(display_, handle_, backend_.atoms().netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&zero), 1);
  }
  // A minimised window is not activated, so for ShowMinimized the flag has the sole effect of
  // sparing it the zero user time above.
  if (activates && !minimized_) activate();
  XFlush(display_);
  return true;
}

bool X11Window::raise(bool topMost, bool activateToo) {
  if (handle_ == 0 || backend_.lost()) return false;
  if (topMost != topMost_ && !overrideRedirect_ && !child_) {
    topMost_ = topMost;
    // Once a window is mapped its state belongs to the window manager, so the change is requested
    // by message. Before that, the property itself tells the manager how to start the window.
    if (mapped_) {
      sendRootMessage(display_, handle_, backend_.atoms().netWmState, topMost ? kNetWmStateAdd : kNetWmStateRemove,
                      static_cast<long>(backend_.atoms().netWmStateAbove), 0, 1, 0);
    } else if (topMost) {
      XChangeProperty(display_, handle_, backend_.atoms().netWmState, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&backend_.atoms().netWmStateAbove), 1);
    } else {
      XDeleteProperty(display_, handle_, backend_.atoms().netWmState);
    }
  }
  topMost_ = topMost;
  XRaiseWindow(display_, handle_);
  // Raising the window puts it above its own popups, so they are raised after it.
  backend_.raiseOwnedPopups(handle_);
  if (activateToo) activate();
  XFlush(display_);
  return true;
}

// Returns whether the window is active when the call ends. A hidden, minimised or non-activable
// window is refused before anything is sent.
bool X11Window::activate() {
  if (handle_ == 0 || backend_.lost() || !params_.activable || !visible_ || minimized_) return false;
  if (backend_.activeWindow() == handle_) return true;
  // X gives the focus only to a viewable window, otherwise it answers BadMatch. The wait can time
  // out, so the direct focus request below is still trapped.
  mapAndWait();
  if (backend_.windowManagerSupports(backend_.atoms().netActiveWindow) && !child_) {
    // Source 2: a direct user request, which focus-stealing prevention lets through.
    sendRootMessage(display_, handle_, backend_.atoms().netActiveWindow, 2, CurrentTime, 0, 0, 0);
  } else {
    backend_.trapErrors([&] { XSetInputFocus(display_, handle_, RevertToPointerRoot, CurrentTime); });
  }
  // The focus change is delivered inside the call: the one losing it hears first.
  const Window self = handle_;
  XEvent event;
  // Events already queued may settle the matter, in which case the loop below does not wait at
  // all.
  backend_.applyQueuedFocusChanges();
  // Focus events go to whichever of our windows they concern, FocusOut of the old one as well as
  // FocusIn of this one, until the backend names this window active. The time limit holds for each
  // wait, not for the loop as a whole.
  while (backend_.activeWindow() != handle_ &&
         backend_.waitForEvent(
             [this](const XEvent& e) {
               return (e.type == FocusIn || e.type == FocusOut) && backend_.window(e.xfocus.window) != nullptr;
             },
             kWindowManagerTimeoutMs, event)) {
    std::u16string none;
    if (X11Window* target = backend_.window(event.xfocus.window)) target->dispatch(event, false, none);
    // The delivery runs sink code, and the window may be gone afterwards, as destroyedFromOutside
    // leaves it.
    if (handle_ == 0) return false;
  }
  return backend_.activeWindow() == self;
}

// ---- Pointer ----

void X11Window::releaseCapture() {
  // Only the holder may let go; otherwise a window being hidden could end the capture of another.
  if (backend_.captureWindow() != handle_) return;
  XUngrabPointer(display_, CurrentTime);
  backend_.setCaptureWindow(0);
  XFlush(display_);
}

bool X11Window::setCapture(bool on) {
  if (handle_ == 0 || backend_.lost()) return false;
  if (!on) {
    releaseCapture();
    return true;
  }
  // owner_events False: every pointer event comes to this window, in its coordinates.
  const int status = XGrabPointer(display_, handle_, False, kPointerMask, GrabModeAsync, GrabModeAsync, None, None,
                                  CurrentTime);
  // The grab fails while another client holds the pointer or this window is not viewable; the
  // backend's capture window then stays as it was.
  if (status != GrabSuccess) return false;
  backend_.setCaptureWindow(handle_);
  return true;
}

// Starts a move by the pointer in one of two ways: the window manager carries it out if it
// supports that, else the window follows the motion events itself. dispatch and mouseButton drive
// either way on and endSystemMove finishes it.
bool X11Window::beginSystemMove() {
  if (handle_ == 0 || backend_.lost() || child_) return false;
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int x = 0;
  int y = 0;
  unsigned mask = 0;
  // The pointer's root position is the fixed origin of the move, for our own arithmetic and for
  // the message to the window manager.
  XQueryPointer(display_, handle_, &root, &child, &rootX, &rootY, &x, &y, &mask);
  inSystemMove_ = true;
  moveStartPointer_ = {rootX, rootY};
  sink_.onSystemMoveStart();
  if (!overrideRedirect_ && backend_.windowManagerSupports(backend_.atoms().netWmMoveResize)) {
    // The window manager is asked at the first motion with the button down (moveWithWindowManager):
    // asked now, it could take a click's release, already made, for the end of a move that has
    // not begun, and move the window with the button up until the next click.
    ownMove_ = false;
    windowManagerMoves_ = false;
  } else {
    // Our own move needs the pointer grabbed so that motions outside the window still arrive. The
    // backend is not told of a capture, which lets endSystemMove tell this grab from one the
    // program asked for.
    ownMove_ = true;
    moveStartCorner_ = rect_.topLeft();
    XGrabPointer(display_, handle_, False, kPointerMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  }
  XFlush(display_);
  return true;
}

void X11Window::moveWithWindowManager() {
  // The window manager grabs the pointer itself; ours would make it refuse.
  XUngrabPointer(display_, CurrentTime);
  backend_.setCaptureWindow(0);
  // Makes dispatch send this request once per move; further motions with the button down are
  // ignored.
  windowManagerMoves_ = true;
  sendRootMessage(display_, handle_, backend_.atoms().netWmMoveResize, moveStartPointer_.x, moveStartPointer_.y,
                  kNetWmMoveResizeMove, Button1, 1);
  XFlush(display_);
}

void X11Window::endSystemMove(bool releasedHere) {
  if (!inSystemMove_) return;
  // Cleared first, because several events can signal the end: later ones return at the test above,
  // and the sink hears of it once.
  inSystemMove_ = false;
  if (releasedHere && windowManagerMoves_) {
    // The release came to us: the window manager had not taken the pointer, and must not start
    // a move after the button is up.
    sendRootMessage(display_, handle_, backend_.atoms().netWmMoveResize, moveStartPointer_.x, moveStartPointer_.y,
                    kNetWmMoveResizeCancel, Button1, 1);
  }
  windowManagerMoves_ = false;
  if (ownMove_) {
    ownMove_ = false;
    // A capture set by the program uses the same pointer grab and has to outlive the move.
    if (backend_.captureWindow() != handle_) XUngrabPointer(display_, CurrentTime);
  } else {
    // A window manager moves its frame: our window's position is not always reported.
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, handle_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    xRect now = rect_;
    now.offset(x - rect_.left, y - rect_.top);
    // Recorded as a move already made: the sink hears the new position but cannot refuse it. With
    // no difference, changeRect does nothing.
    setRectFromSystem(now);
  }
  sink_.onSystemMoveEnd();
}

// ---- Input method ----

bool X11Window::enableIme(bool on) {
  if (handle_ == 0 || backend_.lost()) return false;
  // Remembered even without a context, so that createInputContext can apply it to a later one.
  imeOn_ = on;
  if (ime_ != nullptr) ime_->setFocus(on);
  return true;
}

bool X11Window::resetIme() {
  if (handle_ == 0 || backend_.lost()) return false;
  if (ime_ != nullptr) ime_->reset();
  return true;
}

bool X11Window::setImeSpot(const xPoint& point) {
  if (handle_ == 0 || backend_.lost()) return false;
  if (ime_ != nullptr) ime_->setSpot(point);
  return true;
}

// ---- Present ----

bool X11Window::presentPixels(const xScreenPixels& pixels, const xRect& dirty) {
  if (handle_ == 0 || backend_.lost() || pixels.data == nullptr || pixels.width <= 0 || pixels.height <= 0) return false;
  // The image has exactly the size of the toolkit's pixels, so a change of size means a new one.
  // The old one is dropped before the new one is made.
  if (image_ == nullptr || image_->width() != pixels.width || image_->height() != pixels.height) {
    image_.reset();
    image_ = std::make_unique<X11Image>(backend_, visual_, depth_, pixels.width, pixels.height, true);
    if (!image_->valid()) {
      image_.reset();
      return false;
    }
  }
  const xRect area = dirty.intersected(xRect{0, 0, pixels.width, pixels.height});
  // Nothing to copy counts as success; the image exists by now and can answer exposures.
  if (area.isEmpty()) return true;
  // The image is written in place, so the previous put must have been read before its rows change.
  image_->waitUntilRead();
  if (layered_) {
    // The toolkit's pixels are kept apart from the composed image, because recomposeLayered needs
    // them unblended after a move or a change of compositing manager.
    layeredPixels_->store(pixels, area);
    layeredPixels_->compose(*image_, area, blended(), rect_);
  } else {
    for (int y = area.top; y < area.bottom; ++y) {
      const auto* source = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const char*>(pixels.data) +
                                                                  static_cast<std::ptrdiff_t>(y) * pixels.stride);
      std::copy(source + area.left, source + area.right, image_->row(y) + area.left);
    }
  }
  putImage(area);
  return true;
}

// A running compositing manager is not enough: without a 32-bit depth the window has no alpha for
// it to use, and the pixels have to be blended here.
bool X11Window::blended() const { return depth_ == 32 && backend_.compositorRuns(); }

// A child lies over its parent window alone: what lies beneath it is the parent's to draw.
bool X11Window::showsBackdrop() const { return layered_ && !child_; }

void X11Window::recomposeLayered() {
  // Before the first present there is nothing to compose; presentPixels will do it then.
  if (!layered_ || image_ == nullptr) return;
  image_->waitUntilRead();
  const xRect whole{0, 0, image_->width(), image_->height()};
  layeredPixels_->compose(*image_, whole, blended(), rect_);
  if (mapped_) putImage(whole);
}

void X11Window::compositorChanged() {
  if (handle_ == 0 || backend_.lost()) return;
  // The answer of blended() may have changed, so the same kept pixels have to be written the other
  // way.
  recomposeLayered();
}

void X11Window::putImage(const xRect& area) {
  if (image_ != nullptr) image_->put(handle_, gc_, area);
}

bool X11Window::presentsShared() const { return image_ != nullptr && image_->shared(); }

void X11Window::putCompleted() {
  if (image_ != nullptr) image_->markRead();
}

// ---- Events ----

void X11Window::destroyedFromOutside() {
  // The server has already destroyed the window, so there is no XDestroyWindow here, but the
  // graphics context is still ours to free. handle_ becomes 0 before the sink is told, so whatever
  // it calls on this window in response is refused.
  backend_.removeWindow(*this);
  image_.reset();
  ime_.reset();
  XFreeGC(display_, gc_);
  gc_ = nullptr;
  handle_ = 0;
  sink_.onDestroyed();
}

bool X11Window::holdsImeEnd() const { return ime_ != nullptr && ime_->holdsEnd(); }

bool X11Window::deliverHeldImeEnd() {
  // takeHeldEnd is true once per held end, so the sink is not told twice.
  if (handle_ == 0 || ime_ == nullptr || !ime_->takeHeldEnd()) return false;
  sink_.onImeEndComposition();
  return true;
}

// Handles one event of this window. A result of 1 means a key press is used up; with 0, `chars`
// may hold the text it types. `filtered` says that the input method took the event, which matters
// for key presses alone.
std::intptr_t X11Window::dispatch(const XEvent& event, bool filtered, std::u16string& chars) {
  if (handle_ == 0) return 0;
  switch (event.type) {
    case Expose:
      // The count tells how many more exposures follow directly. The whole image is put once, at
      // the last of them.
      if (event.xexpose.count != 0) break;
      if (image_ != nullptr) {
        putImage(xRect{0, 0, image_->width(), image_->height()});
      } else {
        sink_.onPaint();
      }
      break;
    case MapNotify:
      mapped_ = true;
      break;
    case UnmapNotify:
      mapped_ = false;
      break;
    case ConfigureNotify: {
      // A configure of ours overtaken by a later one of ours is stale.
      if (!event.xconfigure.send_event && event.xconfigure.serial < configureSerial_) break;
      xRect to;
      // A child's position is relative to its parent, as its rect_ is, and a window manager's
      // synthetic event already holds root coordinates. Both can be used as they stand.
      if (child_ || event.xconfigure.send_event) {
        to.setXYWH(event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height);
      } else {
        // Under a reparenting window manager the numbers are the frame's: ask the root.
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, handle_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        to.setXYWH(x, y, event.xconfigure.width, event.xconfigure.height);
      }
      setRectFromSystem(to);
      break;
    }
    case PropertyNotify:
      break;
    case FocusIn:
    case FocusOut:
      // Focus events caused by a keyboard grab are passing and say nothing about which window is
      // active.
      if (child_ || event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) break;
      // With NotifyPointer the window merely lies under the pointer, and with NotifyInferior the
      // focus moved between it and a window inside it.
      if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) break;
      backend_.focusChanged(*this, event.type == FocusIn);
      break;
    case ClientMessage:
      if (event.xclient.message_type == backend_.atoms().wmProtocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == backend_.atoms().wmDeleteWindow) {
        sink_.onCloseRequest();
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == handle_) destroyedFromOutside();
      break;
    case KeyPress:
    case KeyRelease:
      return keyEvent(event.xkey, filtered, chars);
    case ButtonPress:
    case ButtonRelease:
      mouseButton(event.xbutton);
      break;
    case MotionNotify: {
      if (inSystemMove_) {
        if (ownMove_) {
          xRect to = rect_;
          // Measured from the start of the move, so refused steps do not add up. With corner 200,
          // pointer start 500 and pointer now 530, the target is 230; at a present left of 210 the
          // offset is 20.
          to.offset(moveStartCorner_.x + event.xmotion.x_root - moveStartPointer_.x - rect_.left,
                    moveStartCorner_.y + event.xmotion.y_root - moveStartPointer_.y - rect_.top);
          changeRect(to, true);
          break;
        }
        if ((event.xmotion.state & Button1Mask) != 0) {
          if (!windowManagerMoves_) moveWithWindowManager();
          break;
        }
        // The button is up: no move began, or the window manager never took the pointer.
        endSystemMove(true);
      }
      // Only the newest of the motions queued right behind this one matters.
      XEvent latest = event;
      XEvent next;
      // Looks only at events already read, so it does not block, and stops at the first that is no
      // motion of this window, so a click keeps its place in the order.
      while (XEventsQueued(display_, QueuedAlready) > 0 && XPeekEvent(display_, &next) != 0 &&
             next.type == MotionNotify && next.xmotion.window == handle_) {
        XNextEvent(display_, &latest);
      }
      sink_.onMouseMove({{latest.xmotion.x, latest.xmotion.y}, mouseKeysOf(latest.xmotion.state)});
      break;
    }
    case EnterNotify:
      // The window manager grabs the pointer while it moves the window; a crossing with
      // NotifyUngrab shows that the grab has ended, and with it the move.
      if (inSystemMove_ && !ownMove_ && event.xcrossing.mode == NotifyUngrab) endSystemMove();
      break;
    case LeaveNotify:
      if (inSystemMove_ && !ownMove_ && event.xcrossing.mode == NotifyUngrab) endSystemMove();
      // Crossings caused by grabs are no real leaving, and a window that holds the capture goes on
      // receiving the pointer outside its bounds.
      if (event.xcrossing.mode == NotifyNormal && backend_.captureWindow() != handle_) sink_.onMouseLeave();
      break;
    default:
      break;
  }
  return 0;
}

void X11Window::mouseButton(const XButtonEvent& event) {
  const MouseInput input{{event.x, event.y}, mouseKeysOf(event.state)};
  // The release of the left button ends a move, and other releases are swallowed. A press during a
  // move by the window manager means that its end went unnoticed: the move is closed and the press
  // handled as usual.
  if (inSystemMove_) {
    if (event.type == ButtonRelease && event.button == Button1) endSystemMove(true);
    if (ownMove_ || event.type == ButtonRelease) return;
    endSystemMove();
  }
  // Click to activate, as window managers do; without one nobody else would.
  if (event.type == ButtonPress && event.button <= Button3 && params_.activable && !child_ &&
      backend_.activeWindow() != handle_) {
    activate();
    // activate dispatches events itself, so the window may no longer exist when it returns.
    if (handle_ == 0) return;
  }
  // X reports the wheel as presses of buttons 4 (up) and 5 (down). Each press is one notch; the
  // matching release is dropped.
  if (event.button == Button4 || event.button == Button5) {
    if (event.type == ButtonPress) sink_.onMouseWheel(input, event.button == Button4 ? kWheelNotch : -kWheelNotch);
    return;
  }
  // Right and middle presses can activate the window above but are not reported further.
  if (event.button != Button1) return;
  if (event.type == ButtonRelease) {
    // The state is from before the event: the button is up now.
    sink_.onMouseUp({input.point, input.keys & ~kMouseLeftButton});
    return;
  }
  const MouseInput down{input.point, input.keys | kMouseLeftButton};
  // Compared in root coordinates, so a window that moved between the two presses does not disturb
  // the result. A press outside the limits counts as the first of a new pair.
  const bool doubleClick = lastPressValid_ && event.time - lastPressTime_ <= kDoubleClickMs &&
                           std::abs(event.x_root - lastPressX_) <= kDoubleClickDistance &&
                           std::abs(event.y_root - lastPressY_) <= kDoubleClickDistance;
  if (doubleClick) {
    lastPressValid_ = false;  // a third press starts anew
    sink_.onDoubleClick(down);
    return;
  }
  lastPressValid_ = true;
  lastPressTime_ = event.time;
  lastPressX_ = event.x_root;
  lastPressY_ = event.y_root;
  sink_.onMouseDown(down);
}

// Delivers one key event. A result of 1 means the press is spent, on the input method or by a sink
// that handled it; with 0 the text it types, if there is any, is left in `chars`.
std::intptr_t X11Window::keyEvent(const XKeyEvent& event, bool filtered, std::u16string& chars) {
  KeyInput input;
  input.modifiers = keyModifiersOf(event.state);
  if (event.type == KeyRelease) {
    // Forgets the key, so its next press is not taken for a repeat.
    if (event.keycode < keysDown_.size()) keysDown_.reset(event.keycode);
    input.virtualKey = virtualKeyOf(display_, event);
    if (input.virtualKey != 0) sink_.onKeyUp(input);
    return 0;
  }
  // The input method has taken the press. The sink hears only VK_PROCESSKEY, as a Windows program
  // would, and any text arrives later as a commit.
  if (filtered) {
    input.virtualKey = VK_PROCESSKEY;
    sink_.onKeyDown(input);
    return 1;
  }
  std::string text;
  XKeyEvent copy = event;
  if (ime_ != nullptr) {
    text = ime_->lookup(copy);
  } else {
    char buffer[8];
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&copy, buffer, sizeof buffer, &keysym, nullptr);
    for (int i = 0; i < length; ++i) {
      // XLookupString returns Latin-1, where each byte equals its code point: 0xE9 becomes U+00E9.
      // The cast through unsigned char keeps bytes above 0x7f from turning negative.
      text += ::wideToUtf8(std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(buffer[i]))));
    }
  }
  std::u16string units = ::utf8ToWide(text);
  // Control characters other than these do not type (Ctrl+letters are keys, not text).
  std::u16string typed;
  for (char16_t unit : units) {
    // Ctrl+C yields 0x03 and is dropped here, so it reaches the sink as a key alone, while Enter,
    // Tab, Backspace and Escape stay text as well.
    if ((unit >= 0x20 && unit != 0x7f) || unit == u'\r' || unit == u'\t' || unit == u'\b' || unit == 0x1b) {
      typed += unit;
    }
  }
  // The input method's commit: a press without a key, or text typed while composing.
  if (event.keycode == 0 || (ime_ != nullptr && ime_->composing() && !typed.empty())) {
    if (!typed.empty()) sink_.onImeResult(imeText(typed));
    // Also reached without text, so a composition whose end was held back is closed even when
    // nothing was committed.
    deliverHeldImeEnd();
    return 1;
  }
  input.virtualKey = virtualKeyOf(display_, event);
  const bool known = event.keycode < keysDown_.size();
  // Tested before the bit is set: the first press gives false, and further presses give true until
  // a release clears it. Keycodes beyond the set are not tracked and do not count as repeats.
  input.repeat = known && keysDown_.test(event.keycode);
  if (known) keysDown_.set(event.keycode);
  // Neither a key nor text, as with a key that has no virtual key here: there is nothing to tell
  // the sink.
  if (input.virtualKey == 0 && typed.empty()) return 0;
  // A press the sink has handled types nothing, so its text is not passed on.
  if (sink_.onKeyDown(input)) return 1;
  chars = typed;
  return 0;
}

}  // namespace xPlatform
