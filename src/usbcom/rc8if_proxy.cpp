/*
 * Forwards device operations to one protocol object, which OpenHID makes as either the MCU or the
 * Linux kind according to the channel type. The object sits in a mutex-guarded shared pointer; a
 * call copies that pointer, lets go of the mutex and then runs on the object. OpenHID must come
 * first, since without a held object the forwarded calls only return their failure value. A later
 * OpenHID replaces the object, and ReleaseInterface drops it. Exceptions from protocol objects are
 * caught, traced and turned into the failure value.
 */
#include "usbcom/rc8if_proxy.h"

#include <exception>
#include <mutex>
#include <utility>

#include "usbcom/rc8if_linux.h"
#include "usbcom/rc8if_mcu.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

constexpr const char* kOpenFn = "NS_USBCOM::Rc8IfProxyPrivate::OpenHID";

// What OpenHID traces for each kind of protocol object.
struct OpenTexts {
  const char* trying;
  const char* opened;
  const char* failed;
};
constexpr OpenTexts kMcuTexts{"try to open mcu proto interface!", "open mcu proto interface success by info",
                              "mcu interface open failed"};
constexpr OpenTexts kLinuxTexts{"try to open linux proto interface!", "open linux proto interface success by info",
                                "linux interface open failed"};

}  // namespace

// The proxy's state: what every new protocol object is made with, and the object itself.
class Rc8IfProxyPrivate {
 public:
  Rc8IfProxyPrivate(EventIf* sink, bool useQueues) : sink_(sink), useQueues_(useQueues) {}

  // The held object for the duration of one call, so a concurrent replacement cannot free it
  // underneath; empty when none is held.
  std::shared_ptr<Rc8If> current() const {
    // The mutex covers the pointer copy only, so a long operation blocks neither OpenHID nor other
    // calls, and two threads may be inside the same object at once.
    std::lock_guard<std::mutex> guard(mutex_);
    return current_;
  }

  bool OpenHID(int type, std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
               std::uint16_t usagePage, std::uint16_t usage, bool exclusive) {
    std::shared_ptr<Rc8If> made;
    const OpenTexts* texts = nullptr;
    if (type == kChannelMcu) {
      made = std::make_shared<Rc8IfMcu>(sink_, kRc8ReportId, useQueues_);
      texts = &kMcuTexts;
    } else if (type == kChannelLinux) {
      made = std::make_shared<Rc8IfLinux>(sink_, kRc8ReportId, useQueues_, nullptr);
      texts = &kLinuxTexts;
    } else {
      // An unknown type returns before the swap, so the object held so far stays in place and
      // usable.
      USBCOM_TRACE(4, kOpenFn, "interface open failed,not found suit channel type here");
      return false;
    }
    std::shared_ptr<Rc8If> old;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // The new object becomes visible to other threads before it is opened, so a call arriving
      // now reaches an object whose Open has not finished.
      old = std::exchange(current_, made);
    }
    // Dropped outside the lock: its destructor waits for its receive thread, which may be in the
    // event sink calling back into this facade.
    old.reset();
    USBCOM_TRACE(6, kOpenFn, "%s", texts->trying);
    // Open goes through the local pointer, so a concurrent release or second OpenHID cannot free
    // the object meanwhile. True therefore means this object opened, not that it is still the held
    // one.
    if (made->Open(vendorId, productId, serial.c_str(), usagePage, usage, exclusive, 0)) {
      USBCOM_TRACE(6, kOpenFn, "%s", texts->opened);
      return true;
    }
    // The object that failed to open stays held and the former one is not restored, so later calls
    // go to the unopened object.
    USBCOM_TRACE(4, kOpenFn, "%s", texts->failed);
    return false;
  }

  void release() {
    // Declared outside the inner block so that it is destroyed after the guard, for the same
    // reason as in OpenHID.
    std::shared_ptr<Rc8If> old;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      old = std::move(current_);
    }
  }

 private:
  // Not owned here, and handed to every object made, so it must outlive them.
  EventIf* sink_;
  bool useQueues_;
  mutable std::mutex mutex_;  // guards current_ (the pointer, not the object)
  std::shared_ptr<Rc8If> current_;
};

namespace {

// Runs `call` on the held object; `none` when there is none or the call throws (nothing thrown
// by a protocol object leaves the library).
template <typename Result, typename Call>
Result forward(const Rc8IfProxyPrivate& state, Result none, Call&& call) {
  // This copy lasts until the function returns; if the proxy has let go meanwhile, the object is
  // destroyed here.
  const std::shared_ptr<Rc8If> object = state.current();
  if (!object) return none;
  try {
    return call(*object);
  } catch (const std::exception& error) {
    USBCOM_TRACE(3, "NS_USBCOM::Rc8IfProxy", "operation failed: %s", error.what());
  } catch (...) {
    USBCOM_TRACE(3, "NS_USBCOM::Rc8IfProxy", "operation failed");
  }
  return none;
}

}  // namespace

