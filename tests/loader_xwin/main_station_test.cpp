// The station's own rules: resource names for the toolkit's files, the toolkit's log sink and the
// list-item recycler.
#include <gtest/gtest.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "loader_xwin/main_station.h"
#include "loader_xwin/win_msg_ex.h"
#include "platform/resources.h"
#include "support/fake_loader_api.h"
#include "support/ui_loop.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowManager.h"

namespace {

// The extension, in capitals, becomes the type and part of the name. PNG files get the prefix
// IDB_, the others here IDR_; a slash turns into an underscore, and the ".9" before ".png" is
// dropped while "#DPI_100" stays. A file with no extension, an unlisted one or nothing before the
// dot is not resolved.
TEST(GetResourceName, FileNamesBecomeResourceNames) {
  struct Case {
    const char* file;
    bool resolved;
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"main_window.xml", true, "IDR_XML_MAIN_WINDOW", "XML"},
      {"icon.SVG", true, "IDR_SVG_ICON", "SVG"},
      {"Settings/settings.xml", true, "IDR_XML_SETTINGS_SETTINGS", "XML"},
      {"progress_bar_bg#DPI_100.9.png", true, "IDB_PNG_PROGRESS_BAR_BG#DPI_100", "PNG"},
      {"wait.gif", true, "IDR_GIF_WAIT", "GIF"},
      {"readme", false, "", ""},
      {"notes.txt", false, "", ""},
      {".png", false, "", ""},
  };
  for (const Case& c : cases) {
    // Passed in as the file name and overwritten with the resource name, so each case needs a
    // fresh copy.
    std::string name = c.file;
    std::string type;
    ASSERT_EQ(CMainStation::GetResourceName(name, type), c.resolved) << c.file;
    if (c.resolved) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(type, c.type);
    }
  }
}

// OnToolkitLog() takes a va_list, which only a variadic function can build, so the tests call it
// through this one.
void logThrough(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  OnToolkitLog(level, format, args);
  va_end(args);
}

class ToolkitLogTest : public testing::Test {
 protected:
  testing_support::FakeLoaderApi api_;
  testing_support::ScopedLoaderApi scoped_{api_};
};

TEST_F(ToolkitLogTest, LevelsMapAndOthersWriteNothing) {
  for (int level = 0; level <= 5; ++level) logThrough(level, "level %d", level);
  const auto traces = api_.traces();
  ASSERT_EQ(traces.size(), 4u);
  const char expected[] = {'E', 'W', 'I', 'D'};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(traces[i].level, expected[i]);
    EXPECT_EQ(traces[i].tag, "LOADERUI");
    EXPECT_EQ(traces[i].text, "level " + std::to_string(i + 1));
  }
}

// The first text contains format signs of its own. It must come out unchanged, since a second
// formatting would look for arguments that do not exist.
TEST_F(ToolkitLogTest, TheTextIsFormattedOnceAndCutAt1023Bytes) {
  logThrough(3, "%s", "100% done %s %n");
  logThrough(3, "%s", std::string(2000, 'a').c_str());
  const auto traces = api_.traces();
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].text, "100% done %s %n");
  EXPECT_EQ(traces[1].text, std::string(1023, 'a'));
}

// The station's pass alone: its hooks would start the whole window.
class BareStation : public CMainStation {
 public:
  bool afterRegister() override { return true; }
  void BeforeThreadShutdown() override {}
};

// Keeps the ids in the order of delivery, which shows how many data messages a single pass handed
// out.
class DataRecorder : public xKernel::xMessageHandler {
 public:
  explicit DataRecorder(xKernel::xThreadLocal* thread) : xMessageHandler(thread) {}
  int onData(pMsgObjectEx* message) {
    ids.push_back(message->id);
    return 0;
  }
  std::vector<std::uint32_t> ids;
};

