// window-shot: saves the window of a title as a PNG.
//   window-shot [--title TEXT] [--wait SECONDS] [--display NAME] OUT.png
// TEXT defaults to the launcher's "Brellium"; --wait polls that long for the window to be viewable
// (default: look once). Prints "OUT.png WIDTHxHEIGHT+X+Y" and ends with 0 when saved; 1 when the
// display does not open, no such window is viewable or the file cannot be written; 2 on a usage
// error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "window_shot/window_shot.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: window-shot [--title TEXT] [--wait SECONDS] [--display NAME] OUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = window_shot::kLauncherTitle;
  std::string displayName;
  std::string out;
  double waitSeconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--title" && hasValue) {
      title = argv[++i];
    } else if (word == "--display" && hasValue) {
      displayName = argv[++i];
    } else if (word == "--wait" && hasValue) {
      char* end = nullptr;
      waitSeconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(waitSeconds >= 0 && waitSeconds <= 3600)) return usage();
    } else if (!word.empty() && word[0] != '-' && out.empty()) {
      out = word;
    } else {
      return usage();
    }
  }
  if (out.empty()) return usage();

  const window_shot::DisplayHandle display = window_shot::openDisplay(displayName);
  if (!display) {
    std::fprintf(stderr, "window-shot: cannot open display %s\n", displayName.empty() ? "(DISPLAY)" : displayName.c_str());
    return 1;
  }
  const auto bound = std::chrono::milliseconds(static_cast<long long>(waitSeconds * 1000));
  const window_shot::WindowId window = window_shot::waitForViewableWindow(display.get(), title, bound);
  window_shot::Placement placement;
  if (window == 0 || !window_shot::placementOf(display.get(), window, placement)) {
    std::fprintf(stderr, "window-shot: no viewable window titled \"%s\"\n", title.c_str());
    return 1;
  }
  const window_shot::Surface shot = window_shot::grab(display.get(), window);
  if (!shot) {
    std::fprintf(stderr, "window-shot: the window \"%s\" could not be read\n", title.c_str());
    return 1;
  }
  if (!window_shot::savePng(shot.get(), out)) {
    std::fprintf(stderr, "window-shot: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s %dx%d+%d+%d\n", out.c_str(), placement.width, placement.height, placement.x, placement.y);
  return 0;
}
