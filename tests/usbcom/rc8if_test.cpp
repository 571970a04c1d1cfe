// The defaults of the device-operation interface: one notice line naming the slot and its failure
// value, for every slot that has a default.
#include <gtest/gtest.h>

#include <set>

#include "usbcom/rc8if.h"
#include "usbcom/trace_capture.h"

namespace {

using namespace NS_USBCOM;

TEST(Rc8IfSlots, TableHasEverySlotInOrder) {
  const auto& slots = rc8IfSlots();
  for (int i = 0; i < kRc8IfSlotCount; ++i) EXPECT_EQ(slots[static_cast<std::size_t>(i)].slot, i);
  EXPECT_STREQ(slots[125].name, "Paire");
  EXPECT_STREQ(slots[406].name, "GetDevGenericValue");
  EXPECT_STREQ(slots[425].name, "TestFilePull");
  std::set<int> pure;
  for (const Rc8IfSlot& s : slots) {
    if (s.result == Rc8IfResult::kPure) pure.insert(s.slot);
  }
  EXPECT_EQ(pure, (std::set<int>{3, 4, 5, 6, 242, 244, 249}));
}

// The failure values, written out from the interface's table.
int expectedFailure(int slot) {
  static const std::set<int> minusOne{26, 27, 28, 66, 67, 68};
  static const std::set<int> tenThousand{32, 33, 34, 37, 38, 39, 425};
  if (minusOne.count(slot)) return -1;
  if (tenThousand.count(slot)) return 10086;
  if (slot == 46) return 1;
  if (slot == 203 || slot == 204) return -3;
  return 0;  // the counts (29, 30, ...) and every boolean slot
}

TEST(Rc8IfSlots, EachDefaultWritesOneNoticeAndFails) {
  usbcom_testing::TraceCapture trace;
  for (const Rc8IfSlot& s : rc8IfSlots()) {
    trace.clear();
    const int result = rc8IfDefault(s.slot);
    if (s.result == Rc8IfResult::kPure) {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(trace.lines().empty());
      continue;
    }
    EXPECT_EQ(result, expectedFailure(s.slot)) << s.name << " slot " << s.slot;
    const auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 1u) << s.slot;
    EXPECT_EQ(lines[0], std::string("[NS_USBCOM::Rc8If::") + s.name + "()]:notice, default impl interface");
  }
  EXPECT_EQ(rc8IfDefault(426), -1);
}

// A device kind that implements only the pure slots: every declared operation falls back.
class Bare : public Rc8If {
 public:
  bool IsOpen() override { return false; }
  bool Close() override { return false; }
};

TEST(Rc8IfSlots, DeclaredOperationsUseTheirDefaults) {
  usbcom_testing::TraceCapture trace;
  Bare bare;
  std::string out = "untouched";
  EXPECT_EQ(bare.FilePull(13, "host.conf", out, nullptr), 10086);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(bare.FilePush(5, std::string("x"), "n", nullptr), 10086);
  EXPECT_FALSE(bare.Open("/x", false));
  EXPECT_EQ(bare.GetReportLen(), 0);
  EXPECT_EQ(bare.GetLastError(), 0);
  std::uint8_t record[258] = {};
  EXPECT_FALSE(bare.GetDevGenericValue(32, record));
  EXPECT_EQ(trace.count("[NS_USBCOM::Rc8If::FilePull()]:notice, default impl interface"), 1);
  EXPECT_EQ(trace.count("[NS_USBCOM::Rc8If::GetDevGenericValue()]:notice, default impl interface"), 1);
  EXPECT_EQ(trace.lines().size(), 6u);
}

}  // namespace
