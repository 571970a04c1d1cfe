// The defaults of the device-operation interface: one notice line naming the slot and its failure
// value, for every slot that has a default, called through the interface itself with out-arguments
// that must come back untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "usbcom/hid_device.h"
#include "usbcom/rc8if.h"
#include "usbcom/trace_capture.h"

namespace {

using namespace NS_USBCOM;

// Checks the slot table on its own before the other tests lean on it. They take names and result
// kinds from the table, and the per-operation test also uses a slot number directly as an index,
// so an entry out of place would make that test compare a call with the wrong name and the wrong
// failure value.
TEST(Rc8IfSlots, TableHasEverySlotInOrder) {
  const auto& slots = rc8IfSlots();
  // Position and slot number must agree for every index below the slot count. An entry inserted in
  // the middle without renumbering the rest shows up here as a mismatch at each position behind
  // it, not only at the new one.
  for (int i = 0; i < kRc8IfSlotCount; ++i) EXPECT_EQ(slots[static_cast<std::size_t>(i)].slot, i);
  // Three names are pinned as samples, the last one at slot 425. EXPECT_STREQ compares the
  // characters and not the pointers. The spelling matters as it stands, because the notice line is
  // built from the same name; a corrected spelling in the table alone would no longer match what
  // the default writes.
  EXPECT_STREQ(slots[125].name, "Paire");
  EXPECT_STREQ(slots[406].name, "GetDevGenericValue");
  EXPECT_STREQ(slots[425].name, "TestFilePull");
  // Collecting the pure slots in a set lets one comparison report both kinds of change: a slot
  // that became pure and one that gained a default.
  std::set<int> pure;
  for (const Rc8IfSlot& s : slots) {
    if (s.result == Rc8IfResult::kPure) pure.insert(s.slot);
  }
  // These seven slots have no default to fall back on, and Bare below overrides seven operations
  // for that reason. Making another slot pure needs its number here, an override in Bare, without
  // which Bare stays abstract and cannot be created, and the removal of its row from the call
  // list.
  EXPECT_EQ(pure, (std::set<int>{3, 4, 5, 6, 242, 244, 249}));
}

// The failure values, written out from the interface's table.
int expectedFailure(int slot) {
  // Kept apart from the table on purpose of the check: the expected numbers are literals, so a
  // changed table entry cannot change the expectation along with it. The slots with -1 are
  // FileOpen, FileClose and FileSeek (26 to 28) and TtySetup, TtySend and TtyRecv (66 to 68).
  static const std::set<int> minusOne{26, 27, 28, 66, 67, 68};
  // The FilePush and FilePull overloads that take a leading number fail with 10086, and so does
  // TestFilePull at 425. The overloads without that number, slots 35, 36, 40 and 41, are not in
  // the set and end at the final return with 0.
  static const std::set<int> tenThousand{32, 33, 34, 37, 38, 39, 425};
  // count() on a set gives 0 or 1 and serves as a yes or no here. No slot is in both sets or in
  // the single cases below, so the order of these tests does not affect the result; a slot added
  // to two of them would take the value of the first match.
  if (minusOne.count(slot)) return -1;
  if (tenThousand.count(slot)) return 10086;
  // FileCheck is the one slot whose failure value is 1. Code that treats a non-zero result as
  // success would misread it, so the value has to be compared and not just tested for truth.
  if (slot == 46) return 1;
  // Slots 203 and 204 are SetAttachDevEnv and GetAttachDevEnv. They share -3, which no other slot
  // in this function gives.
  if (slot == 203 || slot == 204) return -3;
  // Zero serves two kinds of slot at once: false turned into an int is 0, and a count of nothing
  // is 0 as well. FileRead at slot 29 is an example of the count kind. A new slot that fails with
  // another number needs its own case above, or the tests will expect 0 from it.
  return 0;  // the counts (29, 30, ...) and every boolean slot
}

// Runs the defaults by number through rc8IfDefault(), with no device object and no arguments. The
// test near the end reaches the same defaults through the virtual operations, so together they
// hold both ways in to the same notice text and the same failure values.
TEST(Rc8IfSlots, EachDefaultWritesOneNoticeAndFails) {
  usbcom_testing::TraceCapture trace;
  for (const Rc8IfSlot& s : rc8IfSlots()) {
    // The capture lives for the whole loop, so it is emptied before each slot. Otherwise the
    // second default would already see two lines and the check for exactly one would fail.
    trace.clear();
    const int result = rc8IfDefault(s.slot);
    // A pure slot has no default body, so asking for it by number gives -1 and writes nothing. The
    // empty trace matters because -1 is also the regular failure value of slots such as 26; the
    // missing line is what tells the two cases apart.
    if (s.result == Rc8IfResult::kPure) {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(trace.lines().empty());
      // The checks below do not apply to a pure slot. For slot 3, expectedFailure() would give 0
      // while the call gave -1, and there would be no line to look at.
      continue;
    }
    // expectedFailure() is used for every remaining slot without asking for the result kind, which
    // works because boolean slots reach its final return and get 0. The name and number are added
    // to the message since a bare mismatch of two integers inside this loop would not say which
    // slot it came from.
    EXPECT_EQ(result, expectedFailure(s.slot)) << s.name << " slot " << s.slot;
    const auto lines = trace.lines();
    // This is an assertion that ends the test, not an expectation that lets it run on, because the
    // next line reads lines[0] and an empty vector has no such element. The price is that the
    // slots after a failing one are not checked in that run.
    ASSERT_EQ(lines.size(), 1u) << s.slot;
    // The whole line is compared, so prefix, brackets and wording are all part of what is fixed
    // here. It carries the operation name with empty parentheses and no parameter types, which
    // means overloads of one name cannot be told apart by their notice; the slot number in the
    // test messages fills that gap.
    EXPECT_EQ(lines[0], std::string("[NS_USBCOM::Rc8If::") + s.name + "()]:notice, default impl interface");
  }
  // 426 is the first number after the last slot, 425. It gives -1 like a pure slot does, so the
  // result alone does not tell a caller whether the number was out of range or the slot had no
  // default.
  EXPECT_EQ(rc8IfDefault(426), -1);
}

// A device kind that implements only the pure slots: every other operation falls back.
class Bare : public Rc8If {
 public:
  // These overrides exist only to make the class concrete. They give false at once, write no
  // notice and leave their reference arguments alone. Adding an override for a slot that has a
  // default would take that default out of the test: its call would end up here, no notice would
  // be written and the check for one line would fail.
  bool IsOpen() override { return false; }
  bool Close() override { return false; }
  // The parameters are left unnamed because nothing reads them, which also avoids warnings about
  // unused parameters. The types still have to match the interface exactly, including the record
  // size, or override makes the compiler reject the line.
  bool GetVersion(Record<1344>&) override { return false; }
  bool Reset(std::uint32_t) override { return false; }
  bool GetFeatures(FeatureList&) override { return false; }
  bool GetSettings(FeatureList&, std::uint32_t&) override { return false; }
  bool GetIdleStatus(std::uint32_t, std::uint32_t&) override { return false; }
};

// The pattern is neither 0 nor 0xFF, so a default that clears its out-buffer, or sets all its
// bits, changes at least one byte and is noticed. untouched() compares with the same constant, so
// fill and check cannot drift apart.
constexpr std::uint8_t kFill = 0xA5;

// Arguments for the calls, each filled with a known pattern; untouched() says whether all still hold it.
class Sentinels {
 public:
  // Hands out a record of the size the operation asks for, filled and registered for the check. It
  // works in three steps that belong together: take the storage, refill it, remember its address
  // and length. The caller picks N to match the parameter type, as in rec<84>() for
  // ProxySetConnect, and a wrong size does not compile where the operation expects a Record of
  // another one.
  template <std::size_t N>
  Record<N>& rec() {
    // Each N is its own instantiation with its own static record, so rec<6>() and rec<44>() in
    // slot 102 give separate storage. Two calls with the same N give the same record. Static
    // storage also keeps the 38404-byte contact record off the stack and leaves the address valid
    // after this function returns.
    static Record<N> record;
    // The fill is repeated on every call because the record outlives it. If one default wrote into
    // the record, the next slot asking for the same size starts from a full pattern again and does
    // not fail for the damage done by the slot before it.
    record.fill(kFill);
    // Without this registration the record would be handed out but never looked at, and
    // untouched() would pass whatever the default wrote into it. All N bytes are covered, not just
    // the first ones.
    watch(record.data(), N);
    return record;
  }
  Bytes bytes() {
    // One buffer of 4096 bytes serves every operation that takes Bytes. SendTty at slot 403 asks
    // for it twice in one call, so both of its arguments are made from this same storage.
    static std::array<std::uint8_t, 4096> buffer;
    buffer.fill(kFill);
    // A second request within one call adds the same range to the list again. That costs a second
    // scan and changes nothing in the verdict, since both entries point at the same bytes.
    watch(buffer.data(), buffer.size());
    return buffer;
  }
  // The assignment restores the text and yields the member itself, so the operation gets a
  // reference to the very string that untouched() reads later. Calls with a name and a value, such
  // as EnvGet at slot 50, receive this one string for both; a write through either parameter shows
  // up in the same place.
  std::string& text() { return text_ = "untouched"; }
  // Given out as a const reference, so it needs neither restoring here nor a comparison in
  // untouched(). The u16string type also selects the wide overloads: LogExport with wide() is slot
  // 15, with text() it is slot 16.
  const std::u16string& wide() { return wide_; }
  // Same pattern as the byte buffers, four times over. Some calls need two such out-arguments, for
  // instance MtdOffsetQuery at slot 90, and then both references name this one variable; that is
  // enough here, as neither of them may be written.
  std::uint32_t& u32() { return u32_ = 0xA5A5A5A5u; }
  // The negative literal keeps the value inside the range of a signed 32-bit integer, which
  // 0xA5A5A5A5 is not. It differs from 0 and from -1, the values a failing operation would most
  // likely leave behind.
  std::int32_t& i32() { return i32_ = -0x5A5A5A5A; }
  int& i() { return i_ = 4242; }
  // True is chosen because a default that reports failure by setting its out-argument to false
  // would then be caught. With false as the start value such a write would leave no trace.
  bool& flag() { return flag_ = true; }
  std::uint16_t& u16() { return u16_ = 0xA5A5; }
  std::uint8_t& u8() { return u8_ = kFill; }
  // Two ids, so that clearing the list, replacing it or appending to it each gives a different
  // list. SetFeatures at slot 243 gets it as input, while the slave operations at 362 and 368 get
  // it as a list to be filled.
  FeatureList& features() { return features_ = {7, 9}; }
  // Makes a list of one element with id 1 and value 2; the outer braces are the list and the inner
  // ones the element. Only GetDeviceSensorValue at slot 416 asks for it.
  std::vector<SensorValue>& sensors() { return sensors_ = {{1, 2}}; }
  std::vector<std::string>& names() { return names_ = {"untouched"}; }