// A pass delivers at most one data message. It returns true if it processed a toolkit message or
// if data messages still wait, so the pass that delivers the last one returns false.
TEST(ProcessPending, OneDataMessagePerPassAndBusyWhileAnyWaits) {
  testing_support::UiLoop loop([] { return std::make_unique<BareStation>(); });
  auto& station = static_cast<CMainStation&>(loop.thread());
  InitWinMsgEx(&station);
  DataRecorder recorder(&station);
  ASSERT_TRUE(RegisterWinMsgExHandler(1, 10, &recorder, &DataRecorder::onData));
  EXPECT_TRUE(station.ProcessPending()) << "the registration's own toolkit message";
  EXPECT_FALSE(station.ProcessPending()) << "nothing waits";

  // Three messages are posted before any pass, so the passes return true, true and false while the
  // ids grow by one each time.
  for (std::uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(PostWinMsgEx(id, 0, 0, 0, nullptr));
  EXPECT_TRUE(station.ProcessPending()) << "two data messages still wait";
  EXPECT_EQ(recorder.ids, (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(station.ProcessPending()) << "one still waits";
  EXPECT_EQ(recorder.ids, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_FALSE(station.ProcessPending()) << "the last one: nothing left";
  EXPECT_EQ(recorder.ids, (std::vector<std::uint32_t>{1, 2, 3}));

  // A data message and a toolkit message go in the same pass.
  ASSERT_TRUE(PostWinMsgEx(4, 0, 0, 0, nullptr));
  ASSERT_TRUE(station.wakeWindowEvents());
  EXPECT_TRUE(station.ProcessPending()) << "a toolkit message was processed";
  EXPECT_EQ(recorder.ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_FALSE(station.ProcessPending());
  // Undoes InitWinMsgEx() while the station still exists; the loop that owns it is destroyed at
  // the end of the test.
  ClearWinMsgEx();
}

// Dropping an item closes it at once, but the object remains until deleteClosedViews(). That is
// why the test may still read `item` after the call.
TEST(ListItemRecycle, TheDroppedItemIsClosedAndDeletedLater) {
  testing_support::UiLoop loop;
  xWindowManager manager;
  setCurrentWindowManager(&manager);
  auto* root = new xFrameLayout();
  root->m_strId = "root";
  root->m_width = 200;
  root->m_height = 100;
  toRootLayoutParams(root->getLayoutInParent())->m_rectLogic = xRect{0, 0, 200, 100};
  auto* item = new xListViewItem(0);
  item->m_strId = "item";
  root->addChildView(item);
  root->show(xShowActivate);
  ASSERT_TRUE(loop.runUntilIdle());

  // A null item is accepted and changes nothing.
  OnListItemRecycle(nullptr);
  OnListItemRecycle(item);
  EXPECT_TRUE(item->m_bClosed);
  EXPECT_FALSE(root->m_bClosed);
  ASSERT_TRUE(loop.runUntilIdle());
  manager.deleteClosedViews();
  delete root;
}

}  // namespace

// Declared outside the unnamed namespace because the definition is elsewhere; inside it, this
// would name a different function, private to this file.
const platform::resources::Table& iconTestResources();

namespace {

// The picture is 4 by 3, hence 12 pixels, all of one colour.
TEST(WindowIcon, TheIconResourceBecomesTheWindowsIcon) {
  testing_support::FakeLoaderApi api;
  testing_support::ScopedLoaderApi scoped(api);
  platform::resources::useTable(iconTestResources());
  CMainStation station;
  ASSERT_TRUE(station.LoadWindowIcon());
  EXPECT_EQ(station.m_classIcon.width, 4);
  EXPECT_EQ(station.m_classIcon.height, 3);
  ASSERT_EQ(station.m_classIcon.pixels.size(), 12u);
  for (const std::uint32_t pixel : station.m_classIcon.pixels) EXPECT_EQ(pixel, 0xFF10C29Bu);

  // Without the resource the windows go without an icon, and the log says why.
  const platform::resources::Table empty{nullptr, 0};
  platform::resources::useTable(empty);
  // A new station, so that the empty pixel list cannot be confused with the icon loaded above.
  CMainStation bare;
  EXPECT_FALSE(bare.LoadWindowIcon());
  EXPECT_TRUE(bare.m_classIcon.pixels.empty());
  // Both stations log to the same `api`, so a count of one also shows that the successful load
  // wrote nothing.
  ASSERT_EQ(api.traces().size(), 1u);
  EXPECT_EQ(api.traces()[0].text, "the window icon #104 is missing");
}

}  // namespace
