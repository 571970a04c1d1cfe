// The walk: the real upgrade process ("Brellium.exe upgradeapp") shows its window on an X server of
// the test's own, against both simulators, and is driven as a user drives it (clicks through the
// X server). Every page it shows is saved as a PNG in the build tree and compared with the same
// page rendered headless with the same values; the LOADERUI log names the pages in order.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"
#include "e2e/walk_render.h"
#include "loader_xwin/report_fixtures.h"
#include "support/x_server.h"
#include "support/x_user.h"
#include "window_shot/window_shot.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The pages the window showed, in order, as its traces in the LOADERUI log name them.
std::vector<int> shownPages(const std::string& logDir) {
  std::vector<int> pages;
  const std::string kShown = "CMainWindow ShowPage:";
  for (int index = 0; index < 10; ++index) {
    std::istringstream text(readText(logDir + "/LOADERUI-" + std::to_string(index) + ".log"));
    std::string row;
    while (std::getline(text, row)) {
      const std::size_t at = row.find(kShown);
      if (at != std::string::npos) pages.push_back(std::atoi(row.c_str() + at + kShown.size()));
    }
  }
  return pages;
}

// `pages` without repeats of the one before (a refresh of the shown page).
std::vector<int> changes(const std::vector<int>& pages) {
  std::vector<int> result;
  for (const int page : pages) {
    if (result.empty() || result.back() != page) result.push_back(page);
  }
  return result;
}