  // Forgets the byte ranges of the last call, not their contents, which are refilled when they are
  // handed out again. The plain members are not touched here either: each goes back to its pattern
  // when its accessor is next called. If a default did change one of them, later slots can
  // therefore fail too, and the first slot reported is the one to look at.
  void reset() { watched_.clear(); }
  // Checks two groups: the byte ranges registered since the last reset(), and every plain member
  // except the wide text. The members are checked whether or not the call received them, so no row
  // in the list has to say which of them it used.
  bool untouched() const {
    for (const auto& [data, size] : watched_) {
      // Each range is scanned up to its registered length and the first differing byte ends the
      // search. A rec<6>() in which one byte became 0 gives false here, and the plain members are
      // then not compared any more. With no range registered the loop does not run and the members
      // alone decide.
      if (std::any_of(data, data + size, [](std::uint8_t b) { return b != kFill; })) return false;
    }
    // The sensor list is compared field by field, with the size tested first: the && chain stops
    // at a wrong size, so sensors_[0] is never read from an empty list. flag_ stands alone because
    // its pattern is true. A new member with an accessor has to be added to this chain, or writes
    // to it go unnoticed.
    return text_ == "untouched" && u32_ == 0xA5A5A5A5u && i32_ == -0x5A5A5A5A && i_ == 4242 && flag_ &&
           u16_ == 0xA5A5 && u8_ == kFill && features_ == FeatureList{7, 9} && sensors_.size() == 1 &&
           sensors_[0].id == 1 && sensors_[0].value == 2 && names_ == std::vector<std::string>{"untouched"};
  }

