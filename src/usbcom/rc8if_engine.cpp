// The engine of the table-driven Linux operations (see rc8if_ops.h for its steps).
#include <algorithm>
#include <string>
#include <vector>

#include "usbcom/os.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/rc8if_ops.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// Judges the reply's value field read as a signed number, so 0xFFFFFFFF counts as -1: it fails
// kNotNegative and kNotMinusOne but passes kNonZero.
bool statusOk(StatusRule rule, std::int32_t status, std::uint32_t requestValue) {
  switch (rule) {
    case StatusRule::kNone:
      return true;
    case StatusRule::kNotNegative:
      return status >= 0;
    case StatusRule::kZero:
      return status == 0;
    case StatusRule::kNotMinusOne:
      return status != -1;
    case StatusRule::kNonZero:
      return status != 0;
    case StatusRule::kOne:
      return status == 1;
    // Compared unsigned, so a request value with its top bit set still matches its echo.
    case StatusRule::kEcho:
      return static_cast<std::uint32_t>(status) == requestValue;
  }
  return false;
}

std::uint32_t outputOf(OpOutput output, const OpCall& call) {
  switch (output) {
    case OpOutput::kNone:
      return 0;
    case OpOutput::kValue:
      return call.replyValue;
    case OpOutput::kExtra:
      return call.replyExtra;
    case OpOutput::kExtraNonZero:
      return call.replyExtra != 0 ? 1 : 0;
    case OpOutput::kExtraIsOne:
      return call.replyExtra == 1 ? 1 : 0;
    case OpOutput::kExtraLow8:
      return call.replyExtra & 0xFFu;
    case OpOutput::kExtraLow16:
      return call.replyExtra & 0xFFFFu;
  }
  return 0;
}

}  // namespace

std::string Rc8IfLinux::Qualified(const char* operation) { return std::string("NS_USBCOM::Rc8IfLinux::") + operation; }

// Takes at most three arguments and drops the rest. With fewer, the remaining places keep what
// OpCall starts with.
OpCall Rc8IfLinux::MakeCall(std::initializer_list<std::uint32_t> args, ConstBytes payload, Bytes reply, int timeoutMs) {
  OpCall call;
  int i = 0;
  for (std::uint32_t a : args) {
    if (i < 3) call.args[i++] = a;
  }
  call.payload = payload;
  call.reply = reply;
  call.timeoutMs = timeoutMs;
  return call;
}

bool Rc8IfLinux::Op(int slot, std::initializer_list<std::uint32_t> args, ConstBytes payload, Bytes reply,
                    int timeoutMs) {
  OpCall call = MakeCall(args, payload, reply, timeoutMs);
  return Exchange(slot, call);
}

// Runs one table row under the channel lock. A slot without a row fails before the lock is tried.
// Besides the result, call keeps sent, the reply fields and outWritten, so a caller can tell a
// failed send from a refused reply.
bool Rc8IfLinux::Exchange(int slot, OpCall& call) {
  const OpRow* row = linuxOpRow(slot);
  if (row == nullptr) return false;
  const std::string fn = Qualified(row->name);
  // If the row needs no lock or the caller holds it, this function neither unlocks nor sets the
  // channel status. The null check that Lock would make is then done in the other branch.
  const bool locked = !(row->flags & kNoLock) && !call.lockHeld;
  if (locked) {
    if (!Lock(fn.c_str(), timeouts_.lockMs)) return false;
  } else if (!channel_) {
    USBCOM_TRACE(4, fn.c_str(), "channel rc8 sp is null");
    return false;
  }

  const std::uint16_t msg = call.msg != 0 ? call.msg : row->msg;
  // Twin rows ignore their own uid: DebugRoute picks both uid and message number.
  const Route route = (row->flags & kTwin) ? DebugRoute(msg) : Route{row->uid, msg};
  auto field = [&call](OpField f) { return f.fromArg ? call.args[f.v % 3] : f.v; };
  const std::uint32_t requestValue = field(row->value);
  const bool withPayload = row->kind != OpKind::kGet && !call.payload.empty();
  const int length = withPayload ? static_cast<int>(call.payload.size()) : 0;
  std::uint16_t session = 0;
  // MsgSend returns the payload length or -1, so an empty request succeeds with 0 == 0.
  call.sent = MsgSend(route.uid, route.msg, static_cast<std::uint16_t>(field(row->param)), requestValue,
                      field(row->extra), withPayload ? call.payload.data() : nullptr, length, &session) == length;
  bool ok = call.sent;

  if (ok && row->reply != ReplyRule::kNone) {
    int timeout = row->timeoutMs;
    // The row's time-out comes first, then the caller's, then the default: a kArgTimeout row
    // called with 0 ends up with responseMs.
    if (timeout == kArgTimeout) timeout = call.timeoutMs;
    if (timeout < 1) timeout = timeouts_.responseMs;
    std::uint16_t param = 0;
    // MsgRecv writes value only for a reply it accepts, so after a failed receive the preset is
    // what call.replyValue holds.
    std::uint32_t value = static_cast<std::uint32_t>(row->preset);
    std::uint32_t extra = 0;
    // The reply lands in a copy of the caller's place first (the checks may read the whole of it,
    // as they would the place itself); the place takes the reply only once every check passed.
    std::vector<std::uint8_t> received(call.reply.begin(), call.reply.end());
    const int capacity = static_cast<int>(received.size());
    call.replyLength = MsgRecv(route.uid, route.msg, &param, &value, &extra, capacity ? received.data() : nullptr,
                               capacity, timeout, (row->flags & kSession) ? &session : nullptr);
    call.received = ConstBytes(received.data(), received.size());
    // The reply length may be -1 or exceed the place: with a capacity of 16, a length of 40 copies
    // 16 bytes and -1 copies none.
    const auto replied = static_cast<std::ptrdiff_t>(std::clamp(call.replyLength, 0, capacity));
    call.replyParam = param;
    call.replyValue = value;
    call.replyExtra = extra;
    const int n = call.replyLength;
    switch (row->reply) {
      case ReplyRule::kIgnored:
        ok = true;
        break;
      case ReplyRule::kAny:
        ok = n >= 0;
        break;
      case ReplyRule::kEmpty:
        ok = n == 0;
        break;
      case ReplyRule::kExact:
        // The length is that of the whole payload, not of the copied part, so a reply that is too
        // long fails as well.
        ok = n == capacity;
        break;
      case ReplyRule::kNone:
        break;
    }
    if (row->reply != ReplyRule::kIgnored) {
      ok = ok && statusOk(row->status, static_cast<std::int32_t>(value), requestValue);
      if (ok && call.accept) ok = call.accept(call);
    }
    if (ok) std::copy(received.begin(), received.begin() + replied, call.reply.begin());
    // The view points into the local vector, which ends with this block, so accept must not keep
    // it.
    call.received = {};
    // With kOutOnReply the output is written even when a check refused the reply, provided one
    // arrived.
    if (call.out && row->output != OpOutput::kNone && (ok || ((row->flags & kOutOnReply) && n >= 0))) {
      *call.out = outputOf(row->output, call);
      call.outWritten = true;
    }
  }

  // Only request rows without kNoSleep pause after the release.
  if (locked) Unlock(ok, row->kind == OpKind::kReq && !(row->flags & kNoSleep));
  return ok;
}

}  // namespace NS_USBCOM
