// The library trace: level filter, the install line, long lines and the time prefix.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "usbcom/trace.h"

namespace {

// One call of the sink. The length is kept as passed, since it can differ from the size of the
// text.
struct Line {
  int level;
  std::string text;
  unsigned length;
};

class Trace : public ::testing::Test {
 protected:
  // The handler outlives the test, while the sink from collector() points into the fixture;
  // replace it before the fixture goes.
  void TearDown() override {
    NS_USBCOM::TraceHandler::instance().setSink([](int, const char*, unsigned) {});
    NS_USBCOM::TraceHandler::instance().setLevel(0);
  }
  NS_USBCOM::TraceSink collector() {
    return [this](int level, const char* text, unsigned length) { lines.push_back({level, text, length}); };
  }
  std::vector<Line> lines;
};

TEST_F(Trace, LevelDecidesWhatReachesTheSink) {
  NS_USBCOM::TraceHandlerInstall(collector(), 6, false);
  ASSERT_EQ(lines.size(), 1u);  // the install line, level 5
  EXPECT_EQ(lines[0].text, "[NS_USBCOM::TraceHandlerInstall()]:trace handler install, level:6, time:0");
  EXPECT_EQ(lines[0].level, 5);
  // The limit is inclusive: with level 6 installed, 7 is dropped and 6 passes.
  USBCOM_TRACE(7, "NS_USBCOM::X::Y", "dropped");
  USBCOM_TRACE(6, "NS_USBCOM::X::Y", "kept %d", 42);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "[NS_USBCOM::X::Y()]:kept 42");
  EXPECT_EQ(lines[1].length, lines[1].text.size());
}

TEST_F(Trace, InstallBelowFiveDropsItsOwnLine) {
  // The install line has level 5, so a limit of 4 keeps it out. The tests below use 4 for that
  // reason and can expect exactly one line.
  NS_USBCOM::TraceHandlerInstall(collector(), 4, false);
  EXPECT_TRUE(lines.empty());
  USBCOM_TRACE(4, "f", "x");
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(Trace, LongLineIsCutButItsLengthIsWhole) {
  NS_USBCOM::TraceHandlerInstall(collector(), 4, false);
  const std::string body(2000, 'a');
  NS_USBCOM::TraceHandler::instance().print(3, "%s", body.c_str());
  ASSERT_EQ(lines.size(), 1u);
  // The text stops at 1023 characters but the length still says 2000, so a sink cannot take the
  // length as the number of characters it may read.
  EXPECT_EQ(lines[0].text.size(), 1023u);
  EXPECT_EQ(lines[0].length, 2000u);
}

// A line that cannot be formatted (a wide character the C locale cannot write) hands the sink the
// prefix's length minus one: -1 as unsigned without a prefix.
TEST_F(Trace, FailedFormattingGivesThePrefixLengthMinusOne) {
  for (const bool timePrefix : {false, true}) {
    SCOPED_TRACE(timePrefix ? "time prefix" : "no prefix");
    lines.clear();
    NS_USBCOM::TraceHandlerInstall(collector(), 4, timePrefix);
    NS_USBCOM::TraceHandler::instance().print(3, "%lc", static_cast<wint_t>(0x100));
    ASSERT_EQ(lines.size(), 1u);
    // The prefix is 17 characters wide, so the expected length is 16. Without a prefix, 0 - 1
    // wraps to the largest unsigned value.
    const unsigned prefix = timePrefix ? static_cast<unsigned>(std::string("[T:sss.mmm.uuu+3]").size()) : 0u;
    EXPECT_EQ(lines[0].length, prefix - 1u);
    EXPECT_LE(lines[0].text.size(), 1023u);
  }
}

TEST_F(Trace, TimePrefixCarriesTheLevel) {
  NS_USBCOM::TraceHandlerInstall(collector(), 6, true);
  ASSERT_EQ(lines.size(), 1u);
  // "[T:sss.mmm.uuu+5]" then the line.
  const std::string& text = lines[0].text;
  // The prefix fills positions 0 to 16: three-digit groups start at 3, 7 and 11, with dots at 6
  // and 10 and the '+' at 14. Position 17 is the bracket that opens the line itself.
  ASSERT_GT(text.size(), 18u);
  EXPECT_EQ(text.substr(0, 3), "[T:");
  EXPECT_EQ(text[6], '.');
  EXPECT_EQ(text[10], '.');
  EXPECT_EQ(text.substr(14, 4), "+5][");
  EXPECT_NE(text.find("[NS_USBCOM::TraceHandlerInstall()]:"), std::string::npos) << text;
  EXPECT_EQ(lines[0].length, lines[0].text.size());
}

}  // namespace