class Walk : public EndToEnd {
 protected:
  Walk() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    shots_ = std::string(ZRB_WALK_SHOT_DIR) + "/" + test->name();
    std::filesystem::remove_all(shots_);
    std::filesystem::create_directories(shots_);
  }

  // The device as the firmware question needs it: firmware 2.4.17 on hardware 3.1.0.2.0.0.7, the
  // host serving 2.5.0 for it beside the stub application; with `slow`, see slowDownload().
  void serveStubAndFirmware(bool slow = false) {
    scriptDevice(false);
    serveStub();
    if (slow) slowDownload();
    image_ = serveFirmware();
  }

  // The package carries 1 MiB that does not compress beside the stub, and the launcher fetches at
  // most 256 KiB/s (its config.ini's debug setting, in slices of 200 KiB): the download takes a few
  // seconds, its progress moving in steps.
  void slowDownload() {
    const std::string sample = home_.path("sample.bin");
    {
      std::ofstream out(sample, std::ios::binary);
      std::uint32_t state = 2463534242u;
      for (int i = 0; i < (1 << 20) / 4; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out.write(reinterpret_cast<const char*>(&state), sizeof state);
      }
    }
    Json::Value package;
    package["cmd"] = "package";
    package["name"] = "win.data";
    package["version"] = "1.0.0.1";
    package["copies"]["Quorvane Zorbelle.exe"] = stubExe();
    package["copies"]["data/sample.bin"] = sample;
    host(package);
    writeConfig("[debug]\ndl_max_speed=256\n");
  }

  // Waits until the window's last shown page is `page`.
  bool waitForPage(int page, std::chrono::milliseconds bound = kBound) {
    return waitUntil(
        [&] {
          const std::vector<int> pages = shownPages(logDir());
          return !pages.empty() && pages.back() == page;
        },
        bound);
  }

  bool windowShown() { return window_shot::findViewableWindow(display_.get(), window_shot::kLauncherTitle) != 0; }

  // The window's picture once it shows `page` as rendered headless with `values` (the window may
  // still be painting when the page's trace is written), saved as "<n>_<name>.png"; a failure
  // names the saved pictures.
  ::testing::AssertionResult pageOnScreen(int page, const std::string& name, const walk::PageValues& values) {
    const walk::Rendered expected = renderer_.render(page, values);
    if (!expected.surface) return ::testing::AssertionFailure() << "page " << page << " was not rendered headless";
    const std::string stem = shots_ + "/" + std::to_string(++shotCount_) + "_" + name;
    window_shot::Surface shot;
    walk::Comparison comparison;
    waitUntil(
        [&] {
          const window_shot::WindowId window = window_shot::findViewableWindow(display_.get(), window_shot::kLauncherTitle);
          shot = window != 0 ? window_shot::grab(display_.get(), window) : nullptr;
          return shot && (comparison = walk::compare(shot.get(), expected)).matches;
        },
        10s);
    if (!shot) return ::testing::AssertionFailure() << "no window on screen for page " << page;
    window_shot::savePng(shot.get(), stem + ".png");
    if (comparison.matches) return ::testing::AssertionSuccess();
    window_shot::savePng(expected.surface.get(), stem + "_headless.png");
    walk::saveDifference(shot.get(), expected, stem + "_diff.png");
    return ::testing::AssertionFailure() << "page " << page << " on screen differs from its headless rendering in "
                                         << comparison.differing << " pixels: " << stem << ".png, " << stem
                                         << "_headless.png, " << stem << "_diff.png";
  }

  // A click on the middle of the view `id` of the shown page, through the X server.
  void click(int page, const char* id, const walk::PageValues& values) {
    const std::optional<walk::Box> box = renderer_.boxOf(page, values, id);
    ASSERT_TRUE(box.has_value()) << id << " is not on page " << page;
    clickIn(window_shot::kLauncherTitle, *box);
  }

  // The widest button filled with the product's green in the viewable window titled `title` (the
  // feedback window's Submit), as the screen shows it; nothing before it is drawn.
  std::optional<walk::Box> filledButtonIn(const char* title) {
    const window_shot::WindowId window = window_shot::findViewableWindow(display_.get(), title);
    const window_shot::Surface shot = window != 0 ? window_shot::grab(display_.get(), window) : nullptr;
    if (!shot) return std::nullopt;
    const auto green = [&](int x, int y) {
      const unsigned rgb = window_shot::pixelAt(shot.get(), x, y);
      const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
      return r < 60 && g > 160 && b > 120 && b < 190;
    };
    const int width = cairo_image_surface_get_width(shot.get());
    const int height = cairo_image_surface_get_height(shot.get());
    // Rows holding a run wider than a ticked check box, grouped while they follow each other: the
    // filled button is the tallest group (an outlined button gives two groups of one row).
    std::optional<walk::Box> found;
    std::optional<walk::Box> group;
    for (int y = 0; y <= height; ++y) {
      std::optional<walk::Box> run;
      for (int x = 0; y < height && x < width && !run;) {
        int end = x;
        while (end < width && green(end, y)) ++end;
        if (end - x >= 100) run = walk::Box{x, y, end - x, 1};
        x = end + 1;
      }
      if (run && group) {
        ++group->height;
      } else if (run) {
        group = run;
      } else if (group) {
        if (!found || group->height > found->height) found = group;
        group.reset();
      }
    }
    return found;
  }

  // A click on the middle of `box` of the viewable window titled `title`, through the X server.
  // Once the pointer there reaches the window: one just closed or opened may still cover the spot.
  void clickIn(const char* title, const walk::Box& box) {
    window_shot::WindowId window = 0;
    ASSERT_TRUE(waitUntil([&] { return (window = window_shot::findViewableWindow(display_.get(), title)) != 0; }))
        << "no window " << title;
    Display* display = display_.get();
    EXPECT_TRUE(waitUntil([&] {
      int x = 0;
      int y = 0;
      Window child = 0;
      return XTranslateCoordinates(display, window, DefaultRootWindow(display), box.x + box.width / 2,
                                   box.y + box.height / 2, &x, &y, &child) &&
             testing_support::XUser(display).pointerReaches(window, x, y);
    })) << "the spot in " << title << " stays covered";
    Child xdotool("/usr/bin/xdotool",
                  {"mousemove", "--window", std::to_string(window), std::to_string(box.x + box.width / 2),
                   std::to_string(box.y + box.height / 2), "click", "1"},
                  "");
    ASSERT_EQ(xdotool.wait(), std::optional<int>(0));
  }

  // The part of the loading page's progress bar that is filled, in per cent of its width, as the
  // screen shows it; -1 without a window.
  int progressOnScreen() {
    const window_shot::WindowId window = window_shot::findViewableWindow(display_.get(), window_shot::kLauncherTitle);
    const window_shot::Surface shot = window != 0 ? window_shot::grab(display_.get(), window) : nullptr;
    return shot ? renderer_.progressShown(shot.get()) : -1;
  }

  testing_support::XServer x_;
  window_shot::DisplayHandle display_ = window_shot::openDisplay(x_.display());
  walk::HeadlessWindow renderer_;
  std::string shots_;
  int shotCount_ = 0;
  Json::Value image_;
};