 private:
  // Stores the address and length only. That is sound because the two callers pass static storage;
  // the address of a local array would be dead by the time untouched() reads it.
  void watch(const std::uint8_t* data, std::size_t size) { watched_.emplace_back(data, size); }

  std::vector<std::pair<const std::uint8_t*, std::size_t>> watched_;
  // The starting values from here on repeat the patterns of the accessors, and they have to. A
  // call such as Open at slot 0 takes nothing from this object, yet untouched() still compares
  // every member; a member starting at 0 would then fail before its accessor had ever run. When a
  // pattern changes, it changes in three places: accessor, comparison and initial value.
  std::string text_ = "untouched";
  std::u16string wide_ = u"/tmp/none";
  std::uint32_t u32_ = 0xA5A5A5A5u;
  std::int32_t i32_ = -0x5A5A5A5A;
  int i_ = 4242;
  bool flag_ = true;
  std::uint16_t u16_ = 0xA5A5;
  std::uint8_t u8_ = kFill;
  FeatureList features_{7, 9};
  std::vector<SensorValue> sensors_{{1, 2}};
  std::vector<std::string> names_{"untouched"};
};

struct Call {
  // Links the row to the slot table, from which the test takes the name and result kind, and to
  // expectedFailure(). Nothing in the type ties it to the operation that run calls; a wrong number
  // shows up when the notice carries another name or when the list of slots is incomplete.
  int slot;
  // A single signature for operations with very different parameters: the lambda supplies the
  // arguments and reduces the result to an int. The device comes in as Rc8If&, so every call goes
  // through the interface and lands in the default unless the object overrides it.
  std::function<int(Rc8If&, Sentinels&)> run;  // bool results as 0/1
};

// One call per slot with a default, through the interface (slot 2 has its own test).
const std::vector<Call>& defaultCalls() {
  // Built once, on the first call. Each row picks its overload by argument types: for slots 32 to
  // 34 FilePush gets two texts, one wide text, or a plain literal. The out-arguments come from the
  // sentinels, the other inputs are mostly 1, an empty callback or a fixed path. The cast maps
  // false to 0 and true to 1 and leaves integer results as they are. A new slot with a default
  // needs a row here with its own number.
  static const std::vector<Call> calls = {
      {0, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.Open(1, 1, "sn", 1, 1, false, 0)); }},
      {1, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.Open("/dev/none", false)); }},
      {7, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.ResetEx(1, s.u32(), 1)); }},
      {8, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.Capacity()); }},
      {9, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.Capacity(s.rec<16>())); }},
      {10, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.LogSetLevel(1)); }},
      {11, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.LogGetLevel(s.i())); }},
      {12, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetHostType(1, s.rec<52>())); }},
      {13, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SendUserData(s.text(), 1)); }},
      {14, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SendCountData(1, 1)); }},
      {15, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.LogExport(s.wide(), 1)); }},
      {16, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.LogExport(s.text(), 1)); }},
      {17, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SyncTime()); }},
      {18, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetTime(1, 1, 1, 1, 1, 1)); }},
      {19, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SyncDevTime()); }},
      {20, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetDevTime(1, 1, 1, 1, 1, 1)); }},
      {21, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.ProxyCan(s.flag())); }},
      {22, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.ProxySetConnect(1, s.rec<84>())); }},
      {23, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.ProxyGetConnect(s.u32(), s.rec<84>())); }},
      {24, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.Shell(1, s.text())); }},
      {25, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FileExist(s.text())); }},
      {26, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FileOpen(s.text(), s.u32(), 1, 1)); }},
      {27, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.FileClose(1)); }},
      {28, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.FileSeek(1, 1, 1)); }},
      {29, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FileRead(1, s.bytes())); }},
      {30, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FileWrite(1, s.bytes())); }},
      {31, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FileGetList(s.names(), s.text())); }},
      {32, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePush(5, s.text(), s.text(), nullptr)); }},
      {33, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePush(5, s.wide(), nullptr)); }},
      {34, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.FilePush(5, "/tmp/none", nullptr)); }},
      {35, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePush(s.wide(), s.text())); }},
      {36, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePush(s.text(), s.text())); }},
      {37, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePull(13, s.text(), s.text(), nullptr)); }},
      {38, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePull(13, s.text(), s.wide(), nullptr)); }},
      {39, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePull(13, s.text(), "/tmp/none", nullptr)); }},
      {40, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePull(s.wide(), s.text())); }},
      {41, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePull(s.text(), s.text())); }},
      {42, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePushData(s.bytes(), s.text())); }},
      {43, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FilePullData(s.bytes(), s.i(), s.text())); }},
      {44, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.CollectDevFile(1, 1)); }},
      {45, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.DeleteDevFile(1, s.text())); }},
      {46, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FileCheck(1, s.rec<200>(), 1)); }},
      {47, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.EnvGetMini(s.text(), s.text(), 1, 1)); }},
      {48, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.EnvSetMini(s.text(), s.text(), 1)); }},
      {49, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.EnvGet(1, s.bytes(), s.i(), 1, 1)); }},
      {50, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.EnvGet(s.text(), s.text(), 1, 1)); }},
      {51, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.EnvSet(1, s.bytes(), 1)); }},
      {52, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.EnvSet(s.text(), s.text(), 1)); }},
      {53, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.EnvGetLarge(s.text(), s.text(), 1, 1)); }},
      {54, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.EnvSetLarge(s.text(), s.text(), 1)); }},
      {55, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.Env4Set(s.text(), s.text(), 1)); }},
      {56, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.Env4Get(s.text(), s.text(), 1, 1)); }},
      {57, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.UserEnvGet(s.text(), s.text())); }},
      {58, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.UserEnvSet(s.text(), s.text())); }},
      {59, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.UserEnvGetLarge(s.text(), s.text())); }},
      {60, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.UserEnvSetLarge(s.text(), s.text())); }},
      {61, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveEnvSetMini(1, s.text(), s.text(), 1)); }},
      {62, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveEnvGetMini(1, s.text(), s.text(), 1, 1)); }},
      {63, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveEnvGet(1, s.text(), s.text(), 1, 1)); }},
      {64, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveEnvSet(1, s.text(), s.text(), 1)); }},
      {65, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.TtyCan()); }},
      {66, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.TtySetup(true, nullptr, 1)); }},
      {67, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.TtySend(s.bytes(), 1, 1)); }},
      {68, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.TtyRecv(s.bytes(), 1)); }},
      {69, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.NetCan()); }},
      {70, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.NetSetup(true, nullptr, 1)); }},
      {71, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.NetSetLink(1, 1, 1)); }},
      {72, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.NetGetLink(s.bytes())); }},
      {73, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.NetSetMac(s.rec<6>(), 1)); }},
      {74, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.NetGetMac(s.rec<6>(), 1)); }},
      {75, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.NetSend(s.bytes(), 1)); }},
      {76, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.NetRecv(s.bytes(), 1)); }},
      {77, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MtdUpgradeStart()); }},
      {78, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MtdUpgradeEnd()); }},
      {79, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdGetInfo(s.rec<3548>())); }},
      {80, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdGetInfoExt(s.rec<3548>())); }},
      {81, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MtdSetLock(1, 1)); }},
      {82, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdWrite(1, 1, s.bytes(), true)); }},
      {83, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdRead(1, 1, s.bytes(), true)); }},
      {84, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MtdErase(1, 1, 1)); }},
      {85, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MtdFlush(1, 1)); }},
      {86, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdCheck(1, 1, 1, 1, s.u32())); }},
      {87, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdDevCheckDone(1, s.u32())); }},
      {88, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdSetRomInfo(s.bytes())); }},
      {89, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdSetRomUID(s.bytes())); }},
      {90, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdOffsetQuery(s.bytes(), s.u32(), s.u32())); }},
      {91, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MtdSetFwupStart()); }},
      {92, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MtdSetFwupEnd()); }},
      {93, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdCertificateWrite(1, s.bytes())); }},
      {94, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdCertificateRead(1, s.bytes())); }},
      {95, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdGetUpgradeOffsetInfo(s.bytes())); }},
      {96, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MtdSendRomMd5Info(s.bytes())); }},
      {97, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MtdBatteryCalibrate(1)); }},
      {98, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtCmd(s.text())); }},
      {99, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtCtrl(1, 1)); }},
      {100, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtCtrl(1, s.rec<6>(), 1)); }},
      {101, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtSetExtInfo(s.rec<43>())); }},
      {102, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGet(s.rec<6>(), s.rec<44>())); }},
      {103, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGet(1, s.rec<353>())); }},
      {104, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGetExtInfo(s.rec<6>(), s.rec<43>())); }},
      {105, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGetHidDfuSupport(s.flag())); }},
      {106, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtSetSetting(1, 1)); }},
      {107, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGetSetting(1, s.flag())); }},
      {108, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGetfeatures(s.rec<8>())); }},
      {109, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtIsSupportDataPassThough(s.flag())); }},
      {110, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BTPassthough(1, s.bytes())); }},
      {111, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetPTEventHandle(nullptr)); }},
      {112, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetBattery(s.rec<14>())); }},
      {113, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetBattery(s.u32(), s.u32())); }},
      {114, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetHeadSetBattery(s.rec<14>())); }},
      {115, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetHeadSetBattery(s.u32(), s.u32())); }},
      {116, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetHeadSetBatteryExt(s.bytes())); }},
      {117, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetBatteryCalibration(1)); }},
      {118, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.Audio(1, 1)); }},
      {119, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.AudioMode(1, 1)); }},
      {120, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraSetParam(s.bytes(), 1)); }},
      {121, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraGetParam(s.bytes(), 1)); }},
      {122, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraSnapshot(1, s.rec<92>(), 1, true)); }},
      {123, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetSingleCameraOutputStream(1, 1)); }},
      {124, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetCameraListByFunctionType(1, s.rec<132>())); }},
      {125, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.Paire(1)); }},
      {126, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.Gettouchkey(1, s.bytes())); }},
      {127, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.Setmode(1)); }},
      {128, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.AudioDumpStart(nullptr)); }},
      {129, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.AudioDumpStop(nullptr)); }},
      {130, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetResource(1, s.rec<1420>())); }},
      {131, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MicSwitch(1)); }},
      {132, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetDeviceLedColor(1)); }},
      {133, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetDeviceLedEnable(true)); }},
      {134, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetDeviceLedBlink(s.rec<33>())); }},
      {135, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.EnterFactoryMode(1)); }},
      {136, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetEarMode(s.u32())); }},
      {137, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.Poweroff()); }},
      {138, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetWearDetectData(s.u32(), s.u32(), s.bytes())); }},
      {139, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetSlaveLedColor(1, 1)); }},
      {140, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetSlaveLedEnable(1, true)); }},
      {141, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetSlaveLedBlink(1, s.rec<33>())); }},
      {142, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetAuxTravixSwitch(1)); }},
      {143, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetAuxTravixSwitch(s.u32())); }},
      {144, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetBackBrightnessLevel(1)); }},
      {145, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetBackBrightnessLevel(s.u32())); }},
      {146, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtSetPower(1, true)); }},
      {147, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtSetName(1, s.rec<80>())); }},
      {148, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGetProperty(1, s.rec<126>())); }},
      {149, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGetPairedDeviceSum(1, s.i32())); }},
      {150, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGetPairedDevices(1, s.bytes())); }},
      {151, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtScanDevice(1, true)); }},
      {152, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtDevIsPaired(BtDeviceRef{})); }},
      {153, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtDevPair(BtDeviceRef{})); }},
      {154, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtDevUnpair(BtDeviceRef{})); }},
      {155, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtDevDelete(BtDeviceRef{})); }},
      {156, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtDevIsConnected(BtDeviceRef{})); }},
      {157, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtDevGetAddr(1, s.rec<56>())); }},
      {158, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtDevSetAlias(1, s.rec<88>())); }},
      {159, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtDevGetProperty(BtDeviceRef{}, s.rec<336>())); }},
      {160, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtDevIsQuorvaneDevice(BtDeviceRef{})); }},
      {161, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtRegisterStart(1, s.rec<56>())); }},
      {162, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtRegisterStart2(1, s.rec<162>())); }},
      {163, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BtRegisterStop(BtDeviceRef{})); }},
      {164, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGenGetServiceSum(BtDeviceRef{}, s.i32())); }},
      {165, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGenGetServices(BtDeviceRef{}, s.bytes())); }},
      {166, [](Rc8If& o, Sentinels& s) {
         // The record and the byte buffer have separate storage, so C++ leaving the order of the
         // two argument calls open makes no difference. Both are registered before the operation
         // itself starts, because arguments are evaluated before the call.
         return static_cast<int>(o.BtGenGetPropertyHandles(1, s.rec<18>(), s.bytes()));
       }},
      {167, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGenGetProperty(1, s.rec<20>(), s.rec<432>())); }},
      {168, [](Rc8If& o, Sentinels& s) {
         // Two ranges are watched for this call, 20 and 4096 bytes long, and a write to either one
         // makes untouched() give false.
         return static_cast<int>(o.BtGenGetPropertyEnumItem(1, s.rec<20>(), s.bytes()));
       }},
      {169, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGenIsValidValue(1, s.rec<305>())); }},
      {170, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGenSetProperty(1, s.rec<305>())); }},
      {171, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGenSetPropertyNotify(1, s.rec<29>())); }},
      {172, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGetAllowMatchMax(1, s.u32())); }},
      {173, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtGetAdapterStatus(1, s.i32())); }},
      {174, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetBtTxOnSwitch(true)); }},
      {175, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SoftphoneAddIn(s.u16(), 1, s.rec<160>())); }},
      {176, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.HeartBeat(1, true)); }},
      {177, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CallAllocCid(1, 1, s.rec<4>())); }},
      {178, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetHidModeSupportList(s.rec<34>())); }},
      {179, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CallSyncState(s.rec<54>())); }},
      {180, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CallGetState(s.rec<54>())); }},
      {181, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetSoftphoneSetting(1, s.rec<108>())); }},
      {182, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.RccSetEnable(true, 1)); }},
      {183, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.UpdateSophoneInfo(s.rec<86>())); }},
      {184, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetMicVideoBind(1, s.rec<64>(), 1)); }},
      {185, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetMicVideoBind(1, s.rec<64>(), s.flag())); }},
      {186, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetVideoPresetByBindedMic(1)); }},
      {187, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetVideoDefaultConfig(1, 1)); }},
      {188, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetVoiceProcessState(1)); }},
      {189, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetVoiceProcessState(s.flag())); }},
      {190, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetRoiSegmentInfos(s.rec<256>())); }},
      {191, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetRoiSegmentInfos(s.rec<256>())); }},
      {192, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetRoiSegmentInfosExt(1, s.rec<256>())); }},
      {193, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetRoiSegmentInfosExt(1, s.rec<256>())); }},
      {194, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetRoiMptzPosInfo(s.rec<16>())); }},
      {195, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetRoiMptzPosInfoExt(1, s.rec<16>())); }},
      {196, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetExtendAudioInput(1)); }},
      {197, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetExtendAudioInput(s.i32())); }},
      {198, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetHDMIOutPut(1)); }},
      {199, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetHDMIOutPut(s.flag())); }},
      {200, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetBaseConnectState(s.rec<201>())); }},
      {201, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SaveCameraPTZInfo(1, 1, s.rec<64>())); }},
      {202, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetAttachDevVersion(s.rec<1344>())); }},
      {203, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetAttachDevEnv(s.text(), s.text(), 1, 1)); }},
      {204, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetAttachDevEnv(s.text(), s.text(), 1, 1)); }},
      {205, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.NotifyUVCFormat(1, 1)); }},
      {206, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CheckTalkStatus(s.u32())); }},
      {207, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetVisionParam(s.rec<84>())); }},
      {208, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetVisionParam(s.rec<84>())); }},
      {209, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetCustomColortemp(s.rec<6>())); }},
      {210, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetCustomColortemp(s.rec<6>())); }},
      {211, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetAudioGain(s.rec<32>(), 1)); }},
      {212, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetAudioGain(std::array<std::int32_t, 8>{}, 1)); }},
      {213, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SyncColorTemperature()); }},
      {214, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.ReadColorTemperature(s.rec<64>())); }},
      {215, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetProductId(s.rec<64>())); }},
      {216, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetAtsMac(s.rec<64>())); }},
      {217, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetAtsMac(s.rec<64>())); }},
      {218, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.GetLogDumpSize(1)); }},
      {219, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.GetLogDumpExit(1)); }},
      {220, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.FlashlogRead(s.bytes())); }},
      {221, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDeviceType(s.rec<76>())); }},
      {222, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDeviceFwId(s.u32())); }},
      {223, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDeviceEndpoint(1, s.rec<44>())); }},
      {224, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.PassThough(s.bytes(), 1)); }},
      {225, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BeforePassThough()); }},
      {226, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.AfterPassThough()); }},
      {227, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.PassThoughRecv(s.bytes(), s.u32(), 1)); }},
      {228, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.PassthoughReq(s.rec<112>())); }},
      {229, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetResetResult(1, s.u32())); }},
      {230, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BulkWrite(s.bytes())); }},
      {231, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BulkRead(s.bytes())); }},
      {232, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.BulkCrcCheck(1)); }},
      {233, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BulkRecvUpdateEvent(s.rec<1548>(), 1)); }},
      {234, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.DisplayCtrl(1, 1, 1)); }},
      {235, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.DisplayGetBacklightStatus(1, s.u32())); }},
      {236, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.DisplayGetBacklightLevel(1, s.u32())); }},
      {237, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.DisplayGetMotionSensorAD(1, s.u32())); }},
      {238, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.DisplayGetStatus(1, s.u32())); }},
      {239, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.RccSetCurrHidMode(1)); }},
      {240, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.RccGetCurrHidMode(s.u32())); }},
      {241, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.RccExtendTel(s.rec<4>())); }},
      {243, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetFeatures(s.features())); }},
      {245, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetBusyLight(1)); }},
      {246, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetBusyLight(s.u32())); }},
      {247, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetTerminal(1, 1)); }},
      {248, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetTerminal(s.u32(), 1)); }},
      {250, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDeviceUpgradeInProcessing(s.flag())); }},
      {251, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.RemoteMmiGetList(s.rec<164>())); }},
      {252, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.RemoteMmiIsInFocus(1, s.u32())); }},
      {253, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.RemoteMmiGetFocus(1, 1, 1)); }},
      {254, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.RemoteMmiReleaseFocus(1, 1)); }},
      {255, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.RemoteMmiSetAction(1, 1, 1, 1)); }},
      {256, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.RingtoneUpload(s.text())); }},
      {257, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.RingtonePlay(1)); }},
      {258, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.ContactGetInfoList(s.rec<38404>())); }},
      {259, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.ContactSetInfoList(s.rec<38404>())); }},
      {260, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.ContactSetCurrent(s.rec<300>(), 1)); }},
      {261, [](Rc8If& o, Sentinels&) {
         // The round brackets make a vector of one record; the 1 is a count here. Header and
         // vector are temporaries that live until the call has finished and then go away, so they
         // are not part of the untouched check. Only the failure value and the notice are looked
         // at for this slot.
         return static_cast<int>(o.ContactSyncSetData(1, ContactSyncHeader{}, std::vector<Record<640>>(1), 1));
       }},
      {262, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.ContactRefreshFinish(1)); }},
      {263, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetCountryVersion(s.u32())); }},
      {264, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetVirtualKey(1, 1)); }},
      {265, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetMuteMode(1)); }},
      {266, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetMuteMode(s.i32())); }},
      {267, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetMicMute(1, 1)); }},
      {268, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetMicMute(1, s.i32())); }},
      {269, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetMicList(s.rec<132>(), 1)); }},
      {270, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.AudioSetAEC(1)); }},
      {271, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.AudioGetAEC(s.i32())); }},
      {272, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.AudioSetEQ(1)); }},
      {273, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.AudioGetEQ(s.i32())); }},
      {274, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.AudioSetNoiseShield(1)); }},
      {275, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.AudioGetNoiseShield(s.i32())); }},
      {276, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.AudioSetMicGain(1)); }},
      {277, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.AudioGetMicGain(s.i32())); }},
      {278, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveAudioDumpStart()); }},
      {279, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveAudioDumpStop()); }},
      {280, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.GetAudioDump(1)); }},
      {281, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.GetAudioDumpDone(1)); }},
      {282, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WearDetectCompensation()); }},
      {283, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WearDetectAfterCompasationData(s.bytes())); }},
      {284, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.MicGainSet(1, 1, 1, 1)); }},
      {285, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MicGainGet(1, 1, s.i32())); }},
      {286, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MicCalibReqSet(s.bytes())); }},
      {287, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MicCalibRspGet(s.bytes())); }},
      {288, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiOn()); }},
      {289, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiOff()); }},
      {290, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiIsOn(s.i32())); }},
      {291, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiStartScan()); }},
      {292, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiStopScan()); }},
      {293, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiConnect(1, s.rec<1508>())); }},
      {294, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiDisconnect(1)); }},
      {295, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiAPOn()); }},
      {296, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiAPOff()); }},
      {297, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiAPIsOn(s.i32())); }},
      {298, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetApID(s.text(), 1, s.u8())); }},
      {299, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetApInfoList(s.rec<1984>(), 1)); }},
      {300, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetApInfo(1, s.rec<62>())); }},
      {301, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetApUserInfo(1, s.rec<512>())); }},
      {302, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiForgetAp(1)); }},
      {303, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetIp(s.rec<62>())); }},
      {304, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetSavedInfo(s.rec<3385>())); }},
      {305, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiDeleteCfg(s.rec<33>())); }},
      {306, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiNetStatus(s.flag())); }},
      {307, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiApConnect(s.rec<677>())); }},
      {308, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiApChanged()); }},
      {309, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetSsid(s.rec<33>())); }},
      {310, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiSetSsid(s.rec<33>())); }},
      {311, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetPwd(s.rec<65>())); }},
      {312, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiSetPwd(s.rec<65>())); }},
      {313, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetChannel(s.i32())); }},
      {314, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiSetChannel(1)); }},
      {315, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetChannellist(s.rec<512>())); }},
      {316, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiIsSupportApBandWidth(s.i32())); }},
      {317, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetApBandWidthList(s.rec<512>())); }},
      {318, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.WifiSetCurrentApBandWidth(1)); }},
      {319, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetCurrentApBandWidth(s.i32())); }},
      {320, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiGetAdapterMac(s.rec<7>())); }},
      {321, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDect(s.rec<429>())); }},
      {322, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveGetInfo()); }},
      {323, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveGetBatery()); }},
      {324, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveScan(1)); }},
      {325, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveGetScanStatus(s.u32())); }},
      {326, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveGetDectDongleStatus(s.u32())); }},
      {327, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveUnRegister(1)); }},
      {328, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveSearch(1, 1)); }},
      {329, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveUpgrade(s.rec<580>())); }},
      {330, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveRequireUpgradeStatus(s.u32())); }},
      {331, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveCameraFollowingShotSetVideoID(1, 1)); }},
      {332, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraFollowingShotGetVideoID(1, s.u32())); }},
      {333, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraFollowingShotSetRoi(1, s.rec<16>())); }},
      {334, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraFollowingShotGetRoi(1, s.rec<16>())); }},
      {335, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CertInstall(s.text(), 1, s.i32())); }},
      {336, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CertInstall(s.wide(), 1, s.i32())); }},
      {337, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CertGetInfoList(s.rec<4272>())); }},
      {338, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.CertDelete(1)); }},
      {339, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDevIp(s.rec<64>())); }},
      {340, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MicSetPairTaskParam(s.rec<516>())); }},
      {341, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.MicSetPairTaskConfigData(s.rec<1028>())); }},
      {342, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.CameraFollowingShotSetVideoId(1)); }},
      {343, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraFollowingShotGetVideoId(s.u32())); }},
      {344, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraFollowingShotSetRoi(s.rec<16>())); }},
      {345, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraFollowingShotGetRoi(s.rec<16>())); }},
      {346, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraSetDetailedPIPParam(s.rec<53>())); }},
      {347, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraSetRatablePIPParam(s.rec<45>())); }},
      {348, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraGetDetailedPIPParam(s.rec<53>())); }},
      {349, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraGetRatablePIPParam(s.rec<45>())); }},
      {350, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.CameraSetFps(1)); }},
      {351, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraGetFps(s.i32())); }},
      {352, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.CameraSetPrivacyCoverStatus(1)); }},
      {353, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.CameraGetPrivacyCoverStatus()); }},
      {354, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.CameraSetOff(1, 1)); }},
      {355, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraSetupOsd(s.rec<172>())); }},
      {356, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveCameraSetFps(1, 1)); }},
      {357, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraGetFps(1, s.i32())); }},
      {358, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveCameraSetOff(1, 1, 1)); }},
      {359, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraSetupOsd(1, s.rec<172>())); }},
      {360, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraSetLayout(s.rec<328>())); }},
      {361, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.CameraGetLayout(s.rec<328>())); }},
      {362, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveGetFeature(1, s.features())); }},
      {363, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraSetParam(1, s.bytes(), 1)); }},
      {364, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraGetParam(1, s.bytes(), 1)); }},
      {365, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveReset(1, 1)); }},
      {366, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveSetEnv(1, s.text(), s.text(), 1)); }},
      {367, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveGetEnv(1, s.text(), s.text(), 1, 1)); }},
      {368, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveGetSettings(1, s.features(), s.u32())); }},
      {369, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveGetRomCacheInfo(1, s.rec<544>())); }},
      {370, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraSetDetailedPIPParam(1, s.rec<53>())); }},
      {371, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraSetRatablePIPParam(1, s.rec<45>())); }},
      {372, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraGetDetailedPIPParam(1, s.rec<53>())); }},
      {373, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SlaveCameraGetRatablePIPParam(1, s.rec<45>())); }},
      {374, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveCameraSetPrivacyCoverStatus(1, 1)); }},
      {375, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SlaveCameraGetPrivacyCoverStatus(1)); }},
      {376, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetPIPPanoramicParam(s.rec<4>())); }},
      {377, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetPIPPanoramicParam(s.rec<4>())); }},
      {378, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetFadingInOutParam(s.rec<4>())); }},
      {379, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetFadingInOutParam(s.rec<4>())); }},
      {380, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDoubleCascadeMode(s.i32())); }},
      {381, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetDoubleCascadeMode(1)); }},
      {382, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetMultiMachMRDeploy(s.rec<480>())); }},
      {383, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetMultiMachMRDeploy(s.rec<480>())); }},
      {384, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetPIPPanoramicParamExt(1, s.rec<4>())); }},
      {385, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetPIPPanoramicParamExt(1, s.rec<4>())); }},
      {386, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetFadingInOutParamExt(1, s.rec<4>())); }},
      {387, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetFadingInOutParamExt(1, s.rec<4>())); }},
      {388, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetUpgradeReady(s.flag())); }},
      {389, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetUpgradeBatteryLow(s.flag())); }},
      {390, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WifiAuthTest(s.rec<256>())); }},
      {391, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.BtAuthTest(s.rec<256>())); }},
      {392, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.ResetParam(1, 1)); }},
      {393, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetParamResetable(1, 1, s.flag())); }},
      {394, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetPeqParam(s.u32(), s.i32(), s.i32(), s.i32())); }},
      {395, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetCameraAndMicLinkage(1)); }},
      {396, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetCameraAndMicLinkage(s.u32())); }},
      {397, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetDeviceSleepSwitch(1)); }},
      {398, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDeviceSleepSwitch(s.u32())); }},
      {399, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.ReadFeatureReport(s.bytes())); }},
      {400, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.WriteFeatureReport(s.bytes())); }},
      {401, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.GetReportLen()); }},
      {402, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.GetNewDbg()); }},
      {403, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SendTty(s.bytes(), s.bytes())); }},
      {404, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetAudioInput(1)); }},
      {405, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetTouchControl(1)); }},
      {406, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDevGenericValue(32, s.rec<258>().data())); }},
      {407, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetDevGenericValue(1, s.rec<258>())); }},
      {408, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetDevGenericValueExt(1, 1, s.rec<258>())); }},
      {409, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SetDevGenericValueExt(1, 1, s.rec<258>())); }},
      {410, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetTlsCsr(s.rec<4116>(), 1)); }},
      {411, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SendTlsCsr(1, s.rec<4116>())); }},
      {412, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetTlsCertificate(1, s.rec<4116>())); }},
      {413, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SendTlsCertificate(s.rec<4116>())); }},
      {414, [](Rc8If& o, Sentinels& s) {
         // Both arguments ask for the same size and so refer to one and the same static record.
         // The second request fills it once more with the same pattern and registers it a second
         // time, which leaves the check as strict as with a single request.
         return static_cast<int>(o.VerifyTlsInfoData(s.rec<6168>(), s.rec<6168>(), 1));
       }},
      {415, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.DeviceLedCtrl(1, 1)); }},
      {416, [](Rc8If& o, Sentinels& s) {
         // Here the braces matter: {1} is a list holding the one sensor id 1, while (1) would be
         // one element with the value 0. The sensor list next to it is the out-argument and has to
         // keep its single entry.
         return static_cast<int>(o.GetDeviceSensorValue(std::vector<std::uint32_t>{1}, s.sensors()));
       }},
      {417, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetPassthroughControl(1)); }},
      {418, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetPassthroughControl(1, s.u32())); }},
      {419, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetDisplayBurnInTest(1)); }},
      {420, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.GetBtStatus(1, s.u32())); }},
      {421, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.IsSupportAEC()); }},
      {422, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.SetupTestProcess()); }},
      {423, [](Rc8If& o, Sentinels&) { return static_cast<int>(o.GetLastError()); }},
      {424, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.SendTestCmd(s.text(), s.bytes(), 1)); }},
      {425, [](Rc8If& o, Sentinels& s) { return static_cast<int>(o.TestFilePull(1, s.text(), "/tmp/none", nullptr)); }},
  };
  // The reference stays valid for the rest of the run because the list is static. The two tests
  // that use it therefore walk the same rows, so the one that checks the list for gaps speaks for
  // the one that makes the calls.
  return calls;
}

