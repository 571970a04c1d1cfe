// The edit field in a shown window on the X11 backend: Ctrl+C and Ctrl+V with other X clients,
// keys typed into another client's window, a dead key of Xlib's own input method and Chinese typed
// through uim-xim's Pinyin engine.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/strings.h"
#include "support/fixed_width_text.h"
#include "support/signal_counter.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"
#include "xwindow/window/xWorkStation.h"
#include "xwindow/x11/clipboard_owner.h"
#include "xwindow/x11/uim_server.h"
#include "xwindow/x11/x11_fixture.h"

namespace {

using testing_support::ClipboardOwner;
using testing_support::UimServer;
using testing_support::X11Test;

// Xlib's own method in a UTF-8 locale, with a dead acute on a free key code (Xvfb's keyboard has
// none) before the method loads.
void useLocalMethodWithDeadAcute() {
  ::setenv("XMODIFIERS", "@im=none", 1);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display, &min, &max);
  KeySym syms[] = {XK_dead_acute, XK_dead_acute};
  XChangeKeyboardMapping(display, max, 2, syms, 1);
  XCloseDisplay(display);
}

// The work station on the test's thread over the fixture's backend, and a shown, activated window
// whose field has the focus.
class EditX11Test : public X11Test {
 protected:
  explicit EditX11Test(const std::function<void()>& beforeBackend = useLocalMethodWithDeadAcute)
      : X11Test(false, beforeBackend) {}
  ~EditX11Test() override {
    // Shutting down closes the window and deletes its views.
    if (station_ != nullptr) station_->shutdown();
    station_.reset();
  }

  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    station_ = std::make_unique<xWorkStation>("ui-x11");
    ASSERT_TRUE(station_->registerCurrentThread());
    (void)station_->afterRegister();
    ASSERT_TRUE(station_->start());
    root_ = new xFrameLayout;
    root_->m_strId = "w";
    toRootLayoutParams(root_->getLayoutInParent())->m_rectLogic.setXYWH(50, 50, 300, 100);
    edit_ = new xEditTextView;
    root_->addChildView(edit_);
    edit_->m_signalTextEdited.connect(&edited_, &testing_support::SignalCounter::onSignal);
    root_->show(xShowToTop | xShowActivate);
    run();
    ASSERT_NE(root_->getHostWindow(), nullptr);
    edit_->m_focusable = 1;
    edit_->moveFocus(1);
    run();
    ASSERT_TRUE(edit_->hotKeysRegistered());
    // The keyboard's focus on our window, as a window manager would give it.
    const Window ours = static_cast<Window>(root_->getHostWindow()->getHandle());
    ASSERT_TRUE(runUntil([&] { return viewable(ours); }));
    XSetInputFocus(client(), ours, RevertToParent, CurrentTime);
    XSync(client(), False);
    run();
  }

  // Runs the station's loop (the backend's events included) until `done`; false when it did not
  // within kWaitMs.
  bool runUntil(const std::function<bool()>& done) { return runLoopUntil(*station_, done); }
  // What the server has for us now.
  void run() {
    syncBoth();
    station_->runUntilIdle();
  }
  void ctrl(KeySym keysym) {
    key(XK_Control_L, true);
    tapKey(keysym);
    key(XK_Control_L, false);
  }
  // Another client's request for CLIPBOARD as UTF8_STRING; the bytes it got, or nullopt-like
  // "<none>" when refused or not answered.
  std::string otherClientReadsClipboard() {
    const Window requestor = XCreateSimpleWindow(client(), DefaultRootWindow(client()), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(client(), "TEST_PASTE", False);
    XConvertSelection(client(), XInternAtom(client(), "CLIPBOARD", False), XInternAtom(client(), "UTF8_STRING", False),
                      property, requestor, CurrentTime);
    XSync(client(), False);
    XEvent notify;
    std::string bytes = "<none>";
    if (runUntil([&] { return XCheckTypedWindowEvent(client(), requestor, SelectionNotify, &notify) == True; }) &&
        notify.xselection.property != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(client(), requestor, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count,
                         &after, &data);
      bytes.assign(reinterpret_cast<const char*>(data), count);
      if (data != nullptr) XFree(data);
    }
    XDestroyWindow(client(), requestor);
    return bytes;
  }

  std::unique_ptr<xWorkStation> station_;
  testing_support::FixedWidthTextRenderer text_;
  xFrameLayout* root_ = nullptr;
  xEditTextView* edit_ = nullptr;
  testing_support::SignalCounter edited_;
};

TEST_F(EditX11Test, CtrlCPutsTheSelectionOnTheClipboardWithANonBmpCharacterIntact) {
  edit_->setText(wideToUtf8(u"a\U0001F600b\u4F60c"));
  edit_->setSelection(1, 4);  // the pair, 'b' and 你
  ctrl(XK_c);
  ASSERT_TRUE(runUntil([&] { return getClipboardText() == u"\U0001F600b\u4F60"; }));
  EXPECT_EQ(otherClientReadsClipboard(), wideToUtf8(u"\U0001F600b\u4F60"));
  EXPECT_EQ(edit_->getWideEditText(), u"a\U0001F600b\u4F60c");  // no 'c' typed over the selection
}

