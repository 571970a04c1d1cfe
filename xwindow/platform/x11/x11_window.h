// A native window of the X11 backend (see x11_backend.h): a top-level or child X window without
// decorations, its input turned into sink calls, its back buffer put on the screen by MIT-SHM
// when the server shares memory with us, else by XPutImage.
#pragma once

#include "xwindow/platform/x11/x11_xlib.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "xwindow/platform/native_window.h"

namespace xPlatform {

class X11Backend;
class X11Image;
class X11InputContext;
class X11LayeredPixels;

class X11Window : public NativeWindow {
 public:
  X11Window(X11Backend& backend, const WindowParams& params, WindowEventSink& sink);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // False when the X window could not be made.
  bool valid() const { return handle_ != 0; }

  std::uintptr_t nativeHandle() const override { return handle_; }
  bool isLayered() const override { return layered_; }
  bool presentPixels(const xScreenPixels& pixels, const xRect& dirty) override;
  bool show(ShowCommand command) override;
  bool raise(bool topMost, bool activate) override;
  bool activate() override;
  bool setRect(const xRect& rect) override;
  xRect rect() const override { return handle_ != 0 ? rect_ : xRect{}; }
  bool parentRect(xRect& rect) const override;
  WindowState state() const override;
  bool setTitle(const std::string& title) override;
  bool setIcon(const xScreenPixels& icon) override;
  bool setCursor(CursorShape shape) override;
  bool setCursorFromFile(const std::string& path) override;
  bool setCursorFromImage(const xScreenPixels& image, const xPoint& hotSpot) override;
  bool setCapture(bool on) override;
  bool beginSystemMove() override;
  bool enableIme(bool on) override;
  bool resetIme() override;
  bool setImeSpot(const xPoint& point) override;

  // ---- For the backend ----
  WindowEventSink& sink() { return sink_; }
  bool activable() const { return params_.activable; }
  bool overrideRedirect() const { return overrideRedirect_; }
  Window owner() const { return static_cast<Window>(params_.parent); }
  bool isChild() const { return child_; }
  // One X event of this window. `filtered`: the input method took it. Returns 1 when a key-down
  // was handled; `chars` then gets nothing, else the text the key types.
  std::intptr_t dispatch(const XEvent& event, bool filtered, std::u16string& chars);
  // The visual depth the window was made with (32 for a translucent one).
  int depth() const { return depth_; }
  // The back buffer goes to the server through an attached MIT-SHM segment (false before the
  // first present, and when the server offers none or refused to attach it).
  bool presentsShared() const;
  // The ShmCompletion of this window's last put arrived.
  void putCompleted();
  // A compositing manager started or ended: a layered window shows its pixels anew for it.
  void compositorChanged();
  // The backend's input method came or went: the input context follows.
  void inputMethodChanged();
  // Tells a composition's end held back for a commit that did not come; false when none was held.
  bool deliverHeldImeEnd();
  bool holdsImeEnd() const;

 private:
  void applyProperties();
  void setRectFromSystem(const xRect& rect);
  void changeRect(const xRect& to, bool ask);
  void mapAndWait();
  void setMinimized(bool minimized);
  void releaseCapture();
  // Shows `cursor` over the window from now on, in place of the one shown before (freed).
  void defineCursor(Cursor cursor);
  void moveWithWindowManager();
  // `releasedHere`: the button's release came to this window (not to a window manager's grab).
  void endSystemMove(bool releasedHere = false);
  void putImage(const xRect& area);
  // Whether a compositing manager blends the layered pixels (else they are shown over the copy
  // of the screen beneath).
  bool blended() const;
  bool showsBackdrop() const;
  // Writes the kept layered pixels into the image again, and puts them when the window is mapped.
  void recomposeLayered();
  void createInputContext();
  void destroyedFromOutside();
  std::intptr_t keyEvent(const XKeyEvent& event, bool filtered, std::u16string& chars);
  void mouseButton(const XButtonEvent& event);

  X11Backend& backend_;
  Display* display_;
  WindowParams params_;
  WindowEventSink& sink_;
  Window handle_ = 0;
  bool child_ = false;
  bool layered_ = false;
  bool overrideRedirect_ = false;
  int depth_ = 24;
  Visual* visual_ = nullptr;
  Colormap colormap_ = 0;
  GC gc_ = nullptr;
  Cursor cursor_ = 0;
  xRect rect_;
  bool visible_ = false;
  bool minimized_ = false;
  bool mapped_ = false;
  bool topMost_ = false;
  unsigned long configureSerial_ = 0;  // ConfigureNotify before this request's is stale
  std::unique_ptr<X11Image> image_;
  std::unique_ptr<X11LayeredPixels> layeredPixels_;  // layered windows only
  std::unique_ptr<X11InputContext> ime_;
  bool imeOn_ = false;
  // Double click: the last press that could start one (server time, root point).
  Time lastPressTime_ = 0;
  int lastPressX_ = 0;
  int lastPressY_ = 0;
  bool lastPressValid_ = false;
  std::bitset<256> keysDown_;  // by keycode: a press of a key down already repeats
  // The system move the backend does itself (no window manager): the pointer's root point and
  // the window's corner at the start.
  bool inSystemMove_ = false;
  bool ownMove_ = false;
  bool windowManagerMoves_ = false;  // asked to move the window (the button was down then)
  xPoint moveStartPointer_;
  xPoint moveStartCorner_;
};

}  // namespace xPlatform
