// The window program's entry against the scripted loader: the joined command, the role helper,
// the windowless path, the station's steps and the loader events that arrive before it runs.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loader/loader_entry.h"
#include "loader/loader_events.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_station.h"
#include "support/fake_clock.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"
#include "xwindow/platform/backend.h"
#include "xwindow/platform/headless/headless_backend.h"
#include "xwindow/widget/src/xListViewAdapter.h"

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
  station.setParts({[&] { stationRan = true; }, nullptr, nullptr, nullptr});
  EXPECT_EQ(run({"Brellium.exe", "upgradeapp"}, &station), 0);
  EXPECT_FALSE(stationRan);
  EXPECT_EQ(api_.calls(), (Calls{"setLoaderEventListener", "initLoader upgradeapp", "setLoaderEventListener none",
                                 "uninitLoader"}));
  EXPECT_TRUE(traced("uninitLoader and exist"));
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
  station.setParts({[&] { stationRan = true; }, nullptr, nullptr, nullptr});
  EXPECT_EQ(run({"Brellium.exe", "upgradeapp"}, &station), 0);
  EXPECT_FALSE(stationRan);
  EXPECT_FALSE(api_.hasListener()) << "the headless listener is cleared";
  EXPECT_EQ(api_.calls(), (Calls{"setLoaderEventListener", "initLoader upgradeapp", "setLoaderEventListener none",
                                 "uninitLoader"}));
  EXPECT_TRUE(traced("no display (backend no-display): the window role runs headless"));
}

}  // namespace
