// The headless backend's scripted window events: each push is one native event that finds its
// window by handle when the loop dispatches it.
#include <utility>

#include "xwindow/platform/headless/headless_backend.h"
#include "xwindow/platform/headless/headless_desktop.h"

namespace xPlatform {

// Holds the window's handle rather than a pointer, so the window may be destroyed while the event
// waits. The shared pointers keep the desktop and the journal alive as long as the event exists.
class HeadlessBackend::WindowEvent : public NativeEvent {
 public:
  WindowEvent(std::uintptr_t handle, std::string name, Delivery deliver, Translation translate,
              std::shared_ptr<HeadlessDesktop> desktop, std::shared_ptr<Journal> journal)
      : NativeEvent(NativeEventKind::Window, handle),
        handle_(handle),
        deliver_(std::move(deliver)),
        translate_(std::move(translate)),
        desktop_(std::move(desktop)),
        journal_(std::move(journal)) {
    // Appended in place: g++ 12's optimiser sees an overlapping copy in "#" + string.
    name_ = '#';
    // For handle 3 and mouseMove the name becomes "#3 mouseMove".
    name_ += std::to_string(handle);
    name_ += ' ';
    name_ += name;
  }

  // A missing window is journaled as a drop and yields 1 without calling deliver_; otherwise the
  // result is whatever deliver_ returns.
  std::intptr_t dispatch() override {
    HeadlessWindow* window = desktop_->window(handle_);
    if (window == nullptr) {
      journal_->add("drop " + name_);
      return 1;
    }
    // Written before delivery, so that entries made by the handler come after it.
    journal_->add("dispatch " + name_);
    return deliver_(*window);
  }

  void translate() override {
    if (translate_) translate_(*desktop_, handle_);
  }