TEST_F(EditX11Test, CtrlVPastesAnotherClientsTextUnderMaxLength) {
  ClipboardOwner owner(server_.display(), {{"UTF8_STRING", {"UTF8_STRING", wideToUtf8(u"d\U0001F600efg")}}});
  edit_->setText("abc");
  edit_->setCursor(3);
  edit_->setMaxLength(6);
  const int before = edited_.count;
  ctrl(XK_v);
  // Three units left: 'd' and the whole pair, never half of it.
  ASSERT_TRUE(runUntil([&] { return edit_->getWideEditText() != u"abc"; }));
  EXPECT_EQ(edit_->getWideEditText(), u"abcd\U0001F600");
  EXPECT_EQ(edited_.count, before + 1);
  EXPECT_GE(owner.requests(), 1);
}

TEST_F(EditX11Test, CtrlCInAnotherClientsFocusedWindowNeverReachesTheField) {
  edit_->setText("abc");
  edit_->setSelection(0, 3);
  ASSERT_TRUE(setClipboardText(u"keep"));
  const Window theirs = XCreateSimpleWindow(client(), DefaultRootWindow(client()), 400, 300, 100, 100, 0, 0, 0);
  XSelectInput(client(), theirs, KeyPressMask);
  XMapWindow(client(), theirs);
  XSync(client(), False);
  ASSERT_TRUE(runUntil([&] { return viewable(theirs); }));
  XSetInputFocus(client(), theirs, RevertToParent, CurrentTime);
  XSync(client(), False);
  ctrl(XK_c);
  XEvent pressed;
  ASSERT_TRUE(runUntil([&] { return XCheckTypedWindowEvent(client(), theirs, KeyPress, &pressed) == True; }));
  run();
  EXPECT_EQ(getClipboardText(), u"keep");
  EXPECT_EQ(edit_->getWideEditText(), u"abc");
  XDestroyWindow(client(), theirs);
}

TEST_F(EditX11Test, ADeadKeyCommitOfXlibsMethodIsInserted) {
  edit_->setText("ab");
  edit_->setCursor(2);
  const int before = edited_.count;
  tapKey(XK_dead_acute);
  tapKey(XK_e);
  ASSERT_TRUE(runUntil([&] { return edit_->getWideEditText() != u"ab"; }));
  EXPECT_EQ(edit_->getWideEditText(), u"ab\u00E9");
  EXPECT_EQ(edited_.count, before + 1);
}

std::unique_ptr<UimServer>& uimServer() {
  static std::unique_ptr<UimServer> server;
  return server;
}

class EditUimTest : public EditX11Test {
 protected:
  EditUimTest() : EditX11Test([] { uimServer() = std::make_unique<UimServer>(); }) {}
  ~EditUimTest() override {
    // The window and its input context go before the server does.
    if (station_ != nullptr) station_->shutdown();
    station_.reset();
    xPlatform::releaseBackend();
    uimServer().reset();
  }
  void SetUp() override {
    ASSERT_TRUE(uimServer() != nullptr && uimServer()->ready) << "uim-xim did not start in a zh_CN.UTF-8 locale";
    EditX11Test::SetUp();
  }
  void typeNi() {
    tapKey(XK_n);
    tapKey(XK_i);
  }
};

TEST_F(EditUimTest, PinyinShowsItsCompositionInTheFieldReturnCommitsOneCharacterEscapeDropsIt) {
  edit_->setText("ab");
  edit_->setCursor(2);
  const int before = edited_.count;
  // uim starts in direct input: Shift+Space turns conversion on.
  key(XK_Shift_L, true);
  tapKey(XK_space);
  key(XK_Shift_L, false);

  typeNi();
  // The method shows its first candidate for "ni" in the text, composing.
  ASSERT_TRUE(runUntil([&] { return edit_->composition() == u"\u4F60"; }))
      << wideToUtf8(edit_->composition());
  EXPECT_EQ(edit_->getWideEditText(), u"ab\u4F60");
  EXPECT_EQ(edit_->compositionStart(), 2);
  EXPECT_EQ(edited_.count, before);

  // Space moves on to the next candidate, still composing; Return commits it.
  tapKey(XK_space);
  ASSERT_TRUE(runUntil([&] { return edit_->composition() != u"\u4F60"; }));
  EXPECT_EQ(edit_->compositionLength(), 1);
  EXPECT_EQ(edited_.count, before);
  const std::u16string candidate = edit_->composition();
  tapKey(XK_Return);
  ASSERT_TRUE(runUntil([&] { return edit_->compositionLength() == 0; }));
  run();
  const std::u16string text = u"ab" + candidate;
  EXPECT_EQ(edit_->getWideEditText(), text);
  EXPECT_GE(candidate[0], u'\u4E00');  // one CJK ideograph
  EXPECT_LE(candidate[0], u'\u9FFF');
  EXPECT_EQ(edited_.count, before + 1);

  // Escape drops a composition: the text is as before it, with no text-changed.
  typeNi();
  ASSERT_TRUE(runUntil([&] { return edit_->compositionLength() == 1; }));
  EXPECT_EQ(edit_->getWideEditText().size(), text.size() + 1);
  tapKey(XK_Escape);
  ASSERT_TRUE(runUntil([&] { return edit_->compositionLength() == 0; }));
  run();
  EXPECT_EQ(edit_->getWideEditText(), text);
  EXPECT_EQ(edited_.count, before + 1);
}

}  // namespace