Rc8IfProxy::Rc8IfProxy(EventIf* sink, bool useQueues)
    : private_(std::make_unique<Rc8IfProxyPrivate>(sink, useQueues)) {}

// Defined where Rc8IfProxyPrivate is complete, which deleting it requires.
Rc8IfProxy::~Rc8IfProxy() = default;

void Rc8IfProxy::ReleaseInterface() { private_->release(); }

int Rc8IfProxy::BulkWrite(ConstBytes data) {
  return forward(*private_, 0, [&](Rc8If& o) { return o.BulkWrite(data); });
}
int Rc8IfProxy::BulkRead(Bytes buffer) {
  return forward(*private_, 0, [&](Rc8If& o) { return o.BulkRead(buffer); });
}
int Rc8IfProxy::BulkCrcCheck(std::uint32_t crc) {
  // The fallback is -1 here, whereas BulkWrite and BulkRead give 0.
  return forward(*private_, -1, [&](Rc8If& o) { return o.BulkCrcCheck(crc); });
}
bool Rc8IfProxy::BulkRecvUpdateEvent(Record<1548>& event, int timeoutMs) {
  return forward(*private_, false, [&](Rc8If& o) { return o.BulkRecvUpdateEvent(event, timeoutMs); });
}
bool Rc8IfProxy::GetTlsCsr(Record<4116>& csr, int timeoutMs) {
  return forward(*private_, false, [&](Rc8If& o) { return o.GetTlsCsr(csr, timeoutMs); });
}
bool Rc8IfProxy::SendTlsCsr(std::uint32_t n, const Record<4116>& csr) {
  return forward(*private_, false, [&](Rc8If& o) { return o.SendTlsCsr(n, csr); });
}
bool Rc8IfProxy::GetTlsCertificate(std::uint32_t n, Record<4116>& certificate) {
  return forward(*private_, false, [&](Rc8If& o) { return o.GetTlsCertificate(n, certificate); });
}
bool Rc8IfProxy::SendTlsCertificate(const Record<4116>& certificate) {
  return forward(*private_, false, [&](Rc8If& o) { return o.SendTlsCertificate(certificate); });
}
bool Rc8IfProxy::VerifyTlsInfoData(const Record<6168>& record, Record<6168>& result, int timeoutMs) {
  return forward(*private_, false, [&](Rc8If& o) { return o.VerifyTlsInfoData(record, result, timeoutMs); });
}
bool Rc8IfProxy::SetPassthroughControl(std::uint32_t n) {
  return forward(*private_, false, [&](Rc8If& o) { return o.SetPassthroughControl(n); });
}
bool Rc8IfProxy::GetPassthroughControl(std::uint32_t selector, std::uint32_t& value) {
  return forward(*private_, false, [&](Rc8If& o) { return o.GetPassthroughControl(selector, value); });
}
bool Rc8IfProxy::SetDisplayBurnInTest(std::uint8_t mode) {
  return forward(*private_, false, [&](Rc8If& o) { return o.SetDisplayBurnInTest(mode); });
}
bool Rc8IfProxy::GetBtStatus(std::uint32_t item, std::uint32_t& status) {
  return forward(*private_, false, [&](Rc8If& o) { return o.GetBtStatus(item, status); });
}
bool Rc8IfProxy::IsSupportAEC() {
  return forward(*private_, false, [](Rc8If& o) { return o.IsSupportAEC(); });
}
bool Rc8IfProxy::SetupTestProcess() {
  return forward(*private_, false, [](Rc8If& o) { return o.SetupTestProcess(); });
}

bool Rc8IfProxy::OpenHID(int type, std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
                         std::uint16_t usagePage, std::uint16_t usage, bool exclusive) {
  // OpenHID bypasses forward, which needs a held object, so it catches for itself. If making the
  // object throws, the old one remains; if Open throws, the new one stays held.
  try {
    return private_->OpenHID(type, vendorId, productId, serial, usagePage, usage, exclusive);
  } catch (...) {
    USBCOM_TRACE(3, kOpenFn, "interface open failed");
    return false;
  }
}

bool Rc8IfProxy::Close() {
  // The object stays held after closing; only ReleaseInterface, another OpenHID or the proxy's end
  // lets it go.
  return forward(*private_, false, [](Rc8If& o) { return o.Close(); });
}

int Rc8IfProxy::FilePull(int type, const std::string& name, std::string& out, FileProgress progress) {
  // The cast makes Result int, whatever type kFileFailed has. Moving progress is fine because
  // forward runs the lambda at most once.
  return forward(*private_, static_cast<int>(kFileFailed),
                 [&](Rc8If& o) { return o.FilePull(type, name, out, std::move(progress)); });
}

bool Rc8IfProxy::GetDevGenericValue(std::uint32_t key, Record<258>& record) {
  return forward(*private_, false, [&](Rc8If& o) { return o.GetDevGenericValue(key, record.data()); });
}

}  // namespace NS_USBCOM