// Guards the hand-written list of calls. Without it, a slot missing from the list would simply not
// be exercised and the test that runs the calls would still pass.
TEST(Rc8IfDefaults, EverySlotWithADefaultIsCalledOnce) {
  std::set<int> expected;
  for (const Rc8IfSlot& s : rc8IfSlots()) {
    // Pure slots have no default to call, and slot 2 takes over a shared handle that a shared,
    // repeatable row would not show being released, so it is tested by itself at the end. With
    // slots 0 to 425, seven of them pure and slot 2 left out, 418 numbers remain.
    if (s.result != Rc8IfResult::kPure && s.slot != 2) expected.insert(s.slot);
  }
  // A multiset keeps repeated numbers, which the size check below depends on. A plain set would
  // swallow a row that had been copied and not renumbered.
  std::multiset<int> called;
  for (const Call& c : defaultCalls()) called.insert(c.slot);
  // Turning the multiset into a set drops repeats, so this line answers one question only: are the
  // right slots there? If a row for 36 were also used where 35 belongs, 35 would be missing and
  // the comparison would fail. A row for a pure slot would fail it as well.
  EXPECT_EQ(std::set<int>(called.begin(), called.end()), expected);
  // Catches the case the line above lets through: all slots present, but one of them twice. The
  // set would then still have 418 numbers while the multiset had 419. Both checks together mean
  // exactly one row per slot.
  EXPECT_EQ(called.size(), expected.size());
}

