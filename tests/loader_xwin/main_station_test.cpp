// The station's own rules: resource names for the toolkit's files and the toolkit's log sink.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "loader_xwin/main_station.h"
#include "support/fake_loader_api.h"

namespace {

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
    std::string name = c.file;
    std::string type;
    ASSERT_EQ(CMainStation::GetResourceName(name, type), c.resolved) << c.file;
    if (c.resolved) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(type, c.type);
    }
  }
}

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

TEST_F(ToolkitLogTest, TheTextIsFormattedOnceAndCutAt1023Bytes) {
  logThrough(3, "%s", "100% done %s %n");
  logThrough(3, "%s", std::string(2000, 'a').c_str());
  const auto traces = api_.traces();
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].text, "100% done %s %n");
  EXPECT_EQ(traces[1].text, std::string(1023, 'a'));
}

}  // namespace
