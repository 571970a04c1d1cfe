// The program's own feedback window on a real X display (an Xvfb of the test's own with openbox,
// uim-xim's Pinyin engine as the input method): the launcher's entry runs its station with the
// program's own parts and class registration against the scripted loader; the connection fails,
// the main window's feedback button is clicked through the X server, a description and contact
// details are typed by XTest (ASCII directly, Chinese through the input method) and submitted, and
// the exported report's FeedbackInfo.txt holds them.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <unzip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/strings.h"
#include "launcher_on_x11.h"
#include "loader_xwin/feedback_msg_box.h"
#include "loader_xwin/feedback_widget.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/main_window.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"
#include "support/x_server.h"
#include "support/x_user.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/window/xWindowObject.h"
#include "xwindow/x11/uim_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// The text of the entry of `archive` whose name ends with `suffix`; nullopt when there is none or
// it does not read.
std::optional<std::string> zipEntryText(const std::string& archive, const std::string& suffix) {
  unzFile zip = unzOpen64(archive.c_str());
  if (zip == nullptr) return std::nullopt;
  std::optional<std::string> text;
  for (int more = unzGoToFirstFile(zip); more == UNZ_OK && !text; more = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    const std::string entry = name;
    if (entry.size() < suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) break;
    std::string bytes(static_cast<std::size_t>(info.uncompressed_size), '\0');
    const int read = bytes.empty() ? 0 : unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (unzCloseCurrentFile(zip) == UNZ_OK && read == static_cast<int>(bytes.size())) text = bytes;
    break;
  }
  unzClose(zip);
  return text;
}

// A user at the X server: XTest input on a connection of its own.
class User : public testing_support::XUser {
 public:
  explicit User(const std::string& display) : display_(XOpenDisplay(display.c_str())) { actOn(display_); }
  ~User() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  User(const User&) = delete;
  User& operator=(const User&) = delete;

  bool connected() const { return display_ != nullptr; }

  bool viewable(xView* view) {
    xWindowObject* window = view->getHostWindow();
    return window != nullptr && XUser::viewable(static_cast<Window>(window->getHandle()));
  }

  // A left click in the middle of `view`, where the server has its window, once the pointer there
  // reaches that window; false (no click) while another window still covers the spot.
  bool click(xView* view) {
    const xRect rect = view->getLayoutRect();
    const auto window = static_cast<Window>(view->getHostWindow()->getHandle());
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), (rect.left + rect.right) / 2,
                          (rect.top + rect.bottom) / 2, &x, &y, &child);
    if (!pointerReaches(window, x, y)) return false;
    XUser::click(x, y);
    return true;
  }

  // Printable ASCII as typed on the server's keyboard, Shift held where the character needs it.
  void type(const std::string& text) {
    for (const char c : text) {
      const KeySym keysym = keysymOf(c);
      const KeyCode code = XKeysymToKeycode(display_, keysym);
      const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
      if (shifted) key(XK_Shift_L, true);
      tapKey(keysym);
      if (shifted) key(XK_Shift_L, false);
    }
  }

  // uim's switch between direct input and conversion.
  void toggleInputMethod() {
    key(XK_Shift_L, true);
    tapKey(XK_space);
    key(XK_Shift_L, false);
  }

 private:
  static KeySym keysymOf(char c) {
    switch (c) {
      case ' ': return XK_space;
      case '.': return XK_period;
      case '@': return XK_at;
      default: return XStringToKeysym(std::string(1, c).c_str());
    }
  }

  Display* display_;
};

// Runs on the UI thread from the main window's creation: one step after the other, each polled
// until it is done, under a generous real-time bound that turns a hang into a failure.
class Driver : public xKernel::xTimerHandler {
 public:
  static constexpr int kStepMs = 50;
  static constexpr auto kBound = std::chrono::seconds(120);
  using Step = std::function<bool()>;

  void add(std::string name, Step step) { steps_.push_back({std::move(name), std::move(step)}); }
  // Starts with the program's main window, which it closes at the end.
  void start(CMainWindow& main) {
    main_ = &main;
    started_ = Clock::now();
    timer_.start(kStepMs, this, &Driver::tick);
  }

  // The step that did not finish in time; empty when all did.
  std::string stuckAt;
  bool finished = false;

 private:
  struct Named {
    std::string name;
    Step step;
  };

  void tick(xKernel::xThreadTimer*, int) {
    while (next_ < steps_.size() && steps_[next_].step()) ++next_;
    if (next_ < steps_.size() && Clock::now() - started_ < kBound) return;
    if (next_ < steps_.size()) stuckAt = steps_[next_].name;
    finished = true;
    timer_.stop();
    // Closing the program's windows ends its loop.
    main_->CloseAll();
  }

  CMainWindow* main_ = nullptr;
  std::vector<Named> steps_;
  std::size_t next_ = 0;
  Clock::time_point started_;
  xKernel::xThreadTimer timer_;
};

