// The X11 backend's input methods: the local one (compose sequences) and a real XIM server
// (uim-xim with its Pinyin engine, in a zh_CN.UTF-8 locale made for the test): compositions,
// commits as result text, reset, and the method switched off.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <clocale>
#include <cstdlib>
#include <memory>

#include "foundation/strings.h"
#include "xwindow/x11/uim_server.h"
#include "xwindow/x11/x11_fixture.h"

namespace {

using testing_support::linesStarting;
using testing_support::UimServer;
using testing_support::X11Test;
using xPlatform::ShowCommand;
using xPlatform::WindowParams;

// The lines of the composition and of typed text.
std::vector<std::string> imeLines(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log) {
    if (line.find(" ime") != std::string::npos || line.find(" char ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

class ImeTestBase : public X11Test {
 protected:
  using X11Test::X11Test;

  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    WindowParams params;
    params.rect.setXYWH(50, 50, 200, 100);
    w_ = makeWindow("w", params);
    ASSERT_NE(w_.window, nullptr);
    ASSERT_TRUE(w_.window->show(ShowCommand::Show));
    pumpPending();
    log().clear();
  }

  // A key code typing `keysym`: a free key code gets it when the keyboard has none.
  KeyCode keycodeFor(KeySym keysym) {
    KeyCode code = XKeysymToKeycode(client(), keysym);
    if (code != 0) return code;
    int min = 0;
    int max = 0;
    XDisplayKeycodes(client(), &min, &max);
    for (int candidate = max; candidate >= min; --candidate) {
      if (XkbKeycodeToKeysym(client(), static_cast<KeyCode>(candidate), 0, 0) == NoSymbol) {
        KeySym syms[] = {keysym, keysym};
        XChangeKeyboardMapping(client(), candidate, 2, syms, 1);
        XSync(client(), False);
        pumpPending();  // the backend hears the mapping change
        return static_cast<KeyCode>(candidate);
      }
    }
    return 0;
  }
  void tap(KeySym keysym) {
    const KeyCode code = keycodeFor(keysym);
    XTestFakeKeyEvent(client(), code, True, CurrentTime);
    XTestFakeKeyEvent(client(), code, False, CurrentTime);
    XSync(client(), False);
  }

  TestWindow w_;
};

// The local method in a UTF-8 locale: plain keys type, a compose sequence commits its result.
class LocalImeTest : public ImeTestBase {
 protected:
  LocalImeTest() : ImeTestBase(false, [] {
    ::setenv("XMODIFIERS", "@im=none", 1);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    mapMultiKey();
  }) {}

  // Xvfb's keyboard has no compose key: a free key code becomes one before the method loads.
  static void mapMultiKey() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    int min = 0;
    int max = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym syms[] = {XK_Multi_key, XK_Multi_key};
    XChangeKeyboardMapping(display, max, 2, syms, 1);
    XCloseDisplay(display);
  }
};

TEST_F(LocalImeTest, PlainKeyTypesAndComposeSequenceCommitsItsResult) {
  ASSERT_TRUE(w_.window->enableIme(true));
  tap(XK_a);
  ASSERT_TRUE(pumpUntilLogged("w char 97"));
  tap(XK_Multi_key);
  tap(XK_apostrophe);
  tap(XK_e);
  ASSERT_TRUE(pumpUntilLogged("w imeResult é"));
  EXPECT_EQ(imeLines(log()), (std::vector<std::string>{"w char 97", "w imeResult é"}));
  // The keys the method took came as VK_PROCESSKEY.
  EXPECT_EQ(linesStarting(log(), "w keyDown 229").size(), 3u);
}

TEST_F(LocalImeTest, WithTheMethodOffComposeKeysAreKeys) {
  tap(XK_Multi_key);
  tap(XK_apostrophe);
  tap(XK_e);
  ASSERT_TRUE(pumpUntilLogged("w char 101"));
  EXPECT_TRUE(linesStarting(log(), "w keyDown 229").empty());
  EXPECT_TRUE(linesStarting(log(), "w imeResult").empty());
}

std::unique_ptr<UimServer>& uimServer() {
  static std::unique_ptr<UimServer> server;
  return server;
}

// uim-xim with the Pinyin engine, in the zh_CN.UTF-8 locale the build compiled into its own
// folder (never the system's).
class UimImeTest : public ImeTestBase {
 protected:
  UimImeTest() : ImeTestBase(false, [] { uimServer() = std::make_unique<UimServer>(); }) {}
  ~UimImeTest() override {
    w_.window.reset();
    xPlatform::releaseBackend();
    uimServer().reset();
  }
  void SetUp() override {
    ASSERT_TRUE(uimServer() != nullptr && uimServer()->ready) << "uim-xim did not start in a zh_CN.UTF-8 locale";
    ImeTestBase::SetUp();
  }
};

TEST_F(UimImeTest, PinyinComposesAndReturnCommits) {
  ASSERT_TRUE(w_.window->enableIme(true));
  ASSERT_TRUE(w_.window->setImeSpot({10, 30}));
  // uim starts in direct input: Shift+Space turns conversion on.
  XTestFakeKeyEvent(client(), keycodeFor(XK_Shift_L), True, CurrentTime);
  tap(XK_space);
  XTestFakeKeyEvent(client(), keycodeFor(XK_Shift_L), False, CurrentTime);
  tap(XK_n);
  tap(XK_i);
  ASSERT_TRUE(pumpUntil([&] { return linesStarting(log(), "w imeComposition").size() >= 2; }));
  tap(XK_Return);
  ASSERT_TRUE(pumpUntilLogged("w imeEnd"));
  pumpPending();
  const std::vector<std::string> lines = imeLines(log());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "w imeStart");
  EXPECT_EQ(linesStarting(log(), "w imeResult"), (std::vector<std::string>{"w imeResult 你"}));
  EXPECT_EQ(lines.back(), "w imeEnd");

  // A reset drops the composition: Return commits nothing then.
  log().clear();
  tap(XK_n);
  tap(XK_i);
  ASSERT_TRUE(pumpUntil([&] { return linesStarting(log(), "w imeComposition").size() >= 2; }));
  ASSERT_TRUE(w_.window->resetIme());
  ASSERT_TRUE(pumpUntilLogged("w imeEnd"));
  tap(XK_Return);
  ASSERT_TRUE(pumpUntilLogged("w keyUp 13 mods=0"));
  pumpPending();
  EXPECT_TRUE(linesStarting(log(), "w imeResult").empty());

  // Off: keys type as they are.
  ASSERT_TRUE(w_.window->enableIme(false));
  log().clear();
  tap(XK_n);
  ASSERT_TRUE(pumpUntilLogged("w keyUp 78 mods=0"));
  EXPECT_EQ(imeLines(log()), (std::vector<std::string>{"w char 110"}));
  EXPECT_TRUE(linesStarting(log(), "w keyDown 229").empty());
}

}  // namespace
