// The window program's entry against the scripted loader: the joined command, the role helper,
// the windowless path, the station's steps and the loader events that arrive before it runs.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loader/loader_entry.h"
#include "loader/loader_events.h"
#include "foundation/files.h"
#include "loader_xwin/ini_file.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/translation.h"
#include "loader_xwin/win_msg_ex.h"
#include "platform/stop_signals.h"
#include "support/fake_clock.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"
#include "xwindow/platform/backend.h"
#include "xwindow/platform/headless/headless_backend.h"
#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/widget/src/xListViewAdapter.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xNativeWindow.h"

namespace {

using Calls = std::vector<std::string>;

TEST(WindowRole, OnlyUpgradeAppAndExtractShowTheWindow) {
  struct Case {
    const char* cmd;
    bool window;
  };
  const Case cases[] = {
      {"upgradeapp", true},       {"upgradeapp now", true},   {"extract:D:/data a b", true},
      {"extract:", true},         {"", false},                {"auto", false},
      {"daemon", false},          {"update", false},          {"-xupgradeapp", false},
      {"upgradeappx", false},     {"Extract:/a", false},      {"sys", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isWindowRole(c.cmd), c.window) << "\"" << c.cmd << "\"";
}

class EntryTest : public testing::Test {
 protected:
  EntryTest() { xPlatform::registerHeadlessBackend(); }
  // The station's hooks outlive it: later tests start without them.
  ~EntryTest() override {
    setTextTranslator(nullptr);
    setListItemRecycleHook(nullptr);
  }

  int run(std::vector<std::string> args, CMainStation* station = nullptr) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    LauncherOptions options;
    options.displayBackend = displayBackend_;
    options.station = station;
    return LauncherMain(static_cast<int>(argv.size()), argv.data(), options);
  }
  bool traced(const std::string& text) const {
    for (const auto& trace : api_.traces()) {
      if (trace.text == text) return true;
    }
    return false;
  }

  std::string displayBackend_ = "headless";
  testing_support::ScopedHome home_;
  testing_support::ScopedFakeClock clock_;
  testing_support::FakeLoaderApi api_;
  testing_support::ScopedLoaderApi scoped_{api_};
};

TEST_F(EntryTest, TheCommandIsTheArgumentsJoinedWithSingleBlanks) {
  api_.initResult = false;
  EXPECT_EQ(run({"Brellium.exe"}), 0);
  EXPECT_EQ(run({"Brellium.exe", "extract:D:/data", "a", "b"}), 0);
  EXPECT_EQ(api_.calls(), (Calls{"setLoaderEventListener", "initLoader ", "setLoaderEventListener none", "uninitLoader",
                                 "setLoaderEventListener", "initLoader extract:D:/data a b",
                                 "setLoaderEventListener none", "uninitLoader"}));
  EXPECT_TRUE(traced("initLoader strCmd is , bContinue is 0."));
  EXPECT_TRUE(traced("initLoader strCmd is extract:D:/data a b, bContinue is 0."));
}

TEST_F(EntryTest, AWindowRoleWhoseLoaderDeclinesEndsWithoutTheStation) {
  api_.initResult = false;
  bool stationRan = false;
  CMainStation station;
  station.setParts({[&] { stationRan = true; }, nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(run({"Brellium.exe", "upgradeapp"}, &station), 0);
  EXPECT_FALSE(stationRan);
  EXPECT_EQ(api_.calls(), (Calls{"setLoaderEventListener", "initLoader upgradeapp", "setLoaderEventListener none",
                                 "uninitLoader"}));
  EXPECT_TRUE(traced("uninitLoader and exist"));
}

// Every role without its window ends as the window's role does when its loader declines: the
// line "uninitLoader and exist" just before uninitLoader. A loader that started and then ended its
// headless run is stopped without it, as the window's exit does.
TEST_F(EntryTest, ARoleWithoutAWindowSaysItEndsBeforeUninitLoader) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* display;
    bool started;
  };
  const Case cases[] = {
      {"install", {"Brellium.exe"}, "headless", false},
      {"auto", {"Brellium.exe", "auto"}, "headless", false},
      {"daemon", {"Brellium.exe", "daemon"}, "headless", false},
      {"window role, no display, declined", {"Brellium.exe", "upgradeapp"}, "no-display", false},
      {"window role, no display, started", {"Brellium.exe", "extract:/media/d"}, "no-display", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    displayBackend_ = c.display;
    api_.initResult = c.started;
    api_.onInit = [](testing_support::FakeLoaderApi& api) { api.inject(LoaderEvent::loaderexit, WorkState::none); };
    std::vector<std::string> order;
    api_.onCall = [&order](const std::string& call) {
      if (call == "uninitLoader" || call == "trace uninitLoader and exist") order.push_back(call);
    };
    EXPECT_EQ(run(c.args), 0);
    api_.onCall = nullptr;
    if (c.started) {
      EXPECT_EQ(order, (Calls{"uninitLoader"}));
    } else {
      EXPECT_EQ(order, (Calls{"trace uninitLoader and exist", "uninitLoader"}));
      ASSERT_FALSE(api_.traces().empty());
      EXPECT_EQ(api_.traces().back().level, 'I');
      EXPECT_EQ(api_.traces().back().tag, "LOADERUI");
    }
    api_.clearRecords();
  }
}

TEST_F(EntryTest, TheStationRunsItsStepsAndEarlyEventsArriveInOrder) {
  // A quick extraction: its whole life is posted by a loader thread before initLoader returns.
  api_.onInit = [](testing_support::FakeLoaderApi& api) {
    std::thread worker([&api] {
      api.inject(LoaderEvent::launch, WorkState::start);
      api.inject(LoaderEvent::launch, WorkState::sucess);
      api.inject(LoaderEvent::loaderexit, WorkState::none);
    });
    worker.join();
  };
  CMainStation station;
  std::vector<std::string> steps;
  CMainStation::Parts parts;
  parts.createProcessor = [&] { steps.push_back("createProcessor"); };
  parts.createMainWindow = [&] {
    // The lists of the main window already drop their rows through the application's recycler.
    steps.push_back(listItemRecycleHook() == &OnListItemRecycle ? "createMainWindow" : "createMainWindow, no recycler");
  };
  parts.processEvent = [&](LoaderEvent event, WorkState state) {
    steps.push_back("event " + std::to_string(static_cast<int>(event)) + " " + std::to_string(static_cast<int>(state)));
    // The processor's answer to the loader's end: the window closes.
    if (event == LoaderEvent::loaderexit) station.postQuitMessage();
  };
  parts.destroyProcessor = [&] { steps.push_back("destroyProcessor after " + api_.calls().back()); };
  station.setParts(parts);

  EXPECT_EQ(run({"Brellium.exe", "extract:/tmp/old client.zip"}, &station), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"createProcessor", "createMainWindow", "event 6 1", "event 6 2",
                                             "event 7 0", "destroyProcessor after uninitLoader"}));
  EXPECT_EQ(api_.calls(), (Calls{"setLoaderEventListener", "initLoader extract:/tmp/old client.zip", "uninitLoader",
                                 "setLoaderEventListener none"}));
  EXPECT_TRUE(traced("initLoader strCmd is extract:/tmp/old client.zip, bContinue is 1."));
  setListItemRecycleHook(nullptr);
}

