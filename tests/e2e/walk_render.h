// The launcher's main window rendered headless in the walk test's own process: the real window
// and pages, wired as the launcher wires them, on the headless backend with the fake clock and a
// scripted loader that answers with the values the real launcher had. Its frames are what the
// window on the X server must show, but for the areas that move by themselves (blinking device
// lights, loading frames, the running ellipsis, the progress bar).
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loader/loader_api.h"
#include "window_shot/window_shot.h"

namespace walk {

// The simulator's hardware version names no known generation.
inline constexpr ZRBDeviceType kSimulatedDeviceType = ZRBDeviceType::unknown;

// What the loader answers the window.
struct PageValues {
  int connectErrorCode = 0x90001;
  ZRBDeviceType deviceType = kSimulatedDeviceType;
  int progress = 0;  // per cent of the download
};

// A rectangle in window pixels.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Rendered {
  window_shot::Surface surface;  // the window's last presented frame
  std::vector<Box> masked;       // areas that move by themselves
};

struct Comparison {
  bool matches = false;
  int differing = 0;  // pixels outside the masks beyond the tolerance
};

// Same size, and every pixel outside the masks within a small per-channel tolerance (a few
// anti-aliased pixels may differ).
Comparison compare(cairo_surface_t* shot, const Rendered& expected);
// The shot with differing pixels red and masked areas dimmed blue.
void saveDifference(cairo_surface_t* shot, const Rendered& expected, const std::string& path);

class HeadlessWindow {
 public:
  HeadlessWindow();
  ~HeadlessWindow();
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  // The main window showing `page` with `values`; an empty surface when it cannot be made.
  Rendered render(int page, const PageValues& values);
  // Where the view `id` of `page` is in the window; nothing when the page has no such view.
  std::optional<Box> boxOf(int page, const PageValues& values, const char* id);
  // True when a text view of `page` shows a text containing `text`.
  bool shows(int page, const PageValues& values, const std::string& text);
  // The filled share of the loading page's progress bar in a shot of the window, in per cent.
  int progressShown(cairo_surface_t* shot);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace walk
