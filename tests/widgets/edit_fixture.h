// The edit view's test ground: a field from XML in a root on the scale-1 monitor (fixed-width
// text: 10 px a unit, lines 20 px high), counters on its signals, and, for input-method and
// clipboard-key tests, the root shown in a headless window with the field focused.
#pragma once

#include <memory>
#include <string>

#include "widgets_fixture.h"
#include "support/signal_counter.h"
#include "xwindow/imeedit/src/imeedit_classes.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/platform/headless/headless_backend.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

namespace widgets_test {

using testing_support::SignalCounter;

class EditTest : public WidgetsTest {
 protected:
  EditTest() { registerImeEditClasses(); }

  // A field of `width` x `height` with `attributes`, laid out in its root.
  xEditTextView* make(const std::string& attributes, int width = 200, int height = 30) {
    root_ = makeRoot(kMonitor100);
    auto* edit = load<xEditTextView>("<EditTextView layout_width=\"" + std::to_string(width) + "\" layout_height=\"" +
                                     std::to_string(height) + "\" " + attributes + "/>");
    if (edit == nullptr) return nullptr;
    root_->addChildView(edit);
    layOut(root_.get());
    edit->m_signalTextEdited.connect(&edited_, &SignalCounter::onSignal);
    edit->m_signalPreInputChanged.connect(&preInput_, &SignalCounter::onSignal);
    return edit;
  }
  // The same, shown in its window and focused.
  xEditTextView* makeFocused(const std::string& attributes, int width = 200, int height = 30) {
    xEditTextView* edit = make(attributes, width, height);
    if (edit == nullptr) return nullptr;
    root_->show(xShowActivate);
    loop_.runUntilIdle();
    edit->m_focusable = 1;
    edit->moveFocus(1);
    loop_.runUntilIdle();
    return edit;
  }
  std::uintptr_t handle() { return root_->getHostWindow()->getHandle(); }
  xPlatform::HeadlessWindow* window() { return loop_.backend().window(handle()); }
  std::string text(xEditTextView* edit) { return edit->getText(); }
  void typeKey(xEditTextView* edit, int keyCode) { key(edit, xEventKeyDown, keyCode); }
  // Runs the queued native events.
  void run() { loop_.runUntilIdle(); }

  std::unique_ptr<xFrameLayout> root_;
  SignalCounter edited_;
  SignalCounter preInput_;
};

}  // namespace widgets_test