// Notes the station's steps in the order a test can see them. Some steps call out (the display
// backend, the stand-ins, the scripted loader): each call is a moment. The others only leave state
// behind (a hook installed, user.ini open): at every moment each probe is read, and a probe that
// changed since the last moment is noted before the moment's own name. Probes that change between
// the same two moments (the exit hook's first three steps, say) are noted in the order of the
// list of probes, which follows the station's steps.
class StepRecorder {
 public:
  using Probe = std::function<bool()>;

  void addProbe(const std::string& name, Probe probe) { probes_.push_back({name, std::move(probe), false}); }
  // Reads the probes once, without noting anything (the state before the run).
  void settle() {
    for (ProbeState& probe : probes_) probe.last = probe.read();
  }
  // A moment: the changed probes, then `name` unless it is empty.
  void at(const std::string& name) {
    if (busy_) return;  // a probe that logs
    busy_ = true;
    for (ProbeState& probe : probes_) {
      const bool now = probe.read();
      if (now != probe.last) steps_.push_back(probe.name + (now ? " on" : " off"));
      probe.last = now;
    }
    if (!name.empty()) steps_.push_back(name);
    busy_ = false;
  }
  const std::vector<std::string>& steps() const { return steps_; }

 private:
  struct ProbeState {
    std::string name;
    Probe read;
    bool last;
  };
  std::vector<ProbeState> probes_;
  std::vector<std::string> steps_;
  bool busy_ = false;
};

// The headless backend, telling the recorder the first time each desktop query reaches it.
class ObservedBackend : public xPlatform::HeadlessBackend {
 public:
  static inline StepRecorder* recorder = nullptr;

  std::vector<xPlatform::Monitor> monitors() override {
    noteOnce(monitorsSeen_, "monitors read");
    return HeadlessBackend::monitors();
  }
  xRect desktopWorkArea() override {
    noteOnce(workAreaSeen_, "work area read");
    return HeadlessBackend::desktopWorkArea();
  }
  bool registerWindowClass(const std::string& className, const xScreenPixels& icon) override {
    noteOnce(classSeen_, icon.data != nullptr ? "station started (window class, icon)" : "station started (window class)");
    return HeadlessBackend::registerWindowClass(className, icon);
  }

