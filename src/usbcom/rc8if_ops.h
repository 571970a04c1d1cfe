// The descriptor table of the Linux device operations: one row per operation that follows the
// request/reply pattern, read by the one engine (Rc8IfLinux::Exchange) that carries it out.
//
// The engine, for a row:
//  1. no channel: trace "[NS_USBCOM::Rc8IfLinux::<name>()]:channel rc8 sp is null" (4), fail;
//  2. with `lock` (unless the call's `lockHeld`), take the channel's exchange lock (refused: fail,
//     no trace of its own);
//  3. send msg (or its uid 6 twin) with param/value/extra from the row and the request payload;
//  4. unless the row awaits nothing, receive the reply (same uid and msg; the request's session
//     when `session`) within the row's time-out;
//  5. check the reply length rule, the status rule on the reply's value (preset when no reply
//     came), and the call's own acceptance check, all before the lock is released; the reply's
//     payload waits in the engine's own buffer meanwhile and reaches the call's reply place only
//     when every check passed;
//  6. with `lock` (the same): release, exchange status 0 on success or 2, and sleep 1 ms for rows
//     of kind kReq (kGet and kSet rows are the two shorthand exchanges, which do not sleep);
//  7. on success (or as soon as a reply came, with kOutOnReply) hand the row's output out.
#pragma once

#include <cstdint>
#include <functional>

#include "usbcom/rc8if.h"

namespace NS_USBCOM {

enum class OpKind : std::uint8_t {
  kGet,  // no request payload; the reply's payload must be exactly the reply buffer's size
  kSet,  // a request payload; success when a reply came whose status is not negative
  kReq,  // the full pattern with the row's own rules, and the 1 ms sleep
};

// Where a request field comes from: a constant, or argument i of the call.
struct OpField {
  bool fromArg = false;
  std::uint32_t v = 0;
};
constexpr OpField k(std::uint32_t v) { return {false, v}; }
constexpr OpField k(int v) { return {false, static_cast<std::uint32_t>(v)}; }
constexpr OpField arg(int i) { return {true, static_cast<std::uint32_t>(i)}; }

enum class ReplyRule : std::uint8_t {
  kNone,     // nothing awaited: success once the request went out whole
  kIgnored,  // awaited, but the outcome does not matter: success once sent
  kAny,      // a reply; its payload, cut to the reply buffer
  kEmpty,    // a reply without payload
  kExact,    // a reply whose payload is exactly the reply buffer's size
};

enum class StatusRule : std::uint8_t {
  kNone,
  kNotNegative,
  kZero,
  kNotMinusOne,
  kNonZero,
  kOne,
  kEcho,  // equal to the request's value (the sub-command)
};

// What the call's out word receives.
enum class OpOutput : std::uint8_t {
  kNone,
  kValue,         // the reply's value
  kExtra,         // the reply's extra
  kExtraNonZero,  // 1 when extra is not 0
  kExtraIsOne,    // 1 when extra is 1
  kExtraLow8,
  kExtraLow16,
};

// Row flags.
enum : std::uint8_t {
  kTwin = 1,        // has a twin in the debug message set (uid 6)
  kSession = 2,     // the reply must carry the request's session
  kNoSleep = 4,     // a kReq row that skips the 1 ms sleep
  kOutOnReply = 8,  // the output is written whenever a reply came
  kNoLock = 16,     // no exchange lock, no exchange status, no sleep
};

// Row time-outs besides a fixed number of ms.
enum : int {
  kRecvTimeout = 0,  // the object's reply time-out
  kArgTimeout = -1,  // the call's time-out (below 1: the reply time-out)
};

struct OpRow {
  int slot;
  const char* name;
  OpKind kind;
  std::uint8_t uid;
  std::uint16_t msg;
  std::uint8_t flags;
  OpField param, value, extra;
  int timeoutMs;
  ReplyRule reply;
  StatusRule status;
  std::int32_t preset;  // the status word when no reply came
  OpOutput output;
};

// The row of `slot`; null for an operation without one (written by hand or left at the default).
const OpRow* linuxOpRow(int slot);
// Every row, in slot order.
const OpRow* linuxOpRows(int& count);

// One call of a row: its arguments and buffers in, what the reply carried out.
struct OpCall {
  std::uint32_t args[3] = {0, 0, 0};
  ConstBytes payload;     // the request payload (ignored by kGet rows)
  Bytes reply;            // the reply payload's place, written on success only; its size is the
                          // capacity (and kExact's size)
  int timeoutMs = -1;     // for kArgTimeout rows
  std::uint16_t msg = 0;  // not 0: this msg instead of the row's (operations with two message forms)
  std::uint32_t* out = nullptr;
  // Extra acceptance of a reply, judged before the lock is released (status 2 when refused); it
  // reads the reply's payload in `received`.
  std::function<bool(const OpCall&)> accept;
  // The caller holds the exchange lock and releases it: the engine neither takes nor releases it,
  // and leaves the exchange status and the sleep to the caller.
  bool lockHeld = false;

  bool sent = false;
  int replyLength = -1;  // the reply's whole payload length; -1 when none came
  ConstBytes received;   // while `accept` runs: the reply place's size, the reply's payload first
                         // (cut to the capacity), the caller's bytes after it
  std::uint16_t replyParam = 0;
  std::uint32_t replyValue = 0;
  std::uint32_t replyExtra = 0;
  bool outWritten = false;
};

}  // namespace NS_USBCOM
