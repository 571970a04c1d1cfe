// The request of every table-driven Linux device operation as the simulated device receives it
// (uid, msg, param, value, extra, payload length), one reply that must make it succeed and one that
// must make it fail, and the session check where the reply must carry the request's session. The
// rows are written from the device's message tables, not from the library's table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/link_timing.h"
#include "usbcom/sim_fixture.h"

namespace {

using namespace NS_USBCOM;
using usbcom_testing::Rc8Sim;
using D = Rc8IfLinux;

// One scripted answer of the simulated device, turned into a command by answer(). The defaults
// describe an empty reply with status 0 and extra 0, so a row states just the parts that matter to
// it.
struct Reply {
  // Goes out as the reply's value field. Depending on the operation it is a pass or fail code, a
  // result such as a handle, a count or a frame rate, or a number that must match the request;
  // some operations accept a negative one.
  std::int64_t status = 0;
  int payload = 0;  // bytes of pattern
  // The second number of the reply header. Some operations take their outcome from here and not
  // from the status: FileWrite succeeds with extra 10 for ten bytes and fails with extra 0
  // although the status is 0 both times.
  std::uint32_t extra = 0;
  // Takes precedence over payload: when this is not empty, answer() sends these bytes and ignores
  // the count above. It holds two hex digits for each byte.
  std::string hex;  // the payload itself, when given
};

// One row of a table: how to make the call, the request header it must produce, and the replies
// that decide its outcome. Rows are written as positional aggregates, so the field order here is
// the column order of the tables below, and a new field belongs at the end with a default. Moving
// value and extra, which have the same type, would still compile and silently change what the rows
// mean.
struct Golden {
  const char* name;
  // Reduces the operation to success or failure. run() may invoke it up to three times, for the
  // good reply, the bad reply and the wrong session, so each lambda builds its own buffers and
  // carries nothing over from one call to the next. Values the operation writes into its output
  // arguments are not compared, unless the lambda itself compares a returned number.
  std::function<bool(D&)> call;
  // uid and msg have two uses: answer() registers the scripted reply under them, and run()
  // compares them with the request that was logged. A wrong msg in a row therefore shows up as a
  // missing request rather than as a mismatch.
  int uid, msg, param;
  std::uint32_t value, extra;
  // Just the length is compared, not the bytes. Two operations that differ only inside the payload
  // have the same expected columns.
  int size;                   // request payload bytes
  std::optional<Reply> ok;    // none: no reply is awaited
  std::optional<Reply> bad;   // a reply that must fail it
  // Asks for a third call whose reply belongs to another session. Such a row must have an ok
  // reply, because run() dereferences it there without testing it.
  bool session = false;
  bool locked = true;         // the exchange status follows the outcome
};

constexpr std::uint32_t A = 0x11, B = 0x22, C = 0x33;  // the arguments, told apart on the wire
// All 32 bits set, the unsigned form of -1. It is expected where an operation fills a header field
// that it has no argument for, as in GetDevGenericValue, whose Ext form puts its second argument
// in the same place.
constexpr std::uint32_t M1 = 0xFFFFFFFFu;

// A reply with status 0. Its extra is 1 by default while st() leaves extra at 0, so a row that
// depends on extra should state it, as NetGetLink does with ok0(8, 1) against a bad reply whose
// extra is 0.
Reply ok0(int payload = 0, std::uint32_t extra = 1) { return Reply{0, payload, extra, ""}; }
// A reply chosen by its status, with extra 0. It is not limited to failures: st(-1) in the ok
// column records that the operation disregards the status, and st(0, 1) in the bad column is a
// good status spoilt by one unexpected payload byte.
Reply st(std::int64_t status, int payload = 0) { return Reply{status, payload, 0, ""}; }
// A named environment reply: the name field, then the value field, `size` bytes in all.
Reply named(const std::string& name, int nameField, int size, std::int64_t status = 0) {
  // Two zero digits are added for each unused byte of the name field. named("n", 32, 164) gives 1
  // name byte and 31 zero bytes, hence 62 zero digits. The name must not be longer than nameField,
  // since the subtraction is unsigned and would wrap to a huge length.
  std::string hex =
      usbcom_testing::hexOfBytes(name) + std::string((static_cast<std::size_t>(nameField) - name.size()) * 2, '0');
  // The value is the single letter v, and the rest of the reply is zero. With size 164 and
  // nameField 32 the value field has 132 bytes: v and 131 zero bytes, so the whole string has 328
  // digits. size must exceed nameField by at least 1, or this length wraps as well.
  hex += usbcom_testing::hexOfBytes("v") + std::string((static_cast<std::size_t>(size - nameField) - 1) * 2, '0');
  return Reply{status, 0, 0, hex};
}
// A reply with its payload spelt out, for rows where the pattern would not do. The string needs an
// even number of digits: 12 digits are a payload of 6 bytes.
Reply bytes(const std::string& hex, std::int64_t status = 0) { return Reply{status, 0, 0, hex}; }

// Builds a request record of exactly N bytes. The size is part of the type, so rec<52>() in a call
// and 52 in the size column have to agree. The non-zero filler makes the record differ from one
// that was left blank.
template <std::size_t N>
Record<N> rec() {
  Record<N> r{};
  r.fill(0x5A);
  return r;
}

// The device reference shared by the Bluetooth rows. Its two parts travel separately: the adapter
// is expected in the value column as A, and the eight address bytes make up the payload size of 8.
BtDeviceRef dev() {
  BtDeviceRef d;
  d.adapter = A;
  d.address = {1, 2, 3, 4, 5, 6, 7, 8};
  return d;
}

// The fixture that plays the tables against one open device. GoogleTest builds a new fixture for
// each test, but the rows inside one test share the device and the simulation, so run() clears the
// request log between them. SetUp() opens the device, answer() scripts a reply, requestOf()
// fetches what was sent, and run() ties these together.
class Golden_ : public Rc8Sim {
 protected:
  // The simulated device has to be plugged in before it can be opened. Opening may already leave
  // requests in the log, which is one reason why run() empties the log before its first row.
  void SetUp() override {
    plug();
    device = openDevice();
  }

  // Scripts the reply for the next request with this uid and msg. It has to be called before the
  // operation, because an operation that waits for a reply does so inside the call, when the test
  // thread can no longer script one.
  void answer(int uid, int msg, const Reply& r) {
    Json::Value f(Json::objectValue);
    f["uid"] = uid;
    f["msg"] = msg;
    f["value"] = static_cast<Json::Int64>(r.status);
    f["extra"] = r.extra;
    // An empty hex string selects the pattern, so payload 0 with no hex gives a reply without
    // payload. named() and bytes() leave payload at 0 because it is not read once hex is set.
    if (r.hex.empty()) f["payload_size"] = r.payload;
    else f["payload"] = r.hex;
    // One use per reply keeps the good answer of a row from serving the later call that is meant
    // to fail, and keeps one row's answer from serving the next row with the same message number,
    // as with the many rows on message 560.
    f["times"] = 1;
    command("rc8_answer", f);
  }

  // The device's log holds every request the call sent by the time it returns, but one that waits
  // for no reply may still be on its way.
  Json::Value requestOf(int msg) {
    // Collects entries over several polls. Each takeLog() hands over what has arrived and removes
    // it, so entries from an earlier poll would be lost if they were not appended here.
    Json::Value log(Json::arrayValue);
    // The result of the wait is not looked at. If the request does not arrive in time, the search
    // below finds nothing and the null value tells the caller.
    testing_support::eventually([&] {
      for (const Json::Value& e : takeLog()) log.append(e);
      return countMsg(log, msg) > 0;
    });
    // Returns the earliest match. The log can also hold entries that have no msg, so membership is
    // tested before the number is read.
    for (const Json::Value& e : log) {
      if (e.isMember("msg") && e["msg"].asInt() == msg) return e;
    }
    // A null value means that no such request was logged. run() tests for it before reading any
    // field.
    return Json::Value();
  }

  // Plays each row in a fixed order: script the good reply, call, check the logged request, then
  // repeat the call with the bad reply and, if asked, with a reply of another session. A mismatch
  // in a column is reported and the row goes on, while a missing request ends the whole table.
  void run(const std::vector<Golden>& rows) {
    for (const Golden& g : rows) {
      // Adds the row's name to each failure reported in this pass of the loop; without it the
      // failures of different rows would all point at the same lines.
      SCOPED_TRACE(g.name);
      // Drops requests left from opening the device or from before this row. Rows often share a
      // message number, so an old entry would be found first: WifiOff could be compared with the
      // request of WifiOn, which has value 1 instead of 2.
      takeLog();
      // Without an ok reply nothing is scripted, and the call must still return true. That is how
      // rows such as Poweroff and Reset show that they do not depend on an answer.
      if (g.ok) answer(g.uid, g.msg, *g.ok);
      EXPECT_TRUE(g.call(*device));
      // Read before the call is repeated below, so that the request compared is the one sent for
      // the accepted reply.
      const Json::Value r = requestOf(g.msg);
      // This must be a fatal check. Fields read from a null value come back as 0, so a request
      // that was not sent would partly match rows whose columns are 0. The assertion returns from
      // run(), which also skips the remaining rows of this test.
      ASSERT_FALSE(r.isNull());
      EXPECT_EQ(r["uid"].asInt(), g.uid);
      EXPECT_EQ(r["param"].asInt(), g.param);
      // The log holds value as a signed number, so M1 arrives as -1 and is converted back to
      // 0xFFFFFFFF for the comparison. The extra column is read as unsigned and needs no
      // conversion.
      EXPECT_EQ(static_cast<std::uint32_t>(r["value"].asInt()), g.value);
      EXPECT_EQ(r["extra"].asUInt(), g.extra);
      EXPECT_EQ(r["size"].asInt(), g.size);
      // Checked only when a reply was scripted and the row says that the last error follows the
      // outcome. Rows with locked set to false leave the last error out of both the success and
      // the failure check.
      if (g.locked && g.ok) {
        EXPECT_EQ(device->GetLastError(), 0);
      }
      // The same arguments are sent again, and only the reply differs. A refusal is therefore due
      // to the reply, whether to its status, its length, its extra or its content.
      if (g.bad) {
        answer(g.uid, g.msg, *g.bad);
        EXPECT_FALSE(g.call(*device)) << "accepted a reply it must refuse";
        if (g.locked) {
          // In rows with locked set, a refused reply must leave error 2 behind, whatever status
          // the device sent: st(1), st(-5) or a payload of the wrong length all lead to the same
          // code.
          EXPECT_EQ(device->GetLastError(), 2);
        }
      }
      // Shows that the call does not take a reply that belongs to a different session, even if
      // everything else about it is acceptable.
      if (g.session) {
        Json::Value f(Json::objectValue);
        f["kind"] = "wrong_session";
        f["msg"] = g.msg;
        command("rc8_fault", f);
        // Uses the reply that was accepted above, so the session is the one thing left that can
        // make the call fail. The fault is set first, so that it is in place when this reply is
        // sent.
        answer(g.uid, g.msg, *g.ok);
        // The trace may already hold such lines from earlier rows, so the count is taken before
        // the call and only an increase is accepted as proof that this reply was dropped.
        const int dropped = trace.count("drop incorrect msg");
        auto droppedIt = [&] { return trace.count("drop incorrect msg") > dropped; };
        // Both parts are needed: the call must fail, and the trace must show a dropped message. A
        // failure alone could also come from a reply that did not arrive.
        EXPECT_FALSE(runOut([&] { return g.call(*device); }, droppedIt)) << "took a reply of another session";
      }
      // Removes the requests of the repeated calls. They have the same message number as the first
      // one and would otherwise be waiting in the log for the next row.
      takeLog();
    }
  }

