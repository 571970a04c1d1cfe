// The settings window's pop-ups on a real X server, the program as it ships: its entry runs the
// station on the "x11" backend against the scripted loader, on an Xvfb of the test's own with
// openbox, at a monitor scale the server's Xft.dpi sets, without and with a compositing manager
// (xcompmgr). The main window opens the settings window as its settings button does; from then on
// the test only acts through the X server (XTest) and reads the screen (XGetImage), as a user:
// - the share method's tool tip and the language list look as their headless references
//   (tests/loader_xwin/reference/settings_*) blended over what the screen showed beneath them, read
//   once the screen shows the windows as they are (the compositing manager has caught up);
// - twenty rounds of open, hover, click on the language list: the pointer moves from the chosen row
//   to the other, which lights up while the chosen one goes out, each across its whole width; the
//   click chooses it, nothing else is written to user.ini and the settings window stays put.
//
// The script runs on the UI thread, one step per timer tick, each step bounded in time.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"
#include <X11/Xatom.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher_on_x11.h"
#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/main_window.h"
#include "loader_xwin/settings_window.h"
#include "loader_xwin/tips.h"
#include "loader_xwin/translation.h"
#include "support/fake_loader_api.h"
#include "support/image_compare.h"
#include "support/scoped_env.h"
#include "support/scoped_home.h"
#include "support/screen_blend.h"
#include "support/x_server.h"
#include "support/x_user.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/window/xWindowObject.h"

namespace {

using testing_support::croppedPicture;

constexpr int kRounds = 20;
constexpr std::uint32_t kRowHighlight = 0xffededed;

struct Case {
  float scale;
  bool compositor;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << "scale " << c.scale << (c.compositor ? ", xcompmgr" : ", no compositor");
}

std::string nameOf(const testing::TestParamInfo<Case>& info) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "x" + std::string.
  std::string name = "x";
  name += std::to_string(static_cast<int>(info.param.scale * 100));
  name += info.param.compositor ? "_Xcompmgr" : "_NoCompositor";
  return name;
}

// user.ini as "section/key" -> value.
std::map<std::string, std::string> readUserIni() {
  std::map<std::string, std::string> values;
  std::ifstream file(GetAppDataPath() + "/config/user.ini");
  std::string line;
  std::string section;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
    } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
      const auto trim = [](std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        while (!text.empty() && text.front() == ' ') text.erase(0, 1);
        return text;
      };
      values[section + "/" + trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
    }
  }
  return values;
}

