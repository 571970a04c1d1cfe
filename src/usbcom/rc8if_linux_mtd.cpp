// Flash (MTD) access for firmware upgrade, the bulk data path and the slave upgrade messages. The
// MTD operations run without the exchange lock (their rows say so): the caller keeps other traffic
// off the device meanwhile, since a reply on uid 3 is matched by msg only.
#include <cstring>

#include "platform/device_ids.h"
#include "usbcom/os.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

constexpr int kMtdInfoMinimum = 200;
constexpr int kMtdVendorAt = 32;
constexpr std::uint32_t kWithFlag = 0x100;

std::uint32_t flashParam(std::uint8_t partition, bool flag) { return partition | (flag ? kWithFlag : 0u); }

}  // namespace

bool Rc8IfLinux::MtdUpgradeStart() { return Op(77); }
bool Rc8IfLinux::MtdUpgradeEnd() { return Op(78); }

bool Rc8IfLinux::MtdGetInfo(Record<3548>& info) {
  info.fill(0);
  Record<3548> reply{};
  OpCall call = MakeCall({}, {}, reply, 5 * timeouts_.responseMs);
  call.accept = [](const OpCall& c) {
    return c.replyLength >= kMtdInfoMinimum &&
           (c.received[kMtdVendorAt] | (c.received[kMtdVendorAt + 1] << 8)) == device_ids::kVendorId;
  };
  if (!Exchange(79, call)) return false;
  info = reply;
  return true;
}

bool Rc8IfLinux::MtdGetInfoExt(Record<3548>& info) {
  info.fill(0);
  return false;
}

bool Rc8IfLinux::MtdSetLock(std::uint8_t partition, std::uint32_t n) { return Op(81, {partition, n}); }

int Rc8IfLinux::MtdWrite(std::uint8_t partition, std::uint32_t offset, ConstBytes data, bool flag) {
  if (data.empty()) return 0;
  return Op(82, {flashParam(partition, flag), offset}, data) ? static_cast<int>(data.size()) : 0;
}

int Rc8IfLinux::MtdRead(std::uint8_t partition, std::uint32_t offset, Bytes buffer, bool flag) {
  OpCall call = MakeCall({flashParam(partition, flag), offset}, {}, buffer, -1);
  if (!Exchange(83, call)) return -1;
  // The device names the bytes it meant to send; anything else (a longer reply included) is refused.
  return call.replyLength <= static_cast<int>(buffer.size()) &&
                 static_cast<std::uint32_t>(call.replyLength) == call.replyExtra
             ? call.replyLength
             : -1;
}

bool Rc8IfLinux::MtdErase(std::uint8_t partition, std::uint32_t offset, std::uint32_t length) {
  return Op(84, {partition, offset, length});
}

bool Rc8IfLinux::MtdFlush(std::uint8_t partition, std::uint32_t n) { return Op(85, {partition, n}); }

bool Rc8IfLinux::MtdCheck(std::uint8_t partition, std::uint32_t offset, std::uint32_t length, std::uint8_t flags,
                          std::uint32_t& result) {
  return OpOut(86, result, {static_cast<std::uint32_t>(flags) * 256u + partition, offset, length});
}

bool Rc8IfLinux::MtdDevCheckDone(std::uint8_t, std::uint32_t&) { return false; }
bool Rc8IfLinux::MtdSetRomInfo(ConstBytes) { return false; }
bool Rc8IfLinux::MtdCertificateWrite(std::uint32_t, ConstBytes) { return false; }
bool Rc8IfLinux::MtdCertificateRead(std::uint32_t, Bytes) { return false; }

int Rc8IfLinux::BulkWrite(ConstBytes data) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::BulkWrite", "channel rc8 sp is null");
    return -1;
  }
  return MsgSend(3, 777, 0, 0, 0, data.data(), static_cast<int>(data.size()));
}

int Rc8IfLinux::BulkRead(Bytes) { return 0; }

int Rc8IfLinux::BulkCrcCheck(std::uint32_t crc) {
  std::uint8_t payload[4];
  for (int i = 0; i < 4; ++i) payload[i] = static_cast<std::uint8_t>(crc >> (8 * i));
  OpCall call = MakeCall({}, payload, {}, -1);
  if (!Exchange(232, call)) return -1;
  const auto result = static_cast<std::int32_t>(call.replyValue);
  if (result != 0) USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::BulkCrcCheck", "bulk crc check failed, retval:%d\n", result);
  return result;
}

bool Rc8IfLinux::BulkRecvUpdateEvent(Record<1548>& event, int timeoutMs) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::BulkRecvUpdateEvent";
  if (channel_ && channel_->UsesQueues()) {
    // The channel's own hook takes every uid 7 message, so no wait could ever see one: it would
    // only hold the exchange lock, which other processes share, for its whole time. A failure now.
    USBCOM_TRACE(4, kFn, "no update event reaches a channel with queues, nothing to wait for");
    channel_->SetStatus(kStatusFailed);
    return false;
  }
  if (!Lock(kFn, timeouts_.lockMs)) return false;
  const int n = MsgRecv(7, 114, nullptr, nullptr, nullptr, event.data(), static_cast<int>(event.size()),
                        timeoutMs < 0 ? timeouts_.responseMs : timeoutMs);
  Unlock(n >= 0);
  return n >= 0;
}

bool Rc8IfLinux::SlaveUpgrade(const Record<580>& record) { return Op(329, {}, record); }

bool Rc8IfLinux::SlaveRequireUpgradeStatus(std::uint32_t& status) { return OpOut(330, status, {status}); }

bool Rc8IfLinux::SlaveGetRomCacheInfo(std::uint32_t index, Record<544>& record) {
  Record<544> reply{};
  if (!Op(369, {index}, record, reply)) return false;
  record = reply;
  return true;
}

}  // namespace NS_USBCOM