// Runs each row against a Bare and checks three things for it: the failure value, exactly one
// notice with the right name, and arguments left as they were. The loop clears the trace and the
// watched ranges first, then calls, then checks, so that each verdict belongs to one slot only.
TEST(Rc8IfDefaults, EachOperationWritesOneNoticeFailsAndLeavesItsArguments) {
  usbcom_testing::TraceCapture trace;
  // One object serves all rows. It has no members of its own and nothing is opened, so a default
  // that passes here has managed without a device, and the order of the rows carries no state from
  // one call to the next through Bare.
  Bare bare;
  Sentinels sentinels;
  for (const Call& c : defaultCalls()) {
    // Direct indexing relies on position and slot number being equal, which the first test checks.
    // If that test fails, the names and values reported from here are not to be relied on.
    const Rc8IfSlot& s = rc8IfSlots()[static_cast<std::size_t>(c.slot)];
    trace.clear();
    // Has to come before the call, because the row registers its buffers while its arguments are
    // evaluated. Resetting after the call and before the check would empty the list and let every
    // buffer pass.
    sentinels.reset();
    // Arguments are prepared, the operation runs and its result becomes an int within this one
    // statement. After it the trace holds what the default wrote and the sentinels hold what it
    // left of the arguments.
    const int result = c.run(bare, sentinels);
    // Boolean slots fail with false (0); only the count and code slots have other failure values.
    EXPECT_EQ(result, s.result == Rc8IfResult::kInt ? expectedFailure(c.slot) : 0) << s.name << " slot " << c.slot;
    const auto lines = trace.lines();
    // More than one line would mean that a default ran another one on its way, for example by
    // forwarding to a sibling overload. Zero lines would mean the call never reached a default.
    // The assertion also protects the read of lines[0] that follows.
    ASSERT_EQ(lines.size(), 1u) << s.name << " slot " << c.slot;
    // Comparing the name as well as the count catches a row whose number belongs to one operation
    // while its lambda calls another with the same failure value. Two overloads with the same name
    // still look alike here.
    EXPECT_EQ(lines[0], std::string("[NS_USBCOM::Rc8If::") + s.name + "()]:notice, default impl interface")
        << "slot " << c.slot;
    // Covers the reference arguments of the row and also the plain members it did not use.
    // Temporaries built inside a row, such as a BtDeviceRef, are gone by now and are not included.
    EXPECT_TRUE(sentinels.untouched()) << s.name << " slot " << c.slot;
  }
}