 private:
  static void noteOnce(bool& seen, const char* name) {
    if (seen || recorder == nullptr) return;
    seen = true;
    recorder->at(name);
  }
  bool monitorsSeen_ = false;
  bool workAreaSeen_ = false;
  bool classSeen_ = false;
};

// A text a binding would change.
class ProbeText : public xTextTranslate {
 public:
  void setTranslatedText(const std::string& text) override { shown = text; }
  std::string shown;
};

// The main window's stand-in: a shown root whose end the station's shutdown brings.
class StandInMainWindow : public xFrameLayout {
 public:
  explicit StandInMainWindow(StepRecorder& recorder) : recorder_(recorder) {
    m_strId = "main";
    m_width = 300;
    m_height = 200;
    toRootLayoutParams(getLayoutInParent())->m_rectLogic = xRect{0, 0, 300, 200};
  }
  ~StandInMainWindow() override { recorder_.at("station shut down (main window deleted)"); }

 private:
  StepRecorder& recorder_;
};

TEST_F(EntryTest, TheStationRunsEveryStepInOrder) {
  xPlatform::registerBackend("observed", [] { return std::make_unique<ObservedBackend>(); });
  displayBackend_ = "observed";
  // The state the steps change starts elsewhere.
  setDefaultFontFamily("Probe Sans");
  setSvgRasterizer(nullptr);
  setSvgDrawMode(0);
  setSecondaryLogHook(nullptr);
  setTextTranslator(nullptr);
  setListItemRecycleHook(nullptr);
  const std::string config = GetAppDataPath() + "/config";
  ASSERT_TRUE(pathFileMkdir(config));
  const std::string ini = "[Probe]\r\nkey = here\r\n\r\n";
  ASSERT_TRUE(writeFile(config + "/user.ini", ini.data(), static_cast<int>(ini.size())));

  StepRecorder recorder;
  recorder.addProbe("log hooks", [] { return secondaryLogHook() == &OnToolkitLog; });
  recorder.addProbe("language", [] {
    ProbeText probe;
    const std::size_t before = CTextTranBindHelper::GetInstance().bindingCount();
    bindTextTranslate(&probe, "probe");
    return CTextTranBindHelper::GetInstance().bindingCount() > before;  // the probe's end unbinds it
  });
  recorder.addProbe("data messages", [] { return PostWinMsgEx(0xfff0, 0, 0, 0, nullptr); });
  recorder.addProbe("font", [] { return defaultFontFamily() == CMainStation::kFontFamilies; });
  recorder.addProbe("svg", [] { return svgRasterizer() == &rasterizeSvgImage && svgDrawMode() == xSvgRasterizeAtDraw; });
  recorder.addProbe("user.ini", [] {
    std::string value;
    return GetUserConfigString("Probe", "key", value) && value == "here";
  });
  recorder.addProbe("translator", [] { return translateString("`?probe") == "probe"; });
  recorder.addProbe("recycler", [] { return listItemRecycleHook() == &OnListItemRecycle; });
  recorder.settle();
  ObservedBackend::recorder = &recorder;
  api_.onCall = [&recorder](const std::string& call) {
    // Loader calls are named; traces only mark a moment.
    recorder.at(call.rfind("trace ", 0) == 0 ? "" : call);
  };

  CMainStation station;
  CMainStation::Parts parts;
  parts.createProcessor = [&] { recorder.at("processor created"); };
  parts.createMainWindow = [&] {
    recorder.at("main window created");
    (new StandInMainWindow(recorder))->show(xShowActivate);
    station.postQuitMessage();
  };
  parts.processEvent = [&](LoaderEvent, WorkState) { recorder.at("event"); };
  parts.destroyProcessor = [&] { recorder.at("processor destroyed"); };
  station.setParts(parts);

  EXPECT_EQ(run({"Brellium.exe", "upgradeapp"}, &station), 0);
  recorder.at("");
  ObservedBackend::recorder = nullptr;
  api_.onCall = nullptr;

  // Icon 104 is loaded before the station starts: the class is registered with it.
  EXPECT_EQ(recorder.steps(), (std::vector<std::string>{
                                  // main: the listener goes in before the loader can post anything
                                  "setLoaderEventListener",
                                  "initLoader upgradeapp",
                                  // the initialisation hook
                                  "monitors read",
                                  "log hooks on",
                                  "data messages on",
                                  "station started (window class, icon)",
                                  "font on",
                                  "svg on",
                                  "processor created",
                                  "language on",
                                  "user.ini on",
                                  "translator on",
                                  "recycler on",
                                  "work area read",
                                  "main window created",
                                  // the exit hook
                                  "language off",
                                  "data messages off",
                                  "user.ini off",
                                  "uninitLoader",
                                  "processor destroyed",
                                  "station shut down (main window deleted)",
                                  // main again
                                  "setLoaderEventListener none",
                              }));
  setTextTranslator(nullptr);
  setListItemRecycleHook(nullptr);
  setSvgRasterizer(nullptr);
  setSvgDrawMode(0);
}