// Started without the device: connecting, then after 15 s the failed page with the USB hint and
// its code; plugged in: the firmware question; "Update": the firmware page while the image goes to
// the device; unplugged: the window closes and the process ends well.
TEST_F(Walk, UnpluggedAtStartThenFirmwareUpdate) {
  ASSERT_TRUE(x_.running());
  ASSERT_TRUE(display_);
  serveStubAndFirmware();

  const auto started = std::chrono::steady_clock::now();
  const auto launcher = runLauncher({"upgradeapp"});
  walk::PageValues values;
  ASSERT_TRUE(waitForPage(1)) << readText(logDir() + "/LOADERUI-0.log");
  EXPECT_TRUE(pageOnScreen(1, "connecting", values));

  ASSERT_TRUE(waitForPage(4)) << ::testing::PrintToString(shownPages(logDir()));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 14s);
  values.connectErrorCode = 0x33101;
  EXPECT_TRUE(pageOnScreen(4, "connect_failed", values));
  EXPECT_TRUE(renderer_.shows(4, values, "0033101"));
  EXPECT_TRUE(renderer_.shows(4, values, "USB status error"));

  ASSERT_TRUE(deviceSim_.plugWithoutRc8());
  ASSERT_TRUE(waitForPage(7)) << ::testing::PrintToString(shownPages(logDir()));
  values = walk::PageValues{};
  values.deviceType = walk::kSimulatedDeviceType;
  EXPECT_TRUE(pageOnScreen(7, "firmware_question", values));
  click(7, "btnUpgrade", values);
  ASSERT_TRUE(waitForPage(2)) << ::testing::PrintToString(shownPages(logDir()));
  EXPECT_TRUE(pageOnScreen(2, "firmware_updating", values));

  // The host's image reaches the device, which is told to install it.
  Json::Value state;
  state["cmd"] = "device";
  Json::Value upgrades;
  ASSERT_TRUE(waitUntil([&] { return (upgrades = device(state)["upgrades"]).size() > 0; }));
  Json::Value get;
  get["cmd"] = "file_get";
  get["path"] = upgrades[0].asString();
  const Json::Value pushed = device(get);
  EXPECT_EQ(pushed["size"].asUInt64(), image_["size"].asUInt64());
  EXPECT_EQ(pushed["crc"].asUInt(), image_["crc32"].asUInt());

  ASSERT_TRUE(deviceSim_.unplug());
  EXPECT_EQ(launcher->wait(), std::optional<int>(0));
  EXPECT_FALSE(windowShown());
  EXPECT_EQ(changes(shownPages(logDir())), (std::vector<int>{1, 4, 7, 2}))
      << ::testing::PrintToString(shownPages(logDir()));
  EXPECT_FALSE(readStubRecord(stubRecordPath()).has_value());
}