xPoint middleOf(const xRect& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// The screen rectangle of a view.
xRect screenRectOf(xView* view) {
  const xRect window = GetWindowRectOfView(view);
  return view->getLayoutRect().offsetBy(window.left, window.top);
}

// Plays the user on the UI thread: each step runs at every tick until it answers true; a step that
// has not within kStepBound ends the script with a failure.
class UserScript : public xKernel::xTimerHandler {
 public:
  static constexpr int kTickMs = 20;
  static constexpr auto kStepBound = std::chrono::seconds(15);

  struct Step {
    std::string what;
    std::function<bool()> done;
  };

  // `compositor`: a compositing manager paints the screen.
  UserScript(Display* client, const testing_support::XServer& server, std::string suffix, bool compositor)
      : client_(client), server_(server), user_(client), suffix_(std::move(suffix)), compositor_(compositor) {}

  std::vector<std::string> failures;
  int chosen = 0;  // rounds whose click chose the clicked row
  bool finished = false;

  void start(CMainWindow* main) {
    main_ = main;
    buildSteps();
    stepStarted_ = std::chrono::steady_clock::now();
    timer_.start(kTickMs, this, &UserScript::tick);
  }

 private:
  void tick(xKernel::xThreadTimer*, int) {
    if (finished) return;
    if (next_ >= steps_.size()) {
      finish();
      return;
    }
    XSync(client_, False);
    if (steps_[next_].done()) {
      ++next_;
      stepStarted_ = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - stepStarted_ > kStepBound) {
      failures.push_back("timed out: " + steps_[next_].what);
      finish();
    }
  }

  void finish() {
    finished = true;
    timer_.stop();
    main_->CloseAll();
  }

  void add(std::string what, std::function<bool()> done) { steps_.push_back({std::move(what), std::move(done)}); }
  // A step that acts once.
  void act(std::string what, std::function<void()> action) {
    add(std::move(what), [action = std::move(action)] {
      action();
      return true;
    });
  }

  // A step that moves the pointer to `point` (and clicks there when `click`) once the pointer there
  // reaches the window of `view`: a window just closed, opened or moved may still cover the spot
  // (its frame not yet taken away or drawn by the window manager), and what lands on it is lost.
  void pointAt(std::string what, std::function<xView*()> view, std::function<xPoint()> point, bool click) {
    add(std::move(what), [this, view = std::move(view), point = std::move(point), click] {
      xView* target = view();
      xWindowObject* window = target != nullptr ? target->getHostWindow() : nullptr;
      if (window == nullptr) return false;
      const xPoint at = point();
      if (!user_.pointerReaches(static_cast<Window>(window->getHandle()), at.x, at.y)) return false;
      if (click) {
        user_.click(at.x, at.y);
      } else {
        user_.movePointer(at.x, at.y);
      }
      return true;
    });
  }

  SettingsWindow* settings() const { return main_->settingsWindow(); }
  CComboBoxDrop* combo() const { return settings() != nullptr ? settings()->languageCombo() : nullptr; }
  CComboBoxDropList* list() const { return combo() != nullptr ? combo()->dropList() : nullptr; }

  bool viewable(xView* root) {
    xWindowObject* window = root != nullptr ? root->getHostWindow() : nullptr;
    return window != nullptr && user_.viewable(static_cast<Window>(window->getHandle()));
  }

  // The settings window's top-left corner as the X server has it.
  xPoint settingsCorner() {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(client_, static_cast<Window>(settings()->getHostWindow()->getHandle()),
                          DefaultRootWindow(client_), 0, 0, &x, &y, &child);
    return {x, y};
  }

  std::vector<std::uint32_t> wholeScreen() {
    return user_.screenshot(0, 0, DisplayWidth(client_, 0), DisplayHeight(client_, 0));
  }

  // Waits until the screen shows the windows as they stay (lastShot_): two reads a tick apart agree
  // (the program has presented what it drew) and, under a compositing manager, equal what the
  // windows' own pixels compose to. The manager paints in its own time and under load may not paint
  // for longer than a tick: two equal reads can still lack a window just shown, or hold a pop-up
  // gone. Past half the step's bound it reports where the screen differs, as `name`.
  std::function<bool()> screenSettles(const std::string& name) {
    return [this, name] {
      std::vector<std::uint32_t> shot = wholeScreen();
      const bool same = !shot.empty() && shot == lastShot_;
      lastShot_ = std::move(shot);
      if (!same) return false;
      if (!compositor_) return true;
      const xRect screen{0, 0, DisplayWidth(client_, 0), DisplayHeight(client_, 0)};
      if (testing_support::showsComposedScreen(client_, lastShot_, screen)) return true;
      if (std::chrono::steady_clock::now() - stepStarted_ < kStepBound / 2) return false;
      failures.push_back(name + ": the screen does not show the windows as they are: " +
                         screenFault(testing_support::composedScreen(client_), name));
      return true;
    };
  }

  // Where the screen (lastShot_) differs from `composed`, with both saved as pictures.
  std::string screenFault(const std::vector<std::uint32_t>& composed, const std::string& name) {
    if (composed.size() != lastShot_.size()) return "the windows' own pixels could not be read";
    const int width = DisplayWidth(client_, 0);
    const int height = DisplayHeight(client_, 0);
    int differing = 0;
    xRect where;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * width + x;
        if (lastShot_[at] == composed[at]) continue;
        ++differing;
        where.unite(xRect{x, y, x + 1, y + 1});
      }
    }
    std::ostringstream text;
    text << differing << " pixels differ within " << where.left << ", " << where.top << " to " << where.right << ", "
         << where.bottom << "; saved "
         << testing_support::writeMismatchPicture(lastShot_.data(), width, height, "loader_xwin", name + "_screen")
         << " and "
         << testing_support::writeMismatchPicture(composed.data(), width, height, "loader_xwin", name + "_composed");
    return text.str();
  }

  // Waits until the screen shows `reference` at the view's place, blended over what was there
  // before (`beneath`, the whole screen); past half the step's bound it reports the difference.
  std::function<bool()> showsReference(std::function<xView*()> popUp, const std::string& reference) {
    return [this, popUp = std::move(popUp), reference] {
      xView* view = popUp();
      if (view == nullptr || !viewable(view)) return false;
      const xRect rect = GetWindowRectOfView(view);
      int width = 0;
      int height = 0;
      const std::vector<std::uint32_t> picture = testing_support::referencePicture("loader_xwin", reference, width,
                                                                                  height);
      if (picture.empty() || width != rect.width() || height != rect.height()) {
        failures.push_back(reference + ": no reference of the window's size " + std::to_string(rect.width()) + " x " +
                           std::to_string(rect.height()));
        return true;
      }
      const std::vector<std::uint32_t> beneath = croppedPicture(beneath_, DisplayWidth(client_, 0), rect);
      const std::vector<std::uint32_t> expected =
          testing_support::blendedOver(picture.data(), beneath.data(), width, height);
      const std::vector<std::uint32_t> shown = user_.screenshot(rect.left, rect.top, width, height);
      if (shown.size() == expected.size() &&
          testing_support::withinTolerance(shown.data(), expected.data(), width, height)) {
        return true;
      }
      if (std::chrono::steady_clock::now() - stepStarted_ < kStepBound / 2) return false;
      const testing::AssertionResult match = testing_support::showsBlended(
          client_, server_, static_cast<Window>(view->getHostWindow()->getHandle()), rect, shown, picture, beneath,
          "loader_xwin", reference + "_screen" + suffix_);
      failures.push_back(reference + " on the screen: " + match.message());
      return true;
    };
  }

  void buildSteps() {
    act("open the settings window", [this] { main_->ShowSettingsWindow(); });
    add("the settings window is shown", [this] { return settings() != nullptr && viewable(settings()); });
    add("the screen settles", screenSettles("settings_shown" + suffix_));
    act("note the settings window and user.ini", [this] {
      corner_ = settingsCorner();
      iniBefore_ = readUserIni();
      beneath_ = lastShot_;
    });

    // The tool tip: the pointer rests on the share method's note.
    pointAt(
        "rest the pointer on the note", [this] { return settings(); },
        [this] { return middleOf(screenRectOf(settings()->findViewById("ShareMethodTip"))); }, false);
    const auto tip = [this]() -> xView* {
      auto* handle = dynamic_cast<CToolTipHandle*>(settings()->findViewById("ShareMethodTip")->m_pHandler);
      return handle != nullptr ? handle->frame() : nullptr;
    };
    add("the tool tip shows", [this, tip] { return viewable(tip()); });
    add("the tool tip looks as its reference", showsReference(tip, "settings_tool_tip" + suffix_));
    pointAt(
        "move the pointer off the note", [this] { return settings(); },
        [this] {
          const xRect title = screenRectOf(settings()->findViewById("SettingsTitleText"));
          return xPoint{title.left + 4, title.top + 4};
        },
        false);
    add("the tool tip goes", [this, tip] { return !viewable(tip()); });
    add("the screen settles again", screenSettles("settings_tool_tip_gone" + suffix_));
    act("note the screen", [this] { beneath_ = lastShot_; });

    for (int round = 0; round < kRounds; ++round) addRound(round);
    act("check the settings window and user.ini", [this] { checkUnchanged("at the end"); });
  }

  // Open the list, hover the row that is not chosen, click it.
  void addRound(int round) {
    const std::string name = "round " + std::to_string(round) + ": ";
    auto target = std::make_shared<int>(0);
    act(name + "choose the row to click", [this, target] {
      // Values: "0" Chinese_S (row 0), "1" English (row 1).
      *target = combo()->getValue() == "0" ? 1 : 0;
    });
    pointAt(
        name + "click the combo box", [this] { return combo(); },
        [this] { return middleOf(screenRectOf(combo())); }, true);
    add(name + "the list opens", [this] { return list() != nullptr && viewable(list()); });
    if (round == 0) add("the list looks as its reference", showsReference([this] { return list(); },
                                                                          "settings_language_list" + suffix_));
    // From row to row: first onto the chosen row, then onto the other.
    pointAt(
        name + "point at the chosen row", [this] { return list(); },
        [this, target] { return middleOf(rowRect(1 - *target)); }, false);
    add(name + "the chosen row is under the pointer", [this, target] {
      xListViewItem* row = rowOf(1 - *target);
      return row != nullptr && row->isHovered();
    });
    pointAt(
        name + "point at the other row", [this] { return list(); },
        [this, target] { return middleOf(rowRect(*target)); }, false);
    add(name + "the row under the pointer lights up", [this, target] {
      // The row's left edge: the text is centred, the highlight fills the row.
      const xRect row = rowRect(*target);
      const xRect other = rowRect(1 - *target);
      const std::vector<std::uint32_t> lit = user_.screenshot(row.left + 2, (row.top + row.bottom) / 2, 1, 1);
      const std::vector<std::uint32_t> unlit = user_.screenshot(other.left + 2, (other.top + other.bottom) / 2, 1, 1);
      return lit.size() == 1 && unlit.size() == 1 && lit[0] == kRowHighlight && unlit[0] == 0xffffffffu;
    });
    add(name + "the rows entered and left changed across their whole width", [this, target, name] {
      const std::string fault = rowLineFault(rowRect(*target), true) + rowLineFault(rowRect(1 - *target), false);
      if (fault.empty()) return true;
      if (std::chrono::steady_clock::now() - stepStarted_ < kStepBound / 2) return false;
      failures.push_back(name + fault);
      return true;
    });
    pointAt(
        name + "click the row", [this] { return list(); }, [this, target] { return middleOf(rowRect(*target)); },
        true);
    add(name + "the row is chosen and the list goes", [this, target, name] {
      if (list() != nullptr) return false;
      const std::string expected = *target == 0 ? "Chinese_S" : "English";
      if (readUserIni()["Language/strWebLanguage"] != expected) return false;
      ++chosen;
      checkUnchanged(name);
      return true;
    });
  }

  // Empty when the lines above and below the text of `row` (on the screen) are the highlight from
  // edge to edge (`lit`) or nowhere; else where they are not.
  std::string rowLineFault(const xRect& row, bool lit) {
    if (row.isEmpty()) return " no row;";
    for (const int y : {row.top + 1, row.bottom - 2}) {
      const std::vector<std::uint32_t> line = user_.screenshot(row.left, y, row.width(), 1);
      if (line.size() != static_cast<std::size_t>(row.width())) return " the screen could not be read;";
      for (int x = 0; x < row.width(); ++x) {
        const std::uint32_t pixel = line[static_cast<std::size_t>(x)];
        if ((pixel == kRowHighlight) != lit) {
          std::ostringstream text;
          text << (lit ? " the row entered" : " the row left") << " at " << row.left + x << ", " << y << " (row "
               << row.left << " to " << row.right << "): " << std::hex << pixel << ";";
          return text.str();
        }
      }
    }
    return {};
  }

  // The list's row `index`, or none.
  xListViewItem* rowOf(int index) {
    return list() != nullptr && list()->listView() != nullptr ? list()->listView()->rowOfData(index) : nullptr;
  }

  // The screen rectangle of the list's row `index`.
  xRect rowRect(int index) {
    xListViewItem* row = rowOf(index);
    return row != nullptr ? screenRectOf(row) : xRect{};
  }

  // Only the language keys may have changed, and the settings window is where it was.
  void checkUnchanged(const std::string& when) {
    std::map<std::string, std::string> now = readUserIni();
    std::map<std::string, std::string> before = iniBefore_;
    for (const char* key : {"Language/strWebLanguage", "Language/Auto"}) {
      now.erase(key);
      before.erase(key);
    }
    if (now != before) {
      std::ostringstream text;
      text << when << "user.ini changed:";
      for (const auto& [key, value] : now) text << " " << key << "=" << value;
      failures.push_back(text.str());
    }
    const xPoint corner = settingsCorner();
    if (corner.x != corner_.x || corner.y != corner_.y) {
      failures.push_back(when + "the settings window moved from " + std::to_string(corner_.x) + ", " +
                         std::to_string(corner_.y) + " to " + std::to_string(corner.x) + ", " +
                         std::to_string(corner.y));
    }
  }

  Display* client_;
  const testing_support::XServer& server_;
  testing_support::XUser user_;
  std::string suffix_;
  bool compositor_;
  CMainWindow* main_ = nullptr;
  xKernel::xThreadTimer timer_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::chrono::steady_clock::time_point stepStarted_;
  std::vector<std::uint32_t> lastShot_;
  std::vector<std::uint32_t> beneath_;
  xPoint corner_;
  std::map<std::string, std::string> iniBefore_;
};