// Covers slot 2, the Open overload that takes ownership of a device description. Failing is not
// enough for it: the handle it was given must also be let go, or each refused open would keep one
// HidInfo alive.
TEST(Rc8IfDefaults, OpenBySharedHandleReleasesIt) {
  usbcom_testing::TraceCapture trace;
  Bare bare;
  auto info = std::make_shared<HidInfo>();
  // A weak pointer watches the object without counting as an owner. A second shared pointer in its
  // place would itself keep the object alive and make the release impossible to see.
  std::weak_ptr<HidInfo> watch = info;
  // info is the only owner, and std::move hands that ownership over. Passing a copy instead would
  // leave info holding the object until the end of the test, and the next check would fail however
  // the default behaved.
  EXPECT_FALSE(bare.Open(std::move(info)));
  // expired() is true once no shared owner is left. By this statement the call and its temporaries
  // are finished, so a true result means that nothing, including the still living Bare, kept the
  // handle.
  EXPECT_TRUE(watch.expired());
  // The notice names only Open(), the same operation name that the rows for slots 0 and 1 call, so
  // the line does not say which overload ran; the shared pointer argument settles that here. A
  // count of one also rules out that this overload passed the call on to another one.
  EXPECT_EQ(trace.count("[NS_USBCOM::Rc8If::Open()]:notice, default impl interface"), 1);
}

}  // namespace