// Plugged in at start: the firmware question; "Continue": the software loads with its progress on
// screen; at the launch the window closes, the application runs and the process ends well.
TEST_F(Walk, PluggedInKeepFirmwareThenLoadAndLaunch) {
  ASSERT_TRUE(x_.running());
  ASSERT_TRUE(display_);
  serveStubAndFirmware(true);
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());

  const auto launcher = runLauncher({"upgradeapp"});
  walk::PageValues values;
  values.deviceType = walk::kSimulatedDeviceType;
  ASSERT_TRUE(waitForPage(7)) << readText(logDir() + "/LOADERUI-0.log");
  EXPECT_TRUE(pageOnScreen(7, "firmware_question", values));
  click(7, "btnContinue", values);

  ASSERT_TRUE(waitForPage(3)) << ::testing::PrintToString(shownPages(logDir()));
  int progress = -1;
  EXPECT_TRUE(waitUntil([&] {
    progress = progressOnScreen();
    return progress > 0 && progress < 100;
  })) << "progress on screen: " << progress;
  values.progress = progress;
  EXPECT_TRUE(pageOnScreen(3, "loading", values));

  const std::optional<StubRecord> stub = waitForStub();
  ASSERT_TRUE(stub.has_value()) << "the application never started";
  EXPECT_EQ(launcher->wait(), std::optional<int>(0));
  EXPECT_FALSE(windowShown());
  EXPECT_TRUE(processAlive(stub->pid));
  EXPECT_EQ(stub->exe, installedApp());
  stopStub(stub->pid);
  const std::vector<int> pages = changes(shownPages(logDir()));
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(std::vector<int>(std::find(pages.begin(), pages.end(), 7), pages.end()), (std::vector<int>{7, 3}))
      << ::testing::PrintToString(pages);
}

// A problem report on its way to the log-upload service when a logout ends the program (SIGTERM):
// the windows close as Close closes them, the upload stops and the report's files go, and the
// process ends with status 0, leaving nothing of its run behind.
TEST_F(Walk, AStopSignalMidUploadClosesTheWindowsAndRemovesTheReport) {
  ASSERT_TRUE(x_.running());
  ASSERT_TRUE(display_);
  report_test::UploadServer server("host", "silent", home_.path("host/upload"));
  writeConfig("[diagnose]\nallowupload=1\nuploadurl=" + server.url() + "\nuploadcafile=" +
              report_test::pkiFile("root1") + "\n");
  // Every slice of the package says it holds more than it does: the session tries again and again,
  // and the window shows its retry page, which has the feedback button.
  scriptDevice(false);
  serveStub();
  ASSERT_TRUE(faultEveryCall("file", "getdata", "size_over_data"));
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());

  const auto launcher = runLauncher({"upgradeapp"});
  walk::PageValues values;
  ASSERT_TRUE(waitForPage(10)) << ::testing::PrintToString(shownPages(logDir()));
  click(10, "btnFeedback", values);
  std::optional<walk::Box> submit;
  ASSERT_TRUE(waitUntil([&] { return (submit = filledButtonIn("Feedback")).has_value(); }));
  clickIn("Feedback", *submit);
  // The service has the whole report and keeps silent: the upload waits for its answer.
  ASSERT_TRUE(waitUntil([&] { return !server.request().empty(); })) << readText(logDir() + "/LOADERUI-0.log");
  const std::vector<std::string> midUpload = filesOfTheRun();
  EXPECT_TRUE(std::any_of(midUpload.begin(), midUpload.end(),
                          [](const std::string& path) { return path.find("/tmp/feedback/") != std::string::npos; }))
      << "the report's files are there while it is sent";

  EXPECT_EQ(launcher->terminate(kStopHangGuard), std::optional<int>(0)) << readText(logDir() + "/LOADERUI-0.log");
  EXPECT_FALSE(windowShown());
  EXPECT_EQ(filesOfTheRun(), std::vector<std::string>{});
  const std::string ui = readText(logDir() + "/LOADERUI-0.log");
  EXPECT_NE(ui.find("stop signal 15: the windows close"), std::string::npos) << ui;
}

}  // namespace
}  // namespace e2e