TEST_F(EntryTest, TheExitHookReportsTheStationsShutdown) {
  CMainStation station;
  EXPECT_TRUE(station.OnExit());
  EXPECT_EQ(api_.calls(), (Calls{"uninitLoader"}));
  // The station was shut down already: the second exit's shutdown has nothing to do.
  EXPECT_FALSE(station.OnExit());
}

TEST_F(EntryTest, ALostDisplayEndsTheLoopAndTheStationStillExitsInOrder) {
  // The display backend ends the loop with 0 when its connection goes, as the scripted quit does.
  api_.onInit = [](testing_support::FakeLoaderApi&) { xPlatform::HeadlessBackend::current()->pushQuit(); };
  CMainStation station;
  std::vector<std::string> steps;
  CMainStation::Parts parts;
  parts.createProcessor = [&] { steps.push_back("createProcessor"); };
  parts.createMainWindow = [&] { steps.push_back("createMainWindow"); };
  parts.processEvent = [&](LoaderEvent, WorkState) { steps.push_back("event"); };
  parts.destroyProcessor = [&] { steps.push_back("destroyProcessor after " + api_.calls().back()); };
  station.setParts(parts);

  EXPECT_EQ(run({"Brellium.exe", "upgradeapp"}, &station), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"createProcessor", "createMainWindow",
                                             "destroyProcessor after uninitLoader"}));
  EXPECT_EQ(api_.calls(),
            (Calls{"setLoaderEventListener", "initLoader upgradeapp", "uninitLoader", "setLoaderEventListener none"}));
  EXPECT_EQ(xPlatform::currentBackend(), nullptr) << "the display is released";
  setListItemRecycleHook(nullptr);
}

TEST_F(EntryTest, WithoutADisplayTheWindowRoleWaitsHeadless) {
  displayBackend_ = "no-display";
  // The headless wait listens through the seam: the scripted loader ends it.
  api_.onInit = [](testing_support::FakeLoaderApi& api) { EXPECT_TRUE(api.inject(LoaderEvent::loaderexit, WorkState::none)); };
  bool stationRan = false;
  CMainStation station;
  station.setParts({[&] { stationRan = true; }, nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(run({"Brellium.exe", "upgradeapp"}, &station), 0);
  EXPECT_FALSE(stationRan);
  EXPECT_FALSE(api_.hasListener()) << "the headless listener is cleared";
  EXPECT_EQ(api_.calls(), (Calls{"setLoaderEventListener", "initLoader upgradeapp", "setLoaderEventListener none",
                                 "uninitLoader"}));
  EXPECT_TRUE(traced("no display (backend no-display): the window role runs headless"));
}

// A stop signal (a logout) while the window runs: the windows close as the main window's Close
// closes them, the loop ends, the exit hook stops the loader, and the status is 0. The real loader
// installs the signals' handlers in initLoader; the scripted one has the test do it.
TEST_F(EntryTest, AStopSignalClosesTheWindowsAsCloseDoesAndEndsWithZero) {
  ASSERT_TRUE(platform::stop_signals::install());
  api_.onInit = [](testing_support::FakeLoaderApi&) { ::raise(SIGTERM); };
  CMainStation station;
  std::vector<std::string> steps;
  CMainStation::Parts parts;
  parts.createProcessor = [&] { steps.push_back("createProcessor"); };
  parts.createMainWindow = [&] { steps.push_back("createMainWindow"); };
  parts.closeWindows = [&] { steps.push_back("closeWindows"); };
  parts.destroyProcessor = [&] { steps.push_back("destroyProcessor after " + api_.calls().back()); };
  station.setParts(parts);

  EXPECT_EQ(run({"Brellium.exe", "upgradeapp"}, &station), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"createProcessor", "createMainWindow", "closeWindows",
                                             "destroyProcessor after uninitLoader"}));
  EXPECT_TRUE(traced("stop signal 15: the windows close"));
  setListItemRecycleHook(nullptr);
}

TEST_F(EntryTest, AStopSignalEndsTheWindowRoleWithoutADisplayAsItsLoaderWould) {
  ASSERT_TRUE(platform::stop_signals::install());
  displayBackend_ = "no-display";
  api_.onInit = [](testing_support::FakeLoaderApi&) { ::raise(SIGHUP); };
  EXPECT_EQ(run({"Brellium.exe", "upgradeapp"}), 0);
  EXPECT_EQ(api_.calls(), (Calls{"setLoaderEventListener", "initLoader upgradeapp", "setLoaderEventListener none",
                                 "uninitLoader"}));
}

}  // namespace