  // Opened in SetUp() and used by run() through a reference. As a member of the derived class it
  // is destroyed before the Rc8Sim base, so the device is closed while the simulation still
  // exists.
  std::unique_ptr<Rc8IfLinux> device;
};

// These rows show the different grounds for refusal. Some operations go by the status, as ResetEx
// does with st(1). Others disregard it but insist on the length: EnterFactoryMode accepts status
// -5 without payload and refuses status 0 with 3 bytes. GetProductId needs its full 64 bytes and
// refuses 63.
TEST_F(Golden_, SystemTimeAndTests) {
  // Text is sized in three ways. Shell sends "ls" as 3 bytes, so a terminating zero is included,
  // while SendTestCmd sends "hello" as exactly 5. DeleteDevFile always fills a field of 128 bytes,
  // however short the path. HeartBeat shows that argument order and header order can differ: its
  // first argument 0x1234 goes to extra and the flag goes to value as 1.
  run({
      {"ResetEx", [](D& d) { std::uint32_t r; return d.ResetEx(A, r, 300); }, 2, 715, 0, A, 0, 0, ok0(), st(1)},
      {"SetHostType", [](D& d) { return d.SetHostType(A, rec<52>()); }, 1, 268, 0, A, 0, 52, {}, {}},
      {"SyncDevTime", [](D& d) { return d.SyncDevTime(); }, 2, 675, 0, 0, 0, 36, ok0(), st(0, 1)},
      {"SetDevTime", [](D& d) { return d.SetDevTime(124, 0, 1, 8, 30, 15); }, 2, 675, 0, 0, 0, 36, ok0(), st(-1)},
      {"Shell", [](D& d) { return d.Shell(300, "ls"); }, 2, 534, 0, 0, 0, 3, ok0(), st(0, 4)},
      {"CollectDevFile", [](D& d) { return d.CollectDevFile(A, B); }, 2, 676, 0, A, B, 0, ok0(), st(2)},
      {"DeleteDevFile", [](D& d) { return d.DeleteDevFile(A, "/tmp/x"); }, 2, 677, 0, A, 0, 128, ok0(), st(-1)},
      {"GetResource", [](D& d) { Record<1420> r; return d.GetResource(A, r); }, 2, 567, 0, 0, A, 0, ok0(1420),
       st(1, 10)},
      {"EnterFactoryMode", [](D& d) { return d.EnterFactoryMode(A); }, 1, 269, 0, A, 0, 0, st(-5), st(0, 3)},
      {"Poweroff", [](D& d) { return d.Poweroff(); }, 2, 662, 0, 0, 0, 0, {}, {}},
      {"HeartBeat", [](D& d) { return d.HeartBeat(0x1234, true); }, 2, 631, 0, 1, 0x1234, 0, ok0(), {}},
      {"GetProductId", [](D& d) { Record<64> r; return d.GetProductId(r); }, 2, 686, 0, 0, 0, 0, ok0(64), st(0, 63)},
      {"GetDeviceType", [](D& d) { Record<76> r; return d.GetDeviceType(r); }, 1, 271, 0, 0, 0, 0, st(-1, 76), {}},
      {"GetDeviceFwId", [](D& d) { std::uint32_t r; return d.GetDeviceFwId(r); }, 1, 272, 0, 0, 0, 0, st(7), {}},
      {"GetDeviceEndpoint", [](D& d) { Record<44> r; return d.GetDeviceEndpoint(A, r); }, 1, 273, 0, A, 0, 0,
       ok0(44), {}},
      {"GetResetResult", [](D& d) { std::uint32_t r; return d.GetResetResult(A, r); }, 1, 270, 0, A, 0, 0, st(-3),
       st(0, 1)},
      {"GetCountryVersion", [](D& d) { std::uint32_t r; return d.GetCountryVersion(r); }, 2, 557, 0, 0, 0, 0, ok0(),
       st(-1)},
      {"SetupTestProcess", [](D& d) { return d.SetupTestProcess(); }, 2, 718, 0, 0, 0, 0, ok0(), st(4)},
      {"SendTestCmd", [](D& d) { std::uint8_t b[32]; return d.SendTestCmd("hello", b, 300); }, 10, 2561, 0, 0, 0, 5,
       st(-1, 8), {}},
  });
}

// The size of a set request depends on the form of the operation and not on the text: 164 bytes
// for the mini form, 2048 for the normal one and 4608 for Env4Set, although name and value are one
// letter each. Setting by index is different and sends just the caller's 5 bytes.
TEST_F(Golden_, Environment) {
  // EnvSet picks its message by the length of the name: "n" goes out as 519, and a name of 32
  // characters as 566, because a 32 byte name field has no room left for a terminating zero. The
  // slave rows do not agree on the header order: SlaveEnvSetMini puts the slave A in value and B
  // in extra, while SlaveEnvSet and SlaveSetEnv do the reverse. For SetFeatures, 64 bytes are 512
  // bits, so 511 is the highest index that fits.
  run({
      {"EnvSetMini", [](D& d) { return d.EnvSetMini("n", "v", static_cast<int>(A)); }, 2, 638, 0, A, 0, 164, ok0(),
       st(1)},
      {"EnvSet by index", [](D& d) { const std::uint8_t x[5] = {}; return d.EnvSet(A, x, 0); }, 2, 519, 0, A, 0, 5,
       st(-1), {}},
      {"EnvSet short", [](D& d) { return d.EnvSet("n", "v", static_cast<int>(A)); }, 2, 519, 0, A, 0, 2048, st(-1),
       {}},
      {"EnvSet long", [](D& d) { return d.EnvSet(std::string(32, 'n'), "v", static_cast<int>(A)); }, 2, 566, 0, A, 0,
       2048, st(-1), {}},
      {"Env4Set", [](D& d) { return d.Env4Set("n", "v", static_cast<int>(A)); }, 2, 572, 0, A, 0, 4608, st(-1), {}},
      {"SlaveEnvSetMini", [](D& d) { return d.SlaveEnvSetMini(A, "n", "v", static_cast<int>(B)); }, 8, 2057, 0, A, B,
       164, ok0(), st(-1)},
      {"SlaveEnvSet", [](D& d) { return d.SlaveEnvSet(A, "n", "v", static_cast<int>(B)); }, 2, 714, 0, B, A, 2048,
       ok0(), st(-1)},
      {"SetFeatures", [](D& d) { return d.SetFeatures({0, 9, 511}); }, 2, 580, 0, 0, 0, 64, ok0(), st(1)},
      {"GetFeatures", [](D& d) { FeatureList f; return d.GetFeatures(f); }, 2, 542, 0, 0, 0, 0, ok0(64), st(2, 64)},
      {"GetSettings", [](D& d) { FeatureList f; std::uint32_t e; return d.GetSettings(f, e); }, 2, 552, 0, 0, 0, 0,
       ok0(32), st(0, 31)},
      {"SlaveSetEnv", [](D& d) { return d.SlaveSetEnv(A, "n", "v", static_cast<int>(B)); }, 8, 572, 0, B, A, 4608,
       st(-1), {}},
      {"SlaveGetSettings", [](D& d) { FeatureList f; std::uint32_t e; return d.SlaveGetSettings(A, f, e); }, 8, 552,
       0, 0, A, 0, ok0(32), st(1, 32)},
      {"GetDevGenericValue", [](D& d) { std::uint8_t r[258]; return d.GetDevGenericValue(A, r); }, 2, 699, 0, A, M1,
       0, ok0(258), st(-1, 258)},
      {"SetDevGenericValue", [](D& d) { return d.SetDevGenericValue(A, rec<258>()); }, 2, 701, 0, A, M1, 258, ok0(),
       st(-1)},
      {"GetDevGenericValueExt", [](D& d) { Record<258> r; return d.GetDevGenericValueExt(A, B, r); }, 2, 699, 0, A, B,
       0, ok0(258), st(0, 257)},
      {"SetDevGenericValueExt", [](D& d) { return d.SetDevGenericValueExt(A, B, rec<258>()); }, 2, 701, 0, A, B, 258,
       ok0(), st(-2)},
  });
}

// The environment getters need replies that repeat the requested name, so their rows use named()
// instead of the pattern. The later rows cover replies tied to a session, and file operations
// whose lambda compares the returned number, so that a wrong number counts as failure too.
TEST_F(Golden_, NamedValuesAndSessions) {
  using S = std::string;
  // The name in the reply is part of the check. For EnvGetMini the bad reply has the right length
  // and status 0 but names "m" instead of "n", and it must be refused, since otherwise the value
  // of another variable would be handed to the caller.
  run({
      {"EnvGetMini",
       [](D& d) {
         S v;
         return d.EnvGetMini("n", v, static_cast<int>(A), 300);
       },
       2, 639, 0, A, 0, 164, named("n", 32, 164), named("m", 32, 164)},
      {"EnvGet short",
       [](D& d) {
         // The good reply has status -1, so this form goes by the name and the length. The bad one
         // carries the right name in 1000 bytes instead of 2048.
         S v;
         return d.EnvGet("n", v, static_cast<int>(A), 300);
       },
       2, 518, 0, A, 0, 2048, named("n", 32, 2048, -1), named("n", 32, 1000)},
      {"EnvGet long",
       [](D& d) {
         // A name of 40 characters does not fit the 32 byte field, so the request uses message 565
         // instead of 518 and the reply has a name field of 128 bytes. The total stays at 2048,
         // which leaves 1920 bytes for the value.
         S v;
         return d.EnvGet(S(40, 'n'), v, static_cast<int>(A), 300);
       },
       2, 565, 0, A, 0, 2048, named(S(40, 'n'), 128, 2048), named(S(40, 'n'), 128, 1056)},
      {"EnvGet index",
       [](D& d) {
         // Reading by index sends no name and no payload. n goes in as the capacity of the buffer,
         // and the reply fills exactly those 8 bytes.
         std::uint8_t b[8];
         int n = 8;
         return d.EnvGet(A, b, n, 0, 0);
       },
       2,
       518,
       0,
       A,
       256,
       0,
       ok0(8),
       {}},
      {"Env4Get",
       [](D& d) {
         // The large form has a 512 byte name field and 4096 bytes of value, 4608 in all. One byte
         // less is refused even though the missing byte is just padding.
         S v;
         return d.Env4Get("n", v, static_cast<int>(A), 0);
       },
       2, 571, 0, A, 0, 4608, named("n", 512, 4608), named("n", 512, 4607)},
      {"SlaveEnvGetMini",
       [](D& d) {
         S v;
         return d.SlaveEnvGetMini(A, "n", v, static_cast<int>(B), 300);
       },
       8, 2058, 0, A, B, 164, named("n", 32, 164), named("n", 32, 164, 1)},
      {"SlaveEnvGet",
       [](D& d) {
         // The slave A travels in extra and B in value, the reverse of SlaveEnvGetMini above. The
         // name field is 128 bytes here even for a name of one letter.
         S v;
         return d.SlaveEnvGet(A, "n", v, static_cast<int>(B), 300);
       },
       2, 713, 0, B, A, 2048, named("n", 128, 2048), named("x", 128, 2048)},
      {"SlaveGetEnv",
       [](D& d) {
         S v;
         return d.SlaveGetEnv(A, "n", v, static_cast<int>(B), 300);
       },
       8, 571, 0, B, A, 4608, named("n", 512, 4608), named("n", 512, 2048)},
      {"GetAttachDevEnv",
       [](D& d) {
         // This operation returns a code, and 0 means success. Status 4 in the bad reply makes the
         // code differ from 0 although name and length are right.
         S v;
         return d.GetAttachDevEnv("n", v, static_cast<int>(A), 300) == 0;
       },
       2, 681, 0, A, 0, 2048, named("n", 32, 2048), named("n", 32, 2048, 4), false, false},  // the code is the device's
      {"SetAttachDevEnv", [](D& d) { return d.SetAttachDevEnv("n", "v", static_cast<int>(A), 0) == 0; }, 2, 682, 0, A,
       0, 2048, ok0(), st(-2), false, false},
      {"CameraGetParam",
       [](D& d) {
         // The request carries these 6 bytes, and the good reply returns 6 zero bytes as well. The
         // bad reply has 18 digits, which is 9 bytes and more than the buffer can hold, so it must
         // be refused instead of being copied.
         std::uint8_t p[6] = {0};
         return d.CameraGetParam(p, 300);
       },
       2, 530, 0, 0, 0, 6, bytes("000000000000"), bytes("000000000000000000"), true},
      {"SlaveCameraGetParam",
       [](D& d) {
         // The same message as the local form, sent to uid 8 with the slave in extra. Here the bad
         // reply is too short, 2 bytes instead of 6, which complements the overlong one above.
         std::uint8_t p[6] = {0};
         return d.SlaveCameraGetParam(A, p, 300);
       },
       8, 530, 0, 0, A, 6, bytes("000000000000"), bytes("0000"), true},
      {"UpdateSophoneInfo", [](D& d) { return d.UpdateSophoneInfo(Record<86>{}); }, 2, 655, 0, 0, 0, 86,
       bytes(std::string(172, '0')), bytes(std::string(172, '0'), 1), true},
      {"VerifyTlsInfoData",
       [](D& d) {
         // The record is large, so it is kept on the heap, and the same one serves as input and
         // output. The status must repeat the operation number 5 from the request's value: 5 is
         // accepted and 4 is refused, with 6168 zero bytes in both replies.
         auto r = std::make_unique<Record<6168>>();
         return d.VerifyTlsInfoData(*r, *r, 300);
       },
       2, 712, 0, 5, 0, 6168, bytes(std::string(12336, '0'), 5), bytes(std::string(12336, '0'), 4)},
      {"GetVersion",
       [](D& d) {
         // The record has 1344 bytes but a reply of 64 is accepted, so this operation allows a
         // reply shorter than its buffer.
         Record<1344> v;
         return d.GetVersion(v);
       },
       1,
       256,
       0,
       0,
       0,
       0,
       ok0(64),
       {}},
      {"Reset", [](D& d) { return d.Reset(A); }, 2, 523, 0, A, 0, 0, {}, {}},
      {"TtySetup", [](D& d) { return d.TtySetup(false, nullptr, B) == 1; }, 2, 520, 0, 0, B, 0, ok0(), st(-1)},
      {"NetSetup", [](D& d) { return d.NetSetup(false, nullptr, 300); }, 2, 544, 0, 0, 0, 0, ok0(), st(-1)},
      {"AudioDumpStop", [](D& d) { return d.AudioDumpStop(nullptr); }, 2, 551, 0, 0, 0, 0, st(-1), {}},
      {"FileExist", [](D& d) { return d.FileExist("/none"); }, 2, 512, 0, 0, 0, 256, ok0(), st(-1)},
      {"FileOpen",
       [](D& d) {
         // The status of the reply is the file handle, so st(7) must come back as 7 and a negative
         // status is a failure. The path takes 256 bytes in the request whatever its length.
         std::uint32_t s;
         return d.FileOpen("/f", s, A, B) == 7;
       },
       2, 513, 0, A, B, 256, st(7), st(-1)},
      {"FileClose", [](D& d) { return d.FileClose(static_cast<int>(A)) == 0; }, 2, 514, 0, A, 0, 0, ok0(), st(0, 1)},
      {"FileSeek", [](D& d) { return d.FileSeek(static_cast<int>(A), 5, 0) == 5; }, 2, 515, 0, A, 0, 8, st(5),
       st(5, 1)},
      {"FileRead",
       [](D& d) {
         // The buffer size goes out in extra, and the reply states the number of bytes read in its
         // own extra. The bad reply still brings 10 bytes of payload but states 0, so the call
         // must not return 10.
         std::uint8_t b[10];
         return d.FileRead(static_cast<int>(A), b) == 10;
       },
       2, 516, 0, A, 10, 0, Reply{0, 10, 10, ""}, Reply{0, 10, 0, ""}},
      {"FileWrite",
       [](D& d) {
         // The length appears twice in the request, as extra and as the payload size. The reply
         // has no payload and confirms the 10 bytes through extra. This row also asks for the
         // session check.
         const std::uint8_t b[10] = {};
         return d.FileWrite(static_cast<int>(A), b) == 10;
       },
       2, 517, 0, A, 10, 10, Reply{0, 0, 10, ""}, Reply{0, 0, 0, ""}, true},
      {"FileCheck", [](D& d) { return d.FileCheck(A, Record<200>{}, 300) == 0; }, 2, 717, 0, A, 0, 200, ok0(), st(-1)},
  });
}

// Operations on uid 3 do not have their last error checked here, which is why those rows end in
// false, false. The three slave rows at the end go to uid 2 and are checked in the usual way. The
// flash rows also make use of param, which is 0 in many other tables: MtdErase spreads its three
// arguments over param, value and extra.
TEST_F(Golden_, FlashAndBulk) {
  // param can pack two arguments. MtdCheck(2, 0, 4096, 1, r) expects 0x0102: the first argument 2
  // in the low byte and the fourth argument 1 in the high byte. MtdWrite expects 0x0101, where
  // both bytes are equal, so it is the MtdCheck row that would reveal a swap. Both accept status
  // -1 and refuse a reply with a payload.
  run({
      {"MtdUpgradeStart", [](D& d) { return d.MtdUpgradeStart(); }, 3, 775, 0, 0, 0, 0, ok0(), st(-1), false, false},
      {"MtdUpgradeEnd", [](D& d) { return d.MtdUpgradeEnd(); }, 3, 776, 0, 0, 0, 0, ok0(), st(-1), false, false},
      {"MtdSetLock", [](D& d) { return d.MtdSetLock(A, B); }, 3, 769, A, B, 0, 0, ok0(), st(-1), false, false},
      {"MtdWrite", [](D& d) { const std::uint8_t x[512] = {}; return d.MtdWrite(1, 0x1000, x, true) == 512; }, 3, 771,
       0x0101, 0x1000, 0, 512, st(-1), st(0, 1), false, false},
      {"MtdErase", [](D& d) { return d.MtdErase(A, B, C); }, 3, 770, A, B, C, 0, ok0(), st(-1), false, false},
      {"MtdFlush", [](D& d) { return d.MtdFlush(A, B); }, 3, 773, A, B, 0, 0, ok0(), st(-1), false, false},
      {"MtdCheck", [](D& d) { std::uint32_t r; return d.MtdCheck(2, 0, 4096, 1, r); }, 3, 774, 0x0102, 0, 4096, 0,
       st(-1), st(0, 1), false, false},
      {"BulkCrcCheck", [](D& d) { return d.BulkCrcCheck(0x01020304) == 0; }, 3, 779, 0, 0, 0, 4, ok0(), st(5), false,
       false},
      {"SlaveUpgrade", [](D& d) { return d.SlaveUpgrade(rec<580>()); }, 2, 599, 0, 0, 0, 580, ok0(), st(-1)},
      {"SlaveRequireUpgradeStatus", [](D& d) { std::uint32_t v = A; return d.SlaveRequireUpgradeStatus(v); }, 2, 600,
       0, A, 0, 0, st(-1), st(0, 1)},
      {"SlaveGetRomCacheInfo", [](D& d) { auto r = rec<544>(); return d.SlaveGetRomCacheInfo(A, r); }, 2, 609, 0, A,
       0, 544, st(-1, 544), st(0, 543)},
  });
}

// Two families of requests: the older calls go to uid 2 and mostly share messages 538 and 539,
// told apart by value, param and payload size, while the adapter and device calls go to uid 9 with
// a message number each. Rows that use dev() expect the adapter in value and 8 bytes of payload.
TEST_F(Golden_, Bluetooth) {
  // A getter can refuse a reply for being too long as well as too short: BtGet by address takes 44
  // bytes and refuses 45, BtGetExtInfo takes 43 and refuses 42. The Sum rows get their count from
  // the status, so st(3) is a success and a negative status a failure. BtGenGetPropertyHandles
  // accepts 10 bytes into a buffer of 64.
  run({
      {"BtCmd", [](D& d) { return d.BtCmd("scan"); }, 2, 525, 0, 0, 0, 5, ok0(), st(-1)},
      {"BtCtrl", [](D& d) { return d.BtCtrl(3, 0x1234); }, 2, 539, 0, 3, 0x1234, 0, ok0(), st(-1)},
      {"BtCtrl address", [](D& d) { return d.BtCtrl(3, rec<6>(), 0x34); }, 2, 539, 0, 3, 0x34, 6, ok0(), st(-1)},
      {"BtSetExtInfo", [](D& d) { return d.BtSetExtInfo(rec<43>()); }, 2, 539, 0, 8, 0, 43, ok0(), st(-1)},
      {"BtGet address", [](D& d) { Record<44> r; return d.BtGet(rec<6>(), r); }, 2, 538, 0, 0, 1, 6, ok0(44),
       st(0, 45)},
      {"BtGet item", [](D& d) { Record<353> r; return d.BtGet(A, r); }, 2, 538, 0, A, 0, 0, ok0(353), st(-1, 353)},
      {"BtGetExtInfo", [](D& d) { Record<43> r; return d.BtGetExtInfo(rec<6>(), r); }, 2, 538, 0, 256, 1, 6,
       ok0(43), st(0, 42)},
      {"BtSetSetting", [](D& d) { return d.BtSetSetting(A, B); }, 2, 539, 14, A, B, 0, ok0(), st(-1)},
      {"BtGetSetting", [](D& d) { bool on; return d.BtGetSetting(A, on); }, 2, 538, 14, A, 0, 0, ok0(), st(0, 1)},
      {"BtGetfeatures", [](D& d) { Record<8> r; return d.BtGetfeatures(r); }, 2, 20, 0, 3, 0, 0, ok0(8), st(0, 7)},
      {"BtSetPower", [](D& d) { return d.BtSetPower(A, true); }, 9, 2304, 0, A, 1, 0, ok0(), st(-1)},
      {"BtSetName", [](D& d) { return d.BtSetName(A, rec<80>()); }, 9, 2306, 0, A, 0, 80, ok0(), st(-1)},
      {"BtGetProperty", [](D& d) { Record<126> r; return d.BtGetProperty(A, r); }, 9, 2307, 0, A, 0, 0, ok0(126),
       st(1, 126)},
      {"BtGetPairedDeviceSum", [](D& d) { std::int32_t s; return d.BtGetPairedDeviceSum(A, s); }, 9, 2309, 0, A, 0, 0,
       st(3), st(-1)},
      {"BtGetPairedDevices", [](D& d) { std::uint8_t b[100]; return d.BtGetPairedDevices(A, b); }, 9, 2310, 0, A, 0,
       0, ok0(100), st(0, 99)},
      {"BtScanDevice", [](D& d) { return d.BtScanDevice(A, false); }, 9, 2311, 0, A, 0, 0, ok0(), st(-1)},
      {"BtDevIsPaired", [](D& d) { return d.BtDevIsPaired(dev()); }, 9, 2312, 0, A, 0, 8, ok0(), st(-1)},
      {"BtDevPair", [](D& d) { return d.BtDevPair(dev()); }, 9, 2313, 0, A, 0, 8, ok0(), st(-1)},
      {"BtDevUnpair", [](D& d) { return d.BtDevUnpair(dev()); }, 9, 2314, 0, A, 0, 8, ok0(), st(-1)},
      {"BtDevDelete", [](D& d) { return d.BtDevDelete(dev()); }, 9, 2318, 0, A, 0, 8, ok0(), st(-1)},
      {"BtDevIsConnected", [](D& d) { return d.BtDevIsConnected(dev()); }, 9, 2319, 0, A, 0, 8, ok0(), st(-1)},
      {"BtDevGetAddr", [](D& d) { auto r = rec<56>(); return d.BtDevGetAddr(A, r); }, 9, 2325, 0, A, 0, 56, ok0(56),
       st(-1)},
      {"BtDevSetAlias", [](D& d) { return d.BtDevSetAlias(A, rec<88>()); }, 9, 2326, 0, A, 0, 88, ok0(), st(-1)},
      {"BtDevGetProperty", [](D& d) { Record<336> r; return d.BtDevGetProperty(dev(), r); }, 9, 2327, 0, A, 0, 8,
       ok0(336), st(-1)},
      {"BtDevIsQuorvaneDevice", [](D& d) { return d.BtDevIsQuorvaneDevice(dev()); }, 9, 2329, 0, A, 0, 8, ok0(),
       st(-1)},
      {"BtRegisterStart", [](D& d) { return d.BtRegisterStart(A, rec<56>()); }, 9, 2330, 0, A, 0, 56, ok0(), st(-1)},
      {"BtRegisterStart2", [](D& d) { return d.BtRegisterStart2(A, rec<162>()); }, 9, 2331, 0, A, 0, 162, ok0(),
       st(-1)},
      {"BtRegisterStop", [](D& d) { return d.BtRegisterStop(dev()); }, 9, 2332, 0, A, 0, 8, ok0(), st(-1)},
      {"BtGenGetServiceSum", [](D& d) { std::int32_t s; return d.BtGenGetServiceSum(dev(), s); }, 9, 2333, 0, A, 0, 8,
       st(4), st(-1)},
      {"BtGenGetServices", [](D& d) { std::uint8_t b[64]; return d.BtGenGetServices(dev(), b); }, 9, 2334, 0, A, 0, 8,
       ok0(64), st(-1)},
      {"BtGenGetPropertyHandles", [](D& d) { std::uint8_t b[64]; return d.BtGenGetPropertyHandles(A, rec<18>(), b); },
       9, 2335, 0, A, 0, 18, ok0(10), st(1)},
      {"BtGenGetProperty", [](D& d) { Record<432> r; return d.BtGenGetProperty(A, rec<20>(), r); }, 9, 2336, 0, A, 0,
       20, ok0(432), st(-1)},
      {"BtGenGetPropertyEnumItem", [](D& d) { std::uint8_t b[64]; return d.BtGenGetPropertyEnumItem(A, rec<20>(), b); },
       9, 2337, 0, A, 0, 20, ok0(64), st(-1)},
      {"BtGenIsValidValue", [](D& d) { return d.BtGenIsValidValue(A, rec<305>()); }, 9, 2338, 0, A, 0, 305, ok0(),
       st(-1)},
      {"BtGenSetProperty", [](D& d) { return d.BtGenSetProperty(A, rec<305>()); }, 9, 2339, 0, A, 0, 305, ok0(),
       st(-1)},
      {"BtGenSetPropertyNotify", [](D& d) { return d.BtGenSetPropertyNotify(A, rec<29>()); }, 9, 2340, 0, A, 0, 29,
       ok0(), st(-1)},
      {"BtGetAllowMatchMax", [](D& d) { std::uint32_t m; return d.BtGetAllowMatchMax(A, m); }, 9, 2341, 0, A, 0, 0,
       ok0(), st(-1)},
      {"BtGetAdapterStatus", [](D& d) { std::int32_t s; return d.BtGetAdapterStatus(A, s); }, 9, 2342, 0, A, 0, 0,
       st(2), st(-2)},
      {"BtAuthTest", [](D& d) { return d.BtAuthTest(rec<256>()); }, 2, 595, 0, 0, 0, 256, ok0(), st(1)},
      {"GetBtStatus", [](D& d) { std::uint32_t s; return d.GetBtStatus(A, s); }, 2, 716, 0, A, 0, 0, ok0(), st(1)},
  });
}

// The Wifi operations from WifiOn to WifiGetAdapterMac share uid 2 and message 560. The value
// column holds the operation number, from 1 to 33 in row order, and is what tells them apart in
// the log. Replies are matched by uid and msg alone, so for these rows it matters that each reply
// is used once and that the log is emptied between rows.
TEST_F(Golden_, NetworkWifiAndProxy) {
  // An argument such as an access point or a channel goes into extra, since value is taken by the
  // operation number: WifiDisconnect(A) is value 6 and extra A. WifiGetApID sends "office" as 7
  // bytes, six letters and a terminating zero. Getters with a fixed record are mostly given a bad
  // reply one byte short, such as 61 instead of 62 for WifiGetIp.
  run({
      {"NetSetLink", [](D& d) { return d.NetSetLink(A, B, 0); }, 2, 549, 0, A, B, 0, ok0(), st(-1)},
      {"NetGetLink", [](D& d) { std::uint8_t b[8]; return d.NetGetLink(b); }, 2, 550, 1, 0, 0, 0, ok0(8, 1),
       Reply{0, 8, 0, ""}, false, false},
      {"NetSetMac", [](D& d) { return d.NetSetMac(rec<6>(), 300); }, 2, 547, 0, 0, 0, 6, ok0(), st(-1)},
      {"NetGetMac", [](D& d) { Record<6> m; return d.NetGetMac(m, 300); }, 2, 548, 0, 0, 0, 0, ok0(6), st(0, 5)},
      {"ProxySetConnect", [](D& d) { return d.ProxySetConnect(A, rec<84>()); }, 8, 2048, 0, A, 0, 84, ok0(), st(-1)},
      {"ProxyGetConnect", [](D& d) { std::uint32_t n = A; Record<84> r; return d.ProxyGetConnect(n, r); }, 8, 2049, 0,
       A, 0, 0, ok0(84), st(0, 83)},
      {"GetAtsMac", [](D& d) { Record<64> r; return d.GetAtsMac(r); }, 2, 688, 0, 0, 0, 0, ok0(64), st(1, 64)},
      {"SetAtsMac", [](D& d) { return d.SetAtsMac(rec<64>()); }, 2, 687, 0, 0, 0, 64, ok0(), st(0, 1)},
      {"GetDevIp", [](D& d) { Record<64> r; return d.GetDevIp(r); }, 2, 581, 0, 0, 0, 0, st(-1, 64), st(0, 65)},
      {"WifiAuthTest", [](D& d) { return d.WifiAuthTest(rec<256>()); }, 2, 594, 0, 0, 0, 256, ok0(256), st(1)},
      {"WifiOn", [](D& d) { return d.WifiOn(); }, 2, 560, 0, 1, 0, 0, ok0(), st(-1)},
      {"WifiOff", [](D& d) { return d.WifiOff(); }, 2, 560, 0, 2, 0, 0, ok0(), st(-1)},
      {"WifiStartScan", [](D& d) { return d.WifiStartScan(); }, 2, 560, 0, 3, 0, 0, ok0(), st(-1)},
      {"WifiStopScan", [](D& d) { return d.WifiStopScan(); }, 2, 560, 0, 4, 0, 0, ok0(), st(-1)},
      {"WifiConnect", [](D& d) { return d.WifiConnect(A, rec<1508>()); }, 2, 560, 0, 5, A, 1508, ok0(), st(-1)},
      {"WifiDisconnect", [](D& d) { return d.WifiDisconnect(A); }, 2, 560, 0, 6, A, 0, ok0(), st(-1)},
      {"WifiIsOn", [](D& d) { std::int32_t v; return d.WifiIsOn(v); }, 2, 560, 0, 7, 0, 0, ok0(), st(1)},
      {"WifiGetApInfoList", [](D& d) { Record<1984> r; return d.WifiGetApInfoList(r, 300); }, 2, 560, 0, 8, 0, 0,
       ok0(1984), st(0, 1983)},
      {"WifiGetApInfo", [](D& d) { Record<62> r; return d.WifiGetApInfo(A, r); }, 2, 560, 0, 9, A, 0, ok0(62),
       st(1, 62)},
      {"WifiGetApUserInfo", [](D& d) { Record<512> r; return d.WifiGetApUserInfo(A, r); }, 2, 560, 0, 10, A, 0,
       ok0(512), st(0, 511)},
      {"WifiForgetAp", [](D& d) { return d.WifiForgetAp(A); }, 2, 560, 0, 11, A, 0, ok0(), st(-1)},
      {"WifiGetApID", [](D& d) { std::uint8_t id; return d.WifiGetApID("office", 2, id); }, 2, 560, 0, 12, 2, 7, ok0(),
       st(1)},
      {"WifiGetIp", [](D& d) { Record<62> r; return d.WifiGetIp(r); }, 2, 560, 0, 13, 0, 0, ok0(62), st(0, 61)},
      {"WifiGetSavedInfo", [](D& d) { Record<3385> r; return d.WifiGetSavedInfo(r); }, 2, 560, 0, 14, 0, 0, ok0(3385),
       st(0, 3384)},
      {"WifiDeleteCfg", [](D& d) { return d.WifiDeleteCfg(rec<33>()); }, 2, 560, 0, 15, 0, 33, ok0(), st(-1)},
      {"WifiNetStatus", [](D& d) { bool c; return d.WifiNetStatus(c); }, 2, 560, 0, 16, 0, 0, ok0(), st(2)},
      {"WifiApConnect", [](D& d) { return d.WifiApConnect(rec<677>()); }, 2, 560, 0, 17, 0, 677, ok0(), st(-1)},
      {"WifiApChanged", [](D& d) { return d.WifiApChanged(); }, 2, 560, 0, 18, 0, 0, ok0(), st(-1)},
      {"WifiGetSsid", [](D& d) { Record<33> r; return d.WifiGetSsid(r); }, 2, 560, 0, 19, 0, 0, ok0(33), st(0, 32)},
      {"WifiSetSsid", [](D& d) { return d.WifiSetSsid(rec<33>()); }, 2, 560, 0, 20, 0, 33, ok0(), st(-1)},
      {"WifiGetPwd", [](D& d) { Record<65> r; return d.WifiGetPwd(r); }, 2, 560, 0, 21, 0, 0, ok0(65), st(0, 64)},
      {"WifiSetPwd", [](D& d) { return d.WifiSetPwd(rec<65>()); }, 2, 560, 0, 22, 0, 65, ok0(), st(-1)},
      {"WifiGetChannel", [](D& d) { std::int32_t c; return d.WifiGetChannel(c); }, 2, 560, 0, 23, 0, 0, ok0(), st(3)},
      {"WifiSetChannel", [](D& d) { return d.WifiSetChannel(A); }, 2, 560, 0, 24, A, 0, ok0(), st(-1)},
      {"WifiGetChannellist", [](D& d) { Record<512> r; return d.WifiGetChannellist(r); }, 2, 560, 0, 25, 0, 0,
       ok0(512), st(0, 0)},
      {"WifiAPOn", [](D& d) { return d.WifiAPOn(); }, 2, 560, 0, 26, 0, 0, ok0(), st(-1)},
      {"WifiAPOff", [](D& d) { return d.WifiAPOff(); }, 2, 560, 0, 27, 0, 0, ok0(), st(-1)},
      {"WifiAPIsOn", [](D& d) { std::int32_t v; return d.WifiAPIsOn(v); }, 2, 560, 0, 28, 0, 0, ok0(), st(0, 1)},
      {"WifiIsSupportApBandWidth", [](D& d) { std::int32_t v; return d.WifiIsSupportApBandWidth(v); }, 2, 560, 0, 29, 0,
       0, ok0(), st(-1)},
      {"WifiGetApBandWidthList", [](D& d) { Record<512> r; return d.WifiGetApBandWidthList(r); }, 2, 560, 0, 30, 0, 0,
       ok0(512), st(2, 512)},
      {"WifiSetCurrentApBandWidth", [](D& d) { return d.WifiSetCurrentApBandWidth(A); }, 2, 560, 0, 31, A, 0, ok0(),
       st(-1)},
      {"WifiGetCurrentApBandWidth", [](D& d) { std::int32_t v; return d.WifiGetCurrentApBandWidth(v); }, 2, 560, 0, 32,
       0, 0, ok0(), st(1)},
      {"WifiGetAdapterMac", [](D& d) { Record<7> r; return d.WifiGetAdapterMac(r); }, 2, 560, 0, 33, 0, 0, ok0(7),
       st(0, 6)},
  });
}

// Setters may send their arguments in the header or as payload. SetAudioInput puts A in value,
// while SetMuteMode sends 4 bytes and leaves value at 0, and the eight gains of SetAudioGain take
// 32 bytes, 4 for each. Reading and writing the gain share message 683 and differ in value, 0 to
// read and 1 to write.
TEST_F(Golden_, Audio) {
  // AudioSetAEC, AudioSetNoiseShield and AudioSetMicGain have the same header: message 601, value
  // 0 and 513 bytes. What they set can differ only inside the payload, which is not compared here.
  // Their getters on message 602 are told apart by value, 1, 2 and 3 in that order.
  run({
      {"Audio", [](D& d) { return d.Audio(A, B); }, 2, 526, 0, A, B, 0, ok0(), st(-1)},
      {"AudioMode", [](D& d) { return d.AudioMode(A, B); }, 2, 559, 0, A, B, 0, ok0(), st(-1)},
      {"SetVoiceProcessState", [](D& d) { return d.SetVoiceProcessState(A); }, 2, 656, 0, A, 0, 0, ok0(), st(-1)},
      {"GetVoiceProcessState", [](D& d) { bool on; return d.GetVoiceProcessState(on); }, 2, 657, 0, M1, M1, 0, ok0(),
       st(-1)},
      {"SetExtendAudioInput", [](D& d) { return d.SetExtendAudioInput(A); }, 2, 661, 0, A, 0, 0, ok0(), st(1)},
      {"GetExtendAudioInput", [](D& d) { std::int32_t v; return d.GetExtendAudioInput(v); }, 2, 660, 0, 0, 0, 0,
       ok0(), st(-1)},
      {"GetAudioGain", [](D& d) { auto r = rec<32>(); return d.GetAudioGain(r, 300); }, 2, 683, 0, 0, 0, 32, ok0(32),
       st(0, 31)},
      {"SetAudioGain", [](D& d) { return d.SetAudioGain({1, 2, 3, 4, 5, 6, 7, 8}, 300); }, 2, 683, 0, 1, 0, 32, ok0(),
       st(-1)},
      {"SetMuteMode", [](D& d) { return d.SetMuteMode(3); }, 2, 587, 0, 0, 0, 4, ok0(), st(-1)},
      {"GetMuteMode", [](D& d) { std::int32_t v; return d.GetMuteMode(v); }, 2, 588, 0, 0, 0, 0, st(-1, 4), {}},
      {"SetMicMute", [](D& d) { return d.SetMicMute(1, 1); }, 2, 585, 0, 0, 0, 8, ok0(), st(-1)},
      {"GetMicMute", [](D& d) { std::int32_t v; return d.GetMicMute(2, v); }, 2, 586, 0, 2, 0, 0, st(-1, 8), {}},
      {"GetMicList", [](D& d) { Record<132> r; return d.GetMicList(r, 300); }, 2, 589, 0, 0, 0, 0, st(-1, 132), {}},
      {"AudioSetAEC", [](D& d) { return d.AudioSetAEC(1); }, 2, 601, 0, 0, 0, 513, ok0(), st(-1)},
      {"AudioGetAEC", [](D& d) { std::int32_t v; return d.AudioGetAEC(v); }, 2, 602, 0, 1, 0, 0, st(-1, 513), {}},
      {"AudioSetEQ", [](D& d) { return d.AudioSetEQ(1); }, 2, 603, 0, 0, 0, 513, ok0(), st(-1)},
      {"AudioGetEQ", [](D& d) { std::int32_t v; return d.AudioGetEQ(v); }, 2, 604, 0, 1, 0, 0, ok0(513), {}},
      {"AudioSetNoiseShield", [](D& d) { return d.AudioSetNoiseShield(7); }, 2, 601, 0, 0, 0, 513, ok0(), st(-1)},
      {"AudioGetNoiseShield", [](D& d) { std::int32_t v; return d.AudioGetNoiseShield(v); }, 2, 602, 0, 2, 0, 0,
       ok0(513), {}},
      {"AudioSetMicGain", [](D& d) { return d.AudioSetMicGain(1); }, 2, 601, 0, 0, 0, 513, ok0(), st(-1)},
      {"AudioGetMicGain", [](D& d) { std::int32_t v; return d.AudioGetMicGain(v); }, 2, 602, 0, 3, 0, 0, ok0(513), {}},
      {"SlaveAudioDumpStart", [](D& d) { return d.SlaveAudioDumpStart(); }, 2, 611, 0, 0, 0, 0, ok0(), st(-1)},
      {"SlaveAudioDumpStop", [](D& d) { return d.SlaveAudioDumpStop(); }, 2, 612, 0, 0, 0, 0, ok0(), st(-1)},
      {"GetAudioDump", [](D& d) { return d.GetAudioDump(300); }, 2, 613, 0, 0, 0, 0, ok0(), st(-1)},
      {"GetAudioDumpDone", [](D& d) { return d.GetAudioDumpDone(300); }, 2, 614, 0, 0, 0, 0, ok0(), st(-1)},
      {"MicSetPairTaskParam", [](D& d) { return d.MicSetPairTaskParam(rec<516>()); }, 2, 582, 0, 1, 0, 516, ok0(),
       st(-1)},
      {"MicSetPairTaskConfigData", [](D& d) { return d.MicSetPairTaskConfigData(rec<1028>()); }, 2, 582, 0, 2, 0, 1028,
       ok0(), st(-1)},
      {"SetAudioInput", [](D& d) { return d.SetAudioInput(A); }, 2, 698, 0, A, 0, 0, ok0(), st(0, 1)},
  });
}

// Many settings exist in a local and an Ext form with the same message number. The local form goes
// to uid 2, and the Ext form goes to uid 8 with the target in the header: SetRoiSegmentInfos sends
// value M1, and SetRoiSegmentInfosExt sends A in the same place. For the MPTZ position the target
// is in extra instead, because value holds 1.
TEST_F(Golden_, CamerasAndDisplay) {
  // Several messages serve both directions and use value as the selector: 673 and 647 take 1 to
  // set and 0 to get, and 680 numbers four operations from 0 to 3. A getter whose variable starts
  // as A expects A in extra, since it sends the current content along. CameraGetPrivacyCoverStatus
  // returns the state itself, so status 1 is true and status 0 counts as the failing reply.
  run({
      {"CameraSetParam", [](D& d) { const std::uint8_t p[10] = {4}; return d.CameraSetParam(p, 300); }, 2, 529, 0, 0,
       0, 10, ok0(), st(-1)},
      {"CameraSnapshot", [](D& d) { return d.CameraSnapshot(A, rec<92>(), 300, true); }, 2, 529, 1, A, 1, 92, ok0(),
       st(-1)},
      {"SetSingleCameraOutputStream", [](D& d) { return d.SetSingleCameraOutputStream(A, B); }, 2, 691, 0, A, B, 0,
       ok0(), st(-1)},
      {"GetCameraListByFunctionType", [](D& d) { Record<132> r; return d.GetCameraListByFunctionType(A, r); }, 2, 692,
       0, A, 0, 0, st(-1, 132), {}},
      {"SetBackBrightnessLevel", [](D& d) { return d.SetBackBrightnessLevel(A); }, 2, 673, 0, 1, A, 0, ok0(), st(-1)},
      {"GetBackBrightnessLevel", [](D& d) { std::uint32_t v = A; return d.GetBackBrightnessLevel(v); }, 2, 673, 0, 0,
       A, 0, ok0(), st(-1)},
      {"SetMicVideoBind", [](D& d) { return d.SetMicVideoBind(A, rec<64>(), 5); }, 2, 651, 0, 5, A, 64, ok0(), st(1)},
      {"GetMicVideoBind", [](D& d) { Record<64> r; bool f; return d.GetMicVideoBind(A, r, f); }, 2, 652, 0, A, 0, 0,
       ok0(64), st(1, 64)},
      {"SetVideoPresetByBindedMic", [](D& d) { return d.SetVideoPresetByBindedMic(A); }, 2, 653, 0, A, 0, 0, ok0(),
       st(1)},
      {"SetVideoDefaultConfig", [](D& d) { return d.SetVideoDefaultConfig(A, B); }, 2, 654, 0, A, B, 0, ok0(), st(1)},
      {"SetRoiSegmentInfos", [](D& d) { return d.SetRoiSegmentInfos(rec<256>()); }, 2, 658, 0, M1, 0, 256, ok0(),
       st(1)},
      {"GetRoiSegmentInfos", [](D& d) { Record<256> r; return d.GetRoiSegmentInfos(r); }, 2, 659, 0, M1, 0, 0,
       ok0(256), st(1)},
      {"SetRoiSegmentInfosExt", [](D& d) { return d.SetRoiSegmentInfosExt(A, rec<256>()); }, 8, 658, 0, A, 0, 256,
       ok0(), st(1)},
      {"GetRoiSegmentInfosExt", [](D& d) { Record<256> r; return d.GetRoiSegmentInfosExt(A, r); }, 8, 659, 0, A, 0, 0,
       ok0(256), st(1)},
      {"SetRoiMptzPosInfo", [](D& d) { return d.SetRoiMptzPosInfo(rec<16>()); }, 2, 674, 0, 1, M1, 16, ok0(), st(1)},
      {"SetRoiMptzPosInfoExt", [](D& d) { return d.SetRoiMptzPosInfoExt(3, rec<16>()); }, 8, 674, 0, 1, 3, 16, ok0(),
       st(1)},
      {"SetHDMIOutPut", [](D& d) { return d.SetHDMIOutPut(A); }, 2, 663, 0, A, 0, 0, ok0(), st(-1)},
      {"GetHDMIOutPut", [](D& d) { bool on; return d.GetHDMIOutPut(on); }, 2, 664, 0, M1, M1, 0, ok0(), st(-1)},
      {"SaveCameraPTZInfo", [](D& d) { return d.SaveCameraPTZInfo(A, B, rec<64>()); }, 2, 666, 0, A, B, 64, ok0(),
       st(1)},
      {"NotifyUVCFormat", [](D& d) { return d.NotifyUVCFormat(static_cast<std::int32_t>(A), B); }, 2, 678, 0, A, B, 0,
       ok0(), st(-1)},
      {"GetVisionParam", [](D& d) { auto r = rec<84>(); return d.GetVisionParam(r); }, 2, 680, 0, 0, 0, 84, ok0(84),
       st(0, 83)},
      {"SetVisionParam", [](D& d) { return d.SetVisionParam(rec<84>()); }, 2, 680, 0, 1, 0, 84, ok0(), st(-1)},
      {"GetCustomColortemp", [](D& d) { Record<6> r; return d.GetCustomColortemp(r); }, 2, 680, 0, 2, 0, 0, ok0(6),
       st(0, 5)},
      {"SetCustomColortemp", [](D& d) { return d.SetCustomColortemp(rec<6>()); }, 2, 680, 0, 3, 0, 6, ok0(), st(-1)},
      {"SyncColorTemperature", [](D& d) { return d.SyncColorTemperature(); }, 2, 684, 0, 0, 0, 0, ok0(), st(0, 1)},
      {"ReadColorTemperature", [](D& d) { Record<64> r; return d.ReadColorTemperature(r); }, 2, 685, 0, 0, 0, 0,
       ok0(64), st(1, 64)},
      {"CameraFollowingShotSetVideoId", [](D& d) { return d.CameraFollowingShotSetVideoId(A); }, 2, 584, 0, 1, A, 0,
       ok0(), st(-1)},
      {"CameraFollowingShotGetVideoId", [](D& d) { std::uint32_t v = A; return d.CameraFollowingShotGetVideoId(v); }, 2,
       583, 0, 2, A, 0, ok0(), st(1)},
      {"CameraFollowingShotSetRoi", [](D& d) { return d.CameraFollowingShotSetRoi(rec<16>()); }, 2, 584, 0, 3, 0, 16,
       ok0(), st(-1)},
      {"CameraFollowingShotGetRoi", [](D& d) { Record<16> r; return d.CameraFollowingShotGetRoi(r); }, 2, 583, 0, 4, 0,
       0, ok0(16), st(0, 15)},
      {"CameraSetDetailedPIPParam", [](D& d) { return d.CameraSetDetailedPIPParam(rec<53>()); }, 2, 635, 0, 0, 0, 53,
       ok0(), st(1)},
      {"CameraSetRatablePIPParam", [](D& d) { return d.CameraSetRatablePIPParam(rec<45>()); }, 2, 637, 0, 0, 0, 45,
       ok0(), st(1)},
      {"CameraGetDetailedPIPParam", [](D& d) { auto r = rec<53>(); return d.CameraGetDetailedPIPParam(r); }, 2, 634, 0,
       0, 0, 53, ok0(53), st(1)},
      {"CameraGetRatablePIPParam", [](D& d) { auto r = rec<45>(); return d.CameraGetRatablePIPParam(r); }, 2, 636, 0,
       0, 0, 45, ok0(45), st(1)},
      {"CameraSetFps", [](D& d) { return d.CameraSetFps(A); }, 2, 605, 0, A, 0, 0, ok0(), st(-1)},
      {"CameraGetFps", [](D& d) { std::int32_t r; return d.CameraGetFps(r); }, 2, 606, 0, 0, 0, 0, st(30), st(-1)},
      {"CameraSetPrivacyCoverStatus", [](D& d) { return d.CameraSetPrivacyCoverStatus(A); }, 2, 607, 0, A, 0, 0,
       st(-1), st(0, 1)},
      {"CameraGetPrivacyCoverStatus", [](D& d) { return d.CameraGetPrivacyCoverStatus(); }, 2, 608, 0, 0, 0, 0, st(1),
       st(0)},
      {"CameraSetOff", [](D& d) { return d.CameraSetOff(A, B); }, 2, 615, 0, A, B, 0, ok0(), st(-1)},
      {"CameraSetupOsd", [](D& d) { return d.CameraSetupOsd(rec<172>()); }, 2, 616, 0, 0, 0, 172, ok0(), st(-1)},
      {"CameraSetLayout", [](D& d) { return d.CameraSetLayout(rec<328>()); }, 2, 592, 0, 0, 0, 328, ok0(), st(-1)},
      {"CameraGetLayout", [](D& d) { Record<328> r; return d.CameraGetLayout(r); }, 2, 593, 0, 0, 0, 0, st(-1, 328),
       st(0, 327)},
      {"GetPIPPanoramicParam", [](D& d) { auto r = rec<4>(); return d.GetPIPPanoramicParam(r); }, 2, 667, 0, 0, 0, 4,
       ok0(4), st(1)},
      {"SetPIPPanoramicParam", [](D& d) { return d.SetPIPPanoramicParam(rec<4>()); }, 2, 668, 0, 0, 0, 4, ok0(), st(1)},
      {"GetFadingInOutParam", [](D& d) { auto r = rec<4>(); return d.GetFadingInOutParam(r); }, 2, 670, 0, 0, 0, 4,
       ok0(4), st(1)},
      {"SetFadingInOutParam", [](D& d) { return d.SetFadingInOutParam(rec<4>()); }, 2, 671, 0, 0, 0, 4, ok0(), st(1)},
      {"GetDoubleCascadeMode", [](D& d) { std::int32_t m; return d.GetDoubleCascadeMode(m); }, 2, 689, 0, 0, 0, 0,
       st(-1), {}},
      {"SetDoubleCascadeMode", [](D& d) { return d.SetDoubleCascadeMode(A); }, 2, 690, 0, A, 0, 0, ok0(), st(-1)},
      {"GetMultiMachMRDeploy", [](D& d) { Record<480> r; return d.GetMultiMachMRDeploy(r); }, 2, 704, 0, M1, 0, 0,
       ok0(480), st(1, 480)},
      {"SetMultiMachMRDeploy", [](D& d) { return d.SetMultiMachMRDeploy(rec<480>()); }, 2, 705, 0, 0, 0, 480, ok0(),
       st(-1)},
      {"GetPIPPanoramicParamExt", [](D& d) { auto r = rec<4>(); return d.GetPIPPanoramicParamExt(A, r); }, 8, 667, 0,
       A, 0, 4, ok0(4), st(1)},
      {"SetPIPPanoramicParamExt", [](D& d) { return d.SetPIPPanoramicParamExt(A, rec<4>()); }, 8, 668, 0, A, 0, 4,
       ok0(), st(1)},
      {"GetFadingInOutParamExt", [](D& d) { auto r = rec<4>(); return d.GetFadingInOutParamExt(A, r); }, 8, 670, 0, A,
       0, 4, ok0(4), st(1)},
      {"SetFadingInOutParamExt", [](D& d) { return d.SetFadingInOutParamExt(A, rec<4>()); }, 8, 671, 0, A, 0, 4, ok0(),
       st(1)},
      {"SetCameraAndMicLinkage", [](D& d) { return d.SetCameraAndMicLinkage(A); }, 2, 647, 0, 1, A, 0, ok0(), st(-1)},
      {"GetCameraAndMicLinkage", [](D& d) { std::uint32_t v = A; return d.GetCameraAndMicLinkage(v); }, 2, 647, 0, 0, A,
       0, ok0(), st(-1)},
      {"SetDisplayBurnInTest", [](D& d) { return d.SetDisplayBurnInTest(A); }, 2, 708, 0, A, 0, 0, {}, {}},
  });
}

// Beside plain setters and getters this table holds operations that take header fields out of a
// record, and lists that are large enough to be kept on the heap. ContactGetInfoList accepts 100
// bytes into a record of 38404, while ContactSetInfoList sends the whole record however much of it
// is in use.
TEST_F(Golden_, CallsContactsAndKeys) {
  // CallSyncState gets no separate numbers. The row writes 0x11 at offset 0 and 0x22 at offset 2
  // of the record and expects them as value A and extra B. CallGetState takes them from the same
  // places but sends no payload. ContactSyncSetData adds 640 bytes per contact to a fixed 134, so
  // two contacts give 134 + 1280 = 1414. ContactSetCurrent is decided by extra: 0 succeeds and 4
  // fails, both with status 0.
  run({
      {"Gettouchkey", [](D& d) { std::uint8_t b[20]; return d.Gettouchkey(A, b); }, 2, 531, 0, A, 0, 0, ok0(20),
       st(-1, 20)},
      {"Setmode", [](D& d) { return d.Setmode(A); }, 2, 532, 0, A, 0, 0, st(-1), {}},
      {"SetAuxTravixSwitch", [](D& d) { return d.SetAuxTravixSwitch(A); }, 2, 672, 0, 1, A, 0, ok0(), st(-1)},
      {"GetAuxTravixSwitch", [](D& d) { std::uint32_t v = A; return d.GetAuxTravixSwitch(v); }, 2, 672, 0, 0, A, 0,
       ok0(), st(-1)},
      {"SoftphoneAddIn", [](D& d) { std::uint16_t id = 0x22; return d.SoftphoneAddIn(id, A, rec<160>()); }, 2, 630, 0,
       A, 0x22, 160, ok0(), st(1), true},
      {"CallAllocCid", [](D& d) { Record<4> c; return d.CallAllocCid(A, B, c); }, 2, 643, 0, A, B, 0, ok0(4), st(1, 4)},
      {"GetHidModeSupportList", [](D& d) { Record<34> l; return d.GetHidModeSupportList(l); }, 2, 644, 0, M1, 0, 0,
       ok0(34), st(0, 33)},
      {"CallSyncState", [](D& d) { Record<54> s{}; s[0] = 0x11; s[2] = 0x22; return d.CallSyncState(s); }, 2, 645, 0,
       A, B, 54, ok0(), st(1), true},
      {"CallGetState", [](D& d) { Record<54> s{}; s[0] = 0x11; s[2] = 0x22; return d.CallGetState(s); }, 2, 646, 0, A,
       B, 0, ok0(54), st(1, 54)},
      {"SetSoftphoneSetting", [](D& d) { return d.SetSoftphoneSetting(A, rec<108>()); }, 2, 649, 0, A, 0, 108, ok0(),
       st(1)},
      {"RccSetEnable", [](D& d) { return d.RccSetEnable(true, A); }, 2, 650, 0, A, 1, 0, ok0(), st(1)},
      {"CheckTalkStatus", [](D& d) { std::uint32_t v = A; return d.CheckTalkStatus(v); }, 2, 679, 0, M1, A, 0, ok0(),
       st(-1)},
      {"RccSetCurrHidMode", [](D& d) { return d.RccSetCurrHidMode(A); }, 2, 541, 0, A, 0, 0, ok0(), st(1)},
      {"RccGetCurrHidMode", [](D& d) { std::uint32_t m; return d.RccGetCurrHidMode(m); }, 2, 540, 0, 0, 0, 0, ok0(),
       st(1)},
      {"RccExtendTel", [](D& d) { return d.RccExtendTel(rec<4>()); }, 2, 579, 0, 0, 0, 4, {}, {}},
      {"SetBusyLight", [](D& d) { return d.SetBusyLight(A); }, 2, 553, 0, 1, A, 0, ok0(), st(1)},
      {"GetBusyLight", [](D& d) { std::uint32_t s; return d.GetBusyLight(s); }, 2, 553, 0, 2, 0, 0, ok0(), st(1)},
      {"SetTerminal", [](D& d) { return d.SetTerminal(A, B); }, 2, 569, 0, A, B, 0, ok0(), st(1)},
      {"GetTerminal", [](D& d) { std::uint32_t t; return d.GetTerminal(t, A); }, 2, 568, 0, 0, A, 0, ok0(), st(1)},
      {"GetIdleStatus", [](D& d) { std::uint32_t s; return d.GetIdleStatus(A, s); }, 2, 570, 0, A, 0, 0, ok0(), st(1)},
      {"RemoteMmiGetList", [](D& d) { Record<164> l; return d.RemoteMmiGetList(l); }, 2, 554, 0, 1, 0, 0, ok0(164),
       st(0, 163)},
      {"RemoteMmiIsInFocus", [](D& d) { std::uint32_t f; return d.RemoteMmiIsInFocus(0, f); }, 2, 554, 0, 2, 0, 0,
       ok0(), st(1)},
      {"RemoteMmiGetFocus", [](D& d) { return d.RemoteMmiGetFocus(1, 2, 3); }, 2, 554, 0, 3, 0, 12, ok0(), st(1)},
      {"RemoteMmiReleaseFocus", [](D& d) { return d.RemoteMmiReleaseFocus(1, 2); }, 2, 554, 0, 4, 0, 12, ok0(), st(1)},
      {"RemoteMmiSetAction", [](D& d) { return d.RemoteMmiSetAction(1, 2, 3, 4); }, 2, 554, 0, 5, 0, 16, ok0(), st(1)},
      {"RingtonePlay", [](D& d) { return d.RingtonePlay(A); }, 2, 555, 0, 2, A, 0, ok0(), st(1)},
      {"ContactGetInfoList", [](D& d) { auto l = std::make_unique<Record<38404>>(); return d.ContactGetInfoList(*l); },
       2, 556, 0, 1, 0, 0, ok0(100), st(1)},
      {"ContactSetInfoList", [](D& d) { auto l = std::make_unique<Record<38404>>(); return d.ContactSetInfoList(*l); },
       2, 556, 0, 2, 0, 38404, ok0(), st(1)},
      {"ContactSetCurrent", [](D& d) { return d.ContactSetCurrent(rec<300>(), 0); }, 2, 556, 0, 3, 0, 300,
       Reply{0, 0, 0, ""}, Reply{0, 0, 4, ""}},
      {"ContactSyncSetData", [](D& d) { return d.ContactSyncSetData(A, {}, std::vector<Record<640>>(2), 300); }, 2,
       719, 0, 0, A, 134 + 2 * 640, ok0(), st(-1)},
      {"ContactRefreshFinish", [](D& d) { return d.ContactRefreshFinish(A); }, 2, 719, 1, 0, A, 0, ok0(), st(-1)},
      {"SetVirtualKey", [](D& d) { return d.SetVirtualKey(A, B); }, 2, 558, 0, A, B, 0, ok0(), st(1)},
      {"SetTouchControl", [](D& d) { return d.SetTouchControl(A); }, 2, 700, 0, A, 0, 0, ok0(), st(-1)},
  });
}

// Operations on slaves reach the device in two ways: some go to uid 2 on message 561 with an
// operation number from 1 to 7 in value, others to uid 8 with the slave in value, in extra or in
// the payload. Which place is used differs between neighbouring rows, so it should not be inferred
// from a similar operation.
TEST_F(Golden_, SlavesLedsBatteriesAndSensors) {
  // On message 561 the remaining arguments go where there is room: SlaveScan(A) puts A in param,
  // SlaveUnRegister(A) puts it in extra, and SlaveSearch(5, 2) sends 5 in extra and 2 in param.
  run({
      {"GetBattery record",
       [](D& d) {
         // The record form sets param to 1 and expects 14 bytes. It accepts status -1 but not 13
         // bytes, so the length alone decides.
         Record<14> b;
         return d.GetBattery(b);
       },
       2, 524, 1, 0, 0, 0, st(-1, 14), st(0, 13)},
      {"GetBattery values",
       [](D& d) {
         // The same message with param 0 returns two numbers and no payload. Both variables are
         // initialised because their contents are sent as value and extra; a reply with a single
         // payload byte is refused.
         std::uint32_t v = A, e = B;
         return d.GetBattery(v, e);
       },
       2, 524, 0, A, B, 0, st(-1), st(0, 1)},
      {"GetHeadSetBattery",
       [](D& d) {
         // The request is the same as in the record form of GetBattery, so the two rows differ in
         // the reply they refuse: 13 bytes there and 15 here, one on each side of the required 14.
         Record<14> b;
         return d.GetHeadSetBattery(b);
       },
       2, 524, 1, 0, 0, 0, ok0(14), st(0, 15)},
      {"SetDeviceLedColor", [](D& d) { return d.SetDeviceLedColor(A); }, 2, 610, 0, A, 0, 0, st(-1), st(0, 1)},
      {"SetDeviceLedEnable", [](D& d) { return d.SetDeviceLedEnable(true); }, 2, 632, 0, 1, 0, 0, ok0(), st(0, 1)},
      {"SetDeviceLedBlink", [](D& d) { return d.SetDeviceLedBlink(rec<33>()); }, 2, 633, 0, 0, 0, 33, ok0(), st(2)},
      {"SetSlaveLedColor", [](D& d) { return d.SetSlaveLedColor(A, B); }, 8, 2052, 0, A, B, 0, st(-1), st(0, 1)},
      {"SetSlaveLedEnable", [](D& d) { return d.SetSlaveLedEnable(A, true); }, 8, 2055, 0, A, 1, 0, ok0(), st(1)},
      {"SetSlaveLedBlink", [](D& d) { return d.SetSlaveLedBlink(A, rec<33>()); }, 8, 2056, 0, A, 0, 33, ok0(), st(1)},
      {"GetBaseConnectState",
       [](D& d) {
         Record<201> s;
         return d.GetBaseConnectState(s);
       },
       2, 665, 0, 0, 0, 0, ok0(201), st(1)},
      {"GetAttachDevVersion",
       [](D& d) {
         Record<1344> v;
         return d.GetAttachDevVersion(v);
       },
       2, 669, 0, M1, 0, 0, ok0(1344), st(-1, 1344)},
      {"GetDect",
       [](D& d) {
         Record<429> r;
         return d.GetDect(r);
       },
       2, 564, 0, 0, 0, 0, ok0(429), st(1)},
      {"SlaveGetInfo", [](D& d) { return d.SlaveGetInfo(); }, 2, 561, 0, 1, 0, 0, ok0(), st(-1)},
      {"SlaveGetBatery", [](D& d) { return d.SlaveGetBatery(); }, 2, 561, 0, 2, 0, 0, ok0(), st(-1)},
      {"SlaveScan", [](D& d) { return d.SlaveScan(A); }, 2, 561, A, 3, 0, 0, ok0(), st(-1)},
      {"SlaveGetScanStatus",
       [](D& d) {
         // Initialised because the current content is sent in extra. A variable that is purely an
         // output can stay uninitialised in these lambdas, but one that is also sent needs a known
         // value, or the extra column could not be predicted.
         std::uint32_t s = A;
         return d.SlaveGetScanStatus(s);
       },
       2, 561, 0, 4, A, 0, ok0(), st(1)},
      {"SlaveGetDectDongleStatus",
       [](D& d) {
         std::uint32_t s = A;
         return d.SlaveGetDectDongleStatus(s);
       },
       2, 561, 0, 5, A, 0, ok0(), st(1)},
      {"SlaveUnRegister", [](D& d) { return d.SlaveUnRegister(A); }, 2, 561, 0, 6, A, 0, ok0(), st(-1)},
      {"SlaveSearch", [](D& d) { return d.SlaveSearch(5, 2); }, 2, 561, 2, 7, 5, 0, ok0(), st(-1)},
      {"SlaveCameraFollowingShotSetVideoID", [](D& d) { return d.SlaveCameraFollowingShotSetVideoID(A, B); }, 8, 584, 0,
       1, B, 4, ok0(), st(-1)},
      {"SlaveCameraFollowingShotGetVideoID",
       [](D& d) {
         // The video id B takes the extra field here, and the slave A is not among the expected
         // header values; the request has 4 payload bytes instead. The Roi operations on the same
         // messages put the slave in extra and the region in a payload of 16 bytes.
         std::uint32_t v = B;
         return d.SlaveCameraFollowingShotGetVideoID(A, v);
       },
       8, 583, 0, 2, B, 4, ok0(), st(1)},
      {"SlaveCameraFollowingShotSetRoi", [](D& d) { return d.SlaveCameraFollowingShotSetRoi(A, rec<16>()); }, 8, 584, 0,
       3, A, 16, ok0(), st(-1)},
      {"SlaveCameraFollowingShotGetRoi",
       [](D& d) {
         // The record is both sent and filled, which is why it starts from rec<16>() and why the
         // request already has 16 bytes. The reply must have the same length; 15 bytes are
         // refused.
         auto r = rec<16>();
         return d.SlaveCameraFollowingShotGetRoi(A, r);
       },
       8, 583, 0, 4, A, 16, ok0(16), st(0, 15)},
      {"SlaveCameraSetFps", [](D& d) { return d.SlaveCameraSetFps(A, B); }, 8, 2050, 0, A, B, 0, ok0(), st(-1)},
      {"SlaveCameraGetFps",
       [](D& d) {
         std::int32_t r;
         return d.SlaveCameraGetFps(A, r);
       },
       8, 2051, 0, A, 0, 0, st(25), st(-1)},
      {"SlaveCameraSetOff", [](D& d) { return d.SlaveCameraSetOff(A, B, 1); }, 8, 2053, 0, A, B, 1, ok0(), st(-1)},
      {"SlaveCameraSetupOsd", [](D& d) { return d.SlaveCameraSetupOsd(A, rec<172>()); }, 8, 2054, 0, A, 0, 172, ok0(),
       st(-1)},
      {"SlaveGetFeature",
       [](D& d) {
         // Status 1 is the accepted answer here and 0 is refused, although both replies bring the
         // full 64 bytes. The request has value 1 as well, with the slave in extra.
         FeatureList f;
         return d.SlaveGetFeature(A, f);
       },
       8, 591, 0, 1, A, 0, st(1, 64), st(0, 64)},
      {"SlaveCameraSetParam",
       [](D& d) {
         const std::uint8_t p[10] = {4};
         return d.SlaveCameraSetParam(A, p, 300);
       },
       8, 529, 0, 0, A, 10, ok0(), st(-1)},
      {"SlaveReset", [](D& d) { return d.SlaveReset(A, B); }, 8, 523, 0, A, B, 0, ok0(), st(-1)},
      {"SlaveCameraSetDetailedPIPParam", [](D& d) { return d.SlaveCameraSetDetailedPIPParam(A, rec<53>()); }, 8, 635, 0,
       A, 0, 53, ok0(), st(1)},
      {"SlaveCameraSetRatablePIPParam", [](D& d) { return d.SlaveCameraSetRatablePIPParam(A, rec<45>()); }, 8, 637, 0,
       A, 0, 45, ok0(), st(1)},
      {"SlaveCameraGetDetailedPIPParam",
       [](D& d) {
         auto r = rec<53>();
         return d.SlaveCameraGetDetailedPIPParam(A, r);
       },
       8, 634, 0, A, 0, 53, ok0(53), st(-1)},
      {"SlaveCameraGetRatablePIPParam",
       [](D& d) {
         auto r = rec<45>();
         return d.SlaveCameraGetRatablePIPParam(A, r);
       },
       8, 636, 0, A, 0, 45, ok0(45), st(1)},
      {"SlaveCameraSetPrivacyCoverStatus", [](D& d) { return d.SlaveCameraSetPrivacyCoverStatus(A, B); }, 8, 607, 0, B,
       A, 0, st(-1), st(0, 1)},
      {"SlaveCameraGetPrivacyCoverStatus", [](D& d) { return d.SlaveCameraGetPrivacyCoverStatus(A); }, 8, 608, 0, 0, A,
       0, st(1), st(0)},
      {"SetDeviceSleepSwitch", [](D& d) { return d.SetDeviceSleepSwitch(A); }, 2, 648, 0, 1, A, 0, ok0(), st(-1)},
      {"GetDeviceSleepSwitch",
       [](D& d) {
         // Value 0 selects reading and 1 selects setting on message 648. The content of v is sent
         // in extra in both directions.
         std::uint32_t v = A;
         return d.GetDeviceSleepSwitch(v);
       },
       2, 648, 0, 0, A, 0, ok0(), st(-1)},
      {"DeviceLedCtrl", [](D& d) { return d.DeviceLedCtrl(A, B); }, 2, 709, 0, A, B, 0, ok0(), st(-1)},
      {"GetDeviceSensorValue",
       [](D& d) {
         // Two sensors are asked for, so value is 2 and the payload is 16 bytes, 8 for each. The
         // reply needs status 1: the same 16 bytes with status 0 are refused.
         std::vector<SensorValue> v;
         return d.GetDeviceSensorValue({3, 9}, v);
       },
       2, 710, 0, 2, 0, 16, Reply{1, 16, 0, ""}, Reply{0, 16, 0, ""}},
  });
}

// The four TLS rows on message 712 have an operation number from 1 to 4 in value, and the reply
// must repeat it as its status. GetTlsCsr accepts status 1 and refuses 2, and SendTlsCsr accepts 2
// and refuses 0. Status 0 is therefore not a success for this message. GetTlsCertificate also
// checks the length: status 3 is right in both replies, but 4115 bytes are one too few.
TEST_F(Golden_, PassthroughAndTls) {
  // The certificate records are allocated on the heap because of their size. Where a row passes
  // *std::make_unique<...>() directly, the temporary lives until the end of the full expression,
  // so the record stays valid for the whole call but must not be kept beyond it. In the CertDelete
  // row value 2 selects the operation and A goes to extra.
  run({
      {"PassThough", [](D& d) { const std::uint8_t x[9] = {}; return d.PassThough(x, 0); }, 2, 703, 0, 0, 0, 9, ok0(),
       st(0, 1)},
      {"PassthoughReq", [](D& d) { Record<112> r; return d.PassthoughReq(r); }, 2, 702, 0, 0, 0, 0, ok0(112),
       st(1, 112)},
      {"CertGetInfoList", [](D& d) { auto l = std::make_unique<Record<4272>>(); return d.CertGetInfoList(*l); }, 2, 563,
       0, 3, 0, 0, ok0(4272), st(1, 4272)},
      {"CertDelete", [](D& d) { return d.CertDelete(A); }, 2, 563, 0, 2, A, 0, ok0(), st(-1)},
      {"GetTlsCsr", [](D& d) { auto r = std::make_unique<Record<4116>>(); return d.GetTlsCsr(*r, 300); }, 2, 712, 0, 1,
       0, 0, st(1, 4116), st(2, 4116)},
      {"SendTlsCsr", [](D& d) { return d.SendTlsCsr(A, *std::make_unique<Record<4116>>()); }, 2, 712, 0, 2, A, 4116,
       st(2), st(0)},
      {"GetTlsCertificate", [](D& d) { auto r = std::make_unique<Record<4116>>(); return d.GetTlsCertificate(A, *r); },
       2, 712, 0, 3, A, 0, st(3, 4116), st(3, 4115)},
      {"SendTlsCertificate", [](D& d) { return d.SendTlsCertificate(*std::make_unique<Record<4116>>()); }, 2, 712, 0, 4,
       0, 4116, st(4), st(1)},
      {"SetPassthroughControl", [](D& d) { return d.SetPassthroughControl(A); }, 2, 707, 0, A, 0, 0, ok0(), st(1)},
      {"GetPassthroughControl", [](D& d) { std::uint32_t v; return d.GetPassthroughControl(A, v); }, 2, 707, 0, A, 0, 0,
       ok0(), st(1)},
  });
}

}  // namespace
