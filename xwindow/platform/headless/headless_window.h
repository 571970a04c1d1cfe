// A fake native window of the headless backend: it does what the seam promises (state, events
// inside setRect, show, raise and activate) and records every call and every present for tests.
// UI thread only. Tests find it with HeadlessBackend::window(handle).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xwindow/platform/native_window.h"

namespace xPlatform {

class HeadlessDesktop;

// A copy of pixels handed to the fake: a present's frame, or an icon.
struct HeadlessImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied 0xAARRGGBB, rows top first, no padding

  static HeadlessImage copyOf(const xScreenPixels& source);
  std::uint32_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// "left top right bottom", as the fakes' records write rectangles.
std::string rectText(const xRect& rect);

struct HeadlessPresent {
  xRect dirty;
  HeadlessImage frame;  // the whole buffer as presented
};

class HeadlessWindow : public NativeWindow {
 public:
  HeadlessWindow(std::shared_ptr<HeadlessDesktop> desktop, const WindowParams& params, WindowEventSink& sink);
  ~HeadlessWindow() override;
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  // ---- The seam ----
  std::uintptr_t nativeHandle() const override { return handle_; }
  bool isLayered() const override { return (params_.flags & kWindowLayered) != 0; }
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

  // ---- For tests ----
  // As created (flags, parent, class name, first rectangle and title, activable).
  const WindowParams& params() const { return params_; }
  // Every seam call that reached the window, in order, one line each: "show ShowNoActivate",
  // "raise top-most activate" ("not-top-most"; " activate" only when asked), "activate",
  // "setRect 10 20 110 70" (left top right bottom), "setTitle <text>", "setIcon 16x16",
  // "setCursor Hand", "setCursorFromFile <path>", "setCursorFromImage 16x16 at 1 2" (the hot
  // spot), "setCapture on", "beginSystemMove",
  // "enableIme off", "resetIme", "setImeSpot 5 17", "present 0 0 40 30" (the dirty rectangle).
  // Calls on a destroyed window (no handle) are not recorded.
  const std::vector<std::string>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  const std::vector<HeadlessPresent>& presents() const { return presents_; }
  void clearPresents() { presents_.clear(); }

  const std::string& title() const { return title_; }
  const HeadlessImage& icon() const { return icon_; }
  bool isVisible() const { return visible_; }
  bool isMinimized() const { return minimized_; }
  bool isTopMost() const { return topMost_; }
  bool isActive() const;
  bool hasCapture() const;
  bool isActivable() const { return params_.activable; }
  CursorShape cursor() const { return cursor_; }
  // The file of the cursor set last by file; empty while a shape or a picture is set.
  const std::string& cursorFile() const { return cursorFile_; }
  // The picture of the cursor set last by picture, and its hot spot; empty while a shape or a
  // file is set.
  const HeadlessImage& cursorImage() const { return cursorImage_; }
  const xPoint& cursorHotSpot() const { return cursorHotSpot_; }
  bool imeEnabled() const { return imeEnabled_; }
  const xPoint& imeSpot() const { return imeSpot_; }
  // Between beginSystemMove and the scripted end of that move.
  bool inSystemMove() const { return inSystemMove_; }

 private:
  friend class HeadlessDesktop;
  friend class HeadlessBackend;

  WindowEventSink& sink() { return sink_; }
  // What the window system does to the window, as the scripted events and the seam calls need:
  // `to` after asking onRectChanging, with onMove and onSize for what changed.
  void changeRect(const xRect& to);
  // Minimised or restored, with onSize.
  void setMinimized(bool minimized);
  void endSystemMove();
  // Destroyed from outside: no handle, no desktop entry; onDestroyed.
  void destroyFromOutside();
  void record(std::string line) { calls_.push_back(std::move(line)); }
  void leaveDesktop();

  std::shared_ptr<HeadlessDesktop> desktop_;
  WindowParams params_;
  WindowEventSink& sink_;
  std::uintptr_t handle_ = 0;
  xRect rect_;
  std::string title_;
  HeadlessImage icon_;
  bool visible_ = false;
  bool minimized_ = false;
  bool topMost_ = false;
  CursorShape cursor_ = CursorShape::Arrow;
  std::string cursorFile_;
  HeadlessImage cursorImage_;
  xPoint cursorHotSpot_;
  bool imeEnabled_ = false;
  xPoint imeSpot_;
  bool inSystemMove_ = false;
  std::vector<std::string> calls_;
  std::vector<HeadlessPresent> presents_;
};

}  // namespace xPlatform
