// A WindowEventSink for tests of the platform seam's backends: it writes every call it gets into a
// log, one line each, so a test compares what a window heard (and, with one log shared by several
// sinks, in which order across windows). Its answers to onKeyDown, onKeyUp and onRectChanging are
// settable, and a hook runs after each call (to post a toolkit message, or to act on the window).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xwindow/platform/native_window.h"

namespace testing_support {

class RecordingWindowSink : public xPlatform::WindowEventSink {
 public:
  // Lines go to `log`, each prefixed with `name` and a blank: "main mouseDown 10 20 keys=1".
  RecordingWindowSink(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

  bool keyDownHandled = false;
  bool keyUpHandled = false;
  unsigned allowedChanges = xPlatform::kRectMove | xPlatform::kRectSize;
  // Runs after each call is logged, with the line's text without the name.
  std::function<void(const std::string&)> afterEach;

  // Lines: "mouseMove X Y keys=K", "mouseDown ..", "mouseUp ..", "doubleClick ..",
  // "mouseWheel X Y keys=K delta=D", "mouseLeave", "keyDown VK mods=M" (+ " repeat"),
  // "keyUp VK mods=M", "char U" (the unit, decimal), "imeStart", "imeComposition <utf8> caret=C",
  // "imeResult <utf8>", "imeEnd", "activate 1" / "activate 0",
  // "rectChanging L T R B -> L T R B", "move X Y", "size restored W H" / "size minimized 0 0",
  // "systemMoveStart", "systemMoveEnd", "paint", "displayChange", "closeRequest", "destroyed".
  void onMouseMove(const xPlatform::MouseInput& input) override { mouse("mouseMove", input); }
  void onMouseDown(const xPlatform::MouseInput& input) override { mouse("mouseDown", input); }
  void onMouseUp(const xPlatform::MouseInput& input) override { mouse("mouseUp", input); }
  void onDoubleClick(const xPlatform::MouseInput& input) override { mouse("doubleClick", input); }
  void onMouseWheel(const xPlatform::MouseInput& input, int delta) override;
  void onMouseLeave() override { add("mouseLeave"); }
  bool onKeyDown(const xPlatform::KeyInput& input) override;
  bool onKeyUp(const xPlatform::KeyInput& input) override;
  void onChar(char16_t unit) override { add("char " + std::to_string(static_cast<unsigned>(unit))); }
  void onImeStartComposition() override { add("imeStart"); }
  void onImeComposition(const std::u16string& text, int caret) override;
  void onImeResult(const std::u16string& text) override;
  void onImeEndComposition() override { add("imeEnd"); }
  void onActivate(bool active) override { add(active ? "activate 1" : "activate 0"); }
  unsigned onRectChanging(const xRect& from, const xRect& to) override;
  void onMove(const xPoint& topLeft) override;
  void onSize(xPlatform::SizeKind kind, const xPoint& size) override;
  void onSystemMoveStart() override { add("systemMoveStart"); }
  void onSystemMoveEnd() override { add("systemMoveEnd"); }
  void onPaint() override { add("paint"); }
  void onDisplayChange() override { add("displayChange"); }
  void onCloseRequest() override { add("closeRequest"); }
  void onDestroyed() override { add("destroyed"); }

 private:
  void mouse(const char* what, const xPlatform::MouseInput& input);
  void add(const std::string& line);

  std::string name_;
  std::vector<std::string>& log_;
};

}  // namespace testing_support
