// Opaque data between a host application and the device (passthrough), the device's TLS identity,
// and its CA certificates.
#include <algorithm>

#include "usbcom/os.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// Six tries with a wait between them make at most five waits of kBusyWaitMs, so one second of
// sleeping in the worst case.
constexpr int kLockTries = 6;
constexpr int kBusyWaitMs = 200;
// The largest size that VerifyTlsInfoData accepts in a result, 24 bytes less than the 6168-byte
// record around it.
constexpr std::uint32_t kMaxTlsResult = 6144;

std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

bool Rc8IfLinux::PassThough(ConstBytes data, int) { return Op(224, {}, data); }

// Takes the channel's lock for a pass-through sequence. After a true return the lock stays held
// until AfterPassThough is called; after false there is nothing to release.
bool Rc8IfLinux::BeforePassThough() {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::BeforePassThough", "channel rc8 sp is null");
    return false;
  }
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    if (channel_->MSG_Lock(0)) return true;
    // Waits only when the lock was refused; after another failure the next try follows at once.
    // The last try is not followed by a wait, since no attempt would come after it.
    if (attempt + 1 < kLockTries && channel_->GetStatus() == kStatusLockRefused) osSleepMs(kBusyWaitMs);
  }
  return false;
}

// Releases the lock that BeforePassThough took, so it belongs after a successful call of that one.
bool Rc8IfLinux::AfterPassThough() {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::AfterPassThough", "channel rc8 sp is null");
    return false;
  }
  channel_->MSG_Unlock();
  return true;
}

bool Rc8IfLinux::PassthoughReq(Record<112>& record) {
  Record<112> reply{};
  if (!Op(228, {}, {}, reply)) return false;
  record = reply;
  return true;
}

// The 4272-byte reply is gathered on the heap and copied over only on success, so the caller's
// list is not left half changed.
bool Rc8IfLinux::CertGetInfoList(Record<4272>& list) {
  std::vector<std::uint8_t> reply(list.size());
  if (!Op(337, {}, {}, reply)) return false;
  std::copy(reply.begin(), reply.end(), list.begin());
  return true;
}

bool Rc8IfLinux::CertDelete(std::uint32_t certificate) { return Op(338, {certificate}); }

// The request is copied out only after a successful exchange. In the failure trace, retval is 1
// when a reply of the full 4116 bytes came but was not accepted, and 0 when the reply was missing
// or had another length.
bool Rc8IfLinux::GetTlsCsr(Record<4116>& csr, int timeoutMs) {
  std::vector<std::uint8_t> reply(csr.size());
  OpCall call = MakeCall({}, {}, reply, timeoutMs);
  if (!Exchange(410, call)) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::GetTlsCsr", "get tls csr failed, retval:%d, wparam:%d",
                 call.replyLength == static_cast<int>(reply.size()) ? 1 : 0,
                 static_cast<std::int32_t>(call.replyValue));
    return false;
  }
  std::copy(reply.begin(), reply.end(), csr.begin());
  return true;
}

// Traces only a failure that came with a reply, as the traced value is taken from it. If nothing
// came back, the false return is the sole sign here.
bool Rc8IfLinux::SendTlsCsr(std::uint32_t n, const Record<4116>& csr) {
  OpCall call = MakeCall({n}, csr, {}, -1);
  const bool ok = Exchange(411, call);
  if (!ok && call.replyLength >= 0) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::SendTlsCsr", "send tls csr failed, wparam:%d",
                 static_cast<std::int32_t>(call.replyValue));
  }
  return ok;
}

bool Rc8IfLinux::GetTlsCertificate(std::uint32_t n, Record<4116>& certificate) {
  std::vector<std::uint8_t> reply(certificate.size());
  OpCall call = MakeCall({n}, {}, reply, -1);
  if (!Exchange(412, call)) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::GetTlsCertificate", "get tls certificate failed, retval:%d, wparam:%d",
                 call.replyLength == static_cast<int>(reply.size()) ? 1 : 0,
                 static_cast<std::int32_t>(call.replyValue));
    return false;
  }
  std::copy(reply.begin(), reply.end(), certificate.begin());
  return true;
}

bool Rc8IfLinux::SendTlsCertificate(const Record<4116>& certificate) {
  OpCall call = MakeCall({}, certificate, {}, -1);
  const bool ok = Exchange(413, call);
  if (!ok && call.replyLength >= 0) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::SendTlsCertificate", "send tls certificate failed, wparam:%d",
                 static_cast<std::int32_t>(call.replyValue));
  }
  return ok;
}

// The result is cleared first, so it holds no data of an earlier check even when this call fails.
bool Rc8IfLinux::VerifyTlsInfoData(const Record<6168>& record, Record<6168>& result, int timeoutMs) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::VerifyTlsInfoData";
  result.fill(0);
  OpCall call = MakeCall({}, record, result, timeoutMs);
  // The first four bytes of the result are its raw size in little-endian order; 6144 passes and
  // 6145 is refused. Because kFn is static, the lambda can use it without capturing it.
  call.accept = [](const OpCall& c) {
    // `received` is the whole zeroed result place (6168 bytes), so a reply shorter than the size
    // field reads as zeros after it.
    const std::uint32_t rawSize = getU32(c.received.data());
    if (rawSize > kMaxTlsResult) {
      USBCOM_TRACE(4, kFn, "verify tls info failed, result rawSize error:%d", static_cast<std::int32_t>(rawSize));
      return false;
    }
    return true;
  };
  const bool ok = Exchange(414, call);
  // A reply value of 5 still makes the call return false, but it is not traced as an error.
  if (!ok && call.replyLength >= 0 && call.replyValue != 5) {
    USBCOM_TRACE(4, kFn, "verify tls info failed, wparam:%d", static_cast<std::int32_t>(call.replyValue));
  }
  return ok;
}

bool Rc8IfLinux::SetPassthroughControl(std::uint32_t n) { return Op(417, {n}); }
bool Rc8IfLinux::GetPassthroughControl(std::uint32_t selector, std::uint32_t& value) {
  return OpOut(418, value, {selector});
}

}  // namespace NS_USBCOM
