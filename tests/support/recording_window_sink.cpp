/*
 * Turns window events into text lines: each handler formats its arguments and passes them to add,
 * which appends to the log and then calls the hook. The handlers that return an answer read its
 * settable field only after that, so a hook can still change the reply to the very event it was
 * told of.
 */
#include "support/recording_window_sink.h"

#include "foundation/qv_string.h"
#include "xwindow/platform/headless/headless_window.h"

namespace testing_support {

using xPlatform::rectText;

void RecordingWindowSink::add(const std::string& line) {
  // Logged before the hook runs, so events the hook itself causes land after this line, even when
  // they re-enter the sink.
  log_.push_back(name_ + " " + line);
  if (afterEach) afterEach(line);
}

void RecordingWindowSink::mouse(const char* what, const xPlatform::MouseInput& input) {
  add(std::string(what) + " " + std::to_string(input.point.x) + " " + std::to_string(input.point.y) +
      " keys=" + std::to_string(input.keys));
}

void RecordingWindowSink::onMouseWheel(const xPlatform::MouseInput& input, int delta) {
  add("mouseWheel " + std::to_string(input.point.x) + " " + std::to_string(input.point.y) +
      " keys=" + std::to_string(input.keys) + " delta=" + std::to_string(delta));
}

bool RecordingWindowSink::onKeyDown(const xPlatform::KeyInput& input) {
  add("keyDown " + std::to_string(input.virtualKey) + " mods=" + std::to_string(input.modifiers) +
      (input.repeat ? " repeat" : ""));
  return keyDownHandled;
}

bool RecordingWindowSink::onKeyUp(const xPlatform::KeyInput& input) {
  add("keyUp " + std::to_string(input.virtualKey) + " mods=" + std::to_string(input.modifiers));
  return keyUpHandled;
}

void RecordingWindowSink::onImeComposition(const std::u16string& text, int caret) {
  // The caret is logged as given, not converted to an offset in the UTF-8 text.
  add("imeComposition " + qv::to_utf8(text) + " caret=" + std::to_string(caret));
}

void RecordingWindowSink::onImeResult(const std::u16string& text) { add("imeResult " + qv::to_utf8(text)); }

unsigned RecordingWindowSink::onRectChanging(const xRect& from, const xRect& to) {
  add("rectChanging " + rectText(from) + " -> " + rectText(to));
  return allowedChanges;
}

void RecordingWindowSink::onMove(const xPoint& topLeft) {
  add("move " + std::to_string(topLeft.x) + " " + std::to_string(topLeft.y));
}

void RecordingWindowSink::onSize(xPlatform::SizeKind kind, const xPoint& size) {
  // Any kind other than Minimized is logged as restored.
  add(std::string(kind == xPlatform::SizeKind::Minimized ? "size minimized " : "size restored ") +
      std::to_string(size.x) + " " + std::to_string(size.y));
}

}  // namespace testing_support