 private:
  std::uintptr_t handle_;
  std::string name_;
  Delivery deliver_;
  Translation translate_;
  std::shared_ptr<HeadlessDesktop> desktop_;
  std::shared_ptr<Journal> journal_;
};

// Does not check the handle: a push to a window that is gone shows up as a drop at dispatch.
void HeadlessBackend::pushWindowEvent(std::uintptr_t handle, std::string name, Delivery deliver,
                                      Translation translate) {
  postEvent(std::make_unique<WindowEvent>(handle, std::move(name), std::move(deliver), std::move(translate), desktop_,
                                          journal_));
}

namespace {

// Counts UTF-16 units; a shorter text comes back whole.
std::u16string cutToImeLimit(const std::u16string& text) { return text.substr(0, kImeMaxUnits); }

}  // namespace

// The input is captured by value, so the sink gets the point and keys given at the push. The event
// goes to the given handle even if another window holds the capture.
void HeadlessBackend::pushMouseMove(std::uintptr_t handle, const xPoint& point, unsigned keys) {
  pushWindowEvent(handle, "mouseMove", [input = MouseInput{point, keys}](HeadlessWindow& window) {
    window.sink().onMouseMove(input);
    return 0;
  });
}

void HeadlessBackend::pushMouseDown(std::uintptr_t handle, const xPoint& point, unsigned keys) {
  pushWindowEvent(handle, "mouseDown", [input = MouseInput{point, keys}, desktop = desktop_](HeadlessWindow& window) {
    // A click activates first, as a window system does before it delivers the press.
    const std::uintptr_t clicked = window.nativeHandle();
    // The result is ignored: a window that cannot be activated still gets the press.
    if (!window.isActive()) desktop->activate(window);
    // The onActivate handlers may have destroyed the window, so the reference is not used again.
    if (HeadlessWindow* target = desktop->window(clicked)) target->sink().onMouseDown(input);
    return 0;
  });
}

void HeadlessBackend::pushMouseUp(std::uintptr_t handle, const xPoint& point, unsigned keys) {
  pushWindowEvent(handle, "mouseUp", [input = MouseInput{point, keys}](HeadlessWindow& window) {
    window.sink().onMouseUp(input);
    return 0;
  });
}

void HeadlessBackend::pushDoubleClick(std::uintptr_t handle, const xPoint& point, unsigned keys) {
  pushWindowEvent(handle, "doubleClick", [input = MouseInput{point, keys}](HeadlessWindow& window) {
    window.sink().onDoubleClick(input);
    return 0;
  });
}

void HeadlessBackend::pushMouseWheel(std::uintptr_t handle, const xPoint& point, int delta, unsigned keys) {
  pushWindowEvent(handle, "mouseWheel", [input = MouseInput{point, keys}, delta](HeadlessWindow& window) {
    window.sink().onMouseWheel(input, delta);
    return 0;
  });
}

void HeadlessBackend::pushMouseLeave(std::uintptr_t handle) {
  pushWindowEvent(handle, "mouseLeave", [](HeadlessWindow& window) {
    window.sink().onMouseLeave();
    return 0;
  });
}

// The key goes to onKeyDown in dispatch() and its text to onChar in translate(), all within one
// event. dispatch() yields 1 when onKeyDown returns true, otherwise 0.
void HeadlessBackend::pushKeyDown(std::uintptr_t handle, int virtualKey, unsigned modifiers, const std::u16string& text,
                                  bool repeat) {
  pushWindowEvent(
      handle, "keyDown",
      [input = KeyInput{virtualKey, modifiers, repeat}](HeadlessWindow& window) -> std::intptr_t {
        return window.sink().onKeyDown(input) ? 1 : 0;
      },
      [text](HeadlessDesktop& desktop, std::uintptr_t target) {
        for (const char16_t unit : text) {
          // Looked up for each unit, because an onChar handler may destroy the window; the rest of
          // the text is then discarded.
          HeadlessWindow* window = desktop.window(target);
          if (window == nullptr) return;
          window->sink().onChar(unit);
        }
      });
}

void HeadlessBackend::pushKeyUp(std::uintptr_t handle, int virtualKey, unsigned modifiers) {
  pushWindowEvent(handle, "keyUp", [input = KeyInput{virtualKey, modifiers, false}](HeadlessWindow& window) {
    return window.sink().onKeyUp(input) ? 1 : 0;
  });
}

// Posts one event per unit, so "ab" gives two journal lines and an empty text none. If the first
// destroys the window, the second is dropped.
void HeadlessBackend::pushChars(std::uintptr_t handle, const std::u16string& text) {
  for (const char16_t unit : text) {
    pushWindowEvent(handle, "char", [unit](HeadlessWindow& window) {
      window.sink().onChar(unit);
      return 0;
    });
  }
}

void HeadlessBackend::pushImeStartComposition(std::uintptr_t handle) {
  pushWindowEvent(handle, "imeStartComposition", [](HeadlessWindow& window) {
    window.sink().onImeStartComposition();
    return 0;
  });
}

void HeadlessBackend::pushImeComposition(std::uintptr_t handle, const std::u16string& text, int caret) {
  pushWindowEvent(handle, "imeComposition", [text = cutToImeLimit(text), caret](HeadlessWindow& window) {
    window.sink().onImeComposition(text, caret);
    return 0;
  });
}

void HeadlessBackend::pushImeResult(std::uintptr_t handle, const std::u16string& text) {
  pushWindowEvent(handle, "imeResult", [text = cutToImeLimit(text)](HeadlessWindow& window) {
    window.sink().onImeResult(text);
    return 0;
  });
}

void HeadlessBackend::pushImeEndComposition(std::uintptr_t handle) {
  pushWindowEvent(handle, "imeEndComposition", [](HeadlessWindow& window) {
    window.sink().onImeEndComposition();
    return 0;
  });
}

// Goes through changeRect(), so the sink may refuse the move, but calls() gets no line as it would
// from setRect().
void HeadlessBackend::pushMove(std::uintptr_t handle, const xPoint& topLeft) {
  pushWindowEvent(handle, "move", [topLeft](HeadlessWindow& window) {
    const xRect from = window.rect();
    // A window at 10 20 110 70 moved to 50 60 shifts by 40 and 40 and ends at 50 60 150 110.
    window.changeRect(from.offsetBy(topLeft.x - from.left, topLeft.y - from.top));
    return 0;
  });
}

void HeadlessBackend::pushResize(std::uintptr_t handle, const xPoint& size) {
  pushWindowEvent(handle, "resize", [size](HeadlessWindow& window) {
    // Read at dispatch, so moves and resizes dispatched earlier are already included.
    xRect to = window.rect();
    to.setSize(size);
    window.changeRect(to);
    return 0;
  });
}

// Changes neither visibility nor activation, and sends no onSize when the window is already
// minimised.
void HeadlessBackend::pushMinimize(std::uintptr_t handle) {
  pushWindowEvent(handle, "minimize", [](HeadlessWindow& window) {
    window.setMinimized(true);
    return 0;
  });
}

// The sink hears the current size, including any resize made while minimised.
void HeadlessBackend::pushRestore(std::uintptr_t handle) {
  pushWindowEvent(handle, "restore", [](HeadlessWindow& window) {
    window.setMinimized(false);
    return 0;
  });
}

// Has an effect only after beginSystemMove(); otherwise onSystemMoveEnd is not sent.
void HeadlessBackend::pushSystemMoveEnd(std::uintptr_t handle) {
  pushWindowEvent(handle, "systemMoveEnd", [](HeadlessWindow& window) {
    window.endSystemMove();
    return 0;
  });
}

void HeadlessBackend::pushPaint(std::uintptr_t handle) {
  pushWindowEvent(handle, "paint", [](HeadlessWindow& window) {
    window.sink().onPaint();
    return 0;
  });
}

// Only a request: the window stays on the desktop unless the sink acts on it.
void HeadlessBackend::pushCloseRequest(std::uintptr_t handle) {
  pushWindowEvent(handle, "closeRequest", [](HeadlessWindow& window) {
    window.sink().onCloseRequest();
    return 0;
  });
}

// Events still queued for this handle afterwards are journaled as drops.
void HeadlessBackend::pushDestroy(std::uintptr_t handle) {
  pushWindowEvent(handle, "destroy", [](HeadlessWindow& window) {
    window.destroyFromOutside();
    return 0;
  });
}

}  // namespace xPlatform