TEST(FeedbackX11Typing, ADescriptionAndContactTypedInAsciiAndPinyinReachTheExportedReport) {
  testing_support::XServer::Options serverOptions;
  serverOptions.windowManager = true;
  testing_support::XServer server(serverOptions);
  ASSERT_TRUE(server.running()) << "Xvfb with openbox did not start";
  // Before the display backend opens: the locale and XMODIFIERS that reach uim.
  testing_support::UimServer uim;
  ASSERT_TRUE(uim.ready) << "uim-xim did not start in a zh_CN.UTF-8 locale";
  User user(server.display());
  ASSERT_TRUE(user.connected());

  testing_support::ScopedHome home;
  testing_support::FakeLoaderApi loader;
  loader.allowUpload = false;
  // The loader's first word: the connection failed (USB status error), so the main window offers
  // the feedback button.
  loader.connectErrorCode = 0x33101;
  loader.onInit = [](testing_support::FakeLoaderApi& api) { api.inject(LoaderEvent::connect, WorkState::failed); };
  testing_support::ScopedLoaderApi loaderScope(loader);
  // A program that runs has its log folder (a report takes it along), and the export folder the
  // user chose before: user.ini has it, the window shows it.
  const std::string root = home.path(".config/Quorvane/Quorvane Zorbelle/");
  const std::string exports = home.path("exports");
  ASSERT_TRUE(pathFileMkdir(exports) && pathFileMkdir(root + "config") && pathFileMkdir(root + "log"));
  std::ofstream(root + "log/Brellium.log") << "a log line\n";
  std::ofstream(root + "config/user.ini") << "[LogExportDir]\nPath=" << exports << "\n";

  std::u16string description = u"Black screen 42. ";
  std::u16string contact = u"me@example.com ";
  CFeedbackWidget* feedback = nullptr;
  // Types `ascii`, then `pinyin`, which the input method composes into `ideograph` (its first
  // candidate) and commits on Return; the ideograph is added to `expected`. A prefix of the Pinyin
  // composes another one ("n" is 嗯): only `ideograph` shows that every key has reached the method.
  auto typeInto = [&](Driver& driver, const std::string& what, xEditTextView* const& edit, const std::string& ascii,
                      const std::string& pinyin, const std::u16string& ideograph, std::u16string& expected) {
    driver.add(what + ": click", [&edit, &user] { return user.click(edit); });
    driver.add(what + ": focused", [&edit] { return edit->hasFocus(); });
    driver.add(what + ": ASCII typed", [&user, ascii] {
      user.type(ascii);
      return true;
    });
    driver.add(what + ": ASCII shown", [&edit, &expected] { return edit->getWideEditText() == expected; });
    driver.add(what + ": Pinyin typed", [&user, pinyin] {
      user.toggleInputMethod();
      user.type(pinyin);
      return true;
    });
    driver.add(what + ": composed", [&edit, &user, &expected, ideograph] {
      if (edit->composition() != ideograph) return false;
      expected += ideograph;
      user.tapKey(XK_Return);
      return true;
    });
    driver.add(what + ": committed", [&edit, &user, &expected] {
      if (edit->isComposing() || edit->getWideEditText() != expected) return false;
      user.toggleInputMethod();
      return true;
    });
  };

  Driver driver;
  CMainWindow* main = nullptr;  // the program's, once shown
  driver.add("the feedback button on the failed page", [&user, &main] {
    xView* button = main->findViewById("btnFeedback");
    if (button == nullptr || !button->isAppeared() || !user.viewable(main)) return false;
    return user.click(button);
  });
  driver.add("the feedback window", [&] {
    feedback = main->feedbackWidget();
    return feedback != nullptr && feedback->isAppeared() && user.viewable(feedback);
  });
  xEditTextView* describeEdit = nullptr;
  xEditTextView* contactEdit = nullptr;
  driver.add("its edit fields", [&] {
    describeEdit = feedback->describeEdit();
    contactEdit = feedback->contactEdit();
    return describeEdit != nullptr && contactEdit != nullptr;
  });
  typeInto(driver, "description", describeEdit, "Black screen 42. ", "ni", u"你", description);
  typeInto(driver, "contact", contactEdit, "me@example.com ", "hao", u"好", contact);
  driver.add("submit", [&] {
    if (feedback->directoryEdit() == nullptr || feedback->directoryEdit()->getText() != exports) return false;
    return user.click(feedback->submitButton());
  });
  std::string resultPath;
  driver.add("the result box", [&] {
    CFeedbackMessageBox* box = main->feedbackResultBox();
    if (box == nullptr || !box->isAppeared()) return false;
    resultPath = box->exportPath();
    return true;
  });

  // The program's own station and parts; the driver starts with its main window.
  CMainStation& station = CMainStation::GetInstance();
  station.setParts(programPartsThen(station, [&driver, &main](CMainWindow& shown) {
    main = &shown;
    driver.start(shown);
  }));
  runUpgradeWindow(station);

  EXPECT_TRUE(driver.finished);
  EXPECT_EQ(driver.stuckAt, "") << "the step that did not finish in time";
  std::vector<std::string> exported;
  for (const auto& entry : std::filesystem::directory_iterator(exports)) exported.push_back(entry.path().string());
  EXPECT_EQ(exported, std::vector<std::string>{resultPath}) << "one report exported, the one the result box names";
  const std::optional<std::string> info =
      exported.size() == 1 ? zipEntryText(exported[0], "/FeedbackInfo.txt") : std::nullopt;
  EXPECT_TRUE(info.has_value()) << "no FeedbackInfo.txt exported";
  EXPECT_EQ(info.value_or(""),
            "FeedbcakInfo:\n" + wideToUtf8(description) + "\nContact information:" + wideToUtf8(contact) + "\n");
  if (HasFailure()) {
    for (const auto& trace : loader.traces()) std::fprintf(stderr, "%s %s\n", trace.tag.c_str(), trace.text.c_str());
  }
}

}  // namespace