class PopUpX11Test : public testing::TestWithParam<Case> {
 protected:
  static testing_support::XServer::Options serverOptions(bool compositor) {
    testing_support::XServer::Options options;
    options.windowManager = true;
    options.compositor = compositor;
    return options;
  }

  PopUpX11Test() : server_(serverOptions(GetParam().compositor)) {
    if (!server_.running()) return;
    client_ = XOpenDisplay(server_.display().c_str());
    if (client_ == nullptr) return;
    // The monitors' scale comes from the server's Xft.dpi.
    const std::string resources = "Xft.dpi:\t" + std::to_string(static_cast<int>(96 * GetParam().scale)) + "\n";
    XChangeProperty(client_, DefaultRootWindow(client_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(client_, False);
  }

  ~PopUpX11Test() override {
    if (client_ != nullptr) XCloseDisplay(client_);
  }

  testing_support::XServer server_;
  Display* client_ = nullptr;
  testing_support::ScopedHome home_;
  testing_support::ScopedEnv locale_{"LC_ALL", "en_US.UTF-8"};
};

TEST_P(PopUpX11Test, PopUpsLookAsTheirReferencesAndEveryClickOnTheListChoosesTheRowUnderThePointer) {
  ASSERT_TRUE(server_.running()) << "Xvfb, openbox or xcompmgr did not start";
  ASSERT_NE(client_, nullptr);
  testing_support::FakeLoaderApi loader;
  // The share method's section (and its tool tip) shows with hardware encoding.
  loader.hardwareEncode = true;
  loader.displayMode = ZRBDisplayMode::extend;
  loader.deviceType = ZRBDeviceType::second;
  testing_support::ScopedLoaderApi loaderScope(loader);

  UserScript script(client_, server_, "_en_" + std::to_string(static_cast<int>(GetParam().scale * 100)),
                    GetParam().compositor);
  CMainStation station;
  station.setParts(programPartsThen(station, [&script](CMainWindow& main) { script.start(&main); }));
  runUpgradeWindow(station);

  EXPECT_TRUE(script.finished);
  for (const std::string& failure : script.failures) ADD_FAILURE() << failure;
  EXPECT_EQ(script.chosen, kRounds);
}

INSTANTIATE_TEST_SUITE_P(ScalesAndCompositors, PopUpX11Test,
                         testing::Values(Case{1.0f, false}, Case{1.25f, false}, Case{1.5f, false}, Case{2.0f, false},
                                         Case{1.0f, true}, Case{2.0f, true}),
                         nameOf);

}  // namespace
