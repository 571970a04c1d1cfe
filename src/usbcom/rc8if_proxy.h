// The public face of the HID library: an application holds one proxy, opens a device through it by
// channel type and calls device operations on it. The proxy forwards each call to the protocol
// object of its last OpenHID, so callers need not know which protocol the device speaks nor
// manage that object's lifetime.
//
// Without a protocol object every operation answers with its fixed "nothing open" result (listed
// per operation) and never throws. Calls may come from several threads; OpenHID must not run while
// other calls on the same proxy are in progress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "usbcom/hid_channel_rc8.h"
#include "usbcom/rc8if.h"

namespace NS_USBCOM {

// Channel types of OpenHID.
enum : int {
  kChannelMcu = 2,    // microcontroller devices: Rc8IfMcu
  kChannelLinux = 3,  // devices that run Linux: Rc8IfLinux
};

class Rc8IfProxyPrivate;

class Rc8IfProxy {
 public:
  // `sink` receives the device events of every protocol object made (not owned; may be null);
  // `useQueues` turns on the per-uid message queues of their channels.
  Rc8IfProxy(EventIf* sink, bool useQueues);
  // Releases the protocol object; never closes the device on its own (call Close first).
  virtual ~Rc8IfProxy();
  Rc8IfProxy(const Rc8IfProxy&) = delete;
  Rc8IfProxy& operator=(const Rc8IfProxy&) = delete;

  // Forwarded operations (slots 1 to 15), arguments and results as in Rc8If. The bulk ones go to
  // the held object as directly as the others: the private half keeps only state.
  virtual int BulkWrite(ConstBytes data);                                      // none: 0
  virtual int BulkRead(Bytes buffer);                                          // none: 0
  virtual int BulkCrcCheck(std::uint32_t crc);                                 // none: -1
  virtual bool BulkRecvUpdateEvent(Record<1548>& event, int timeoutMs);        // none: false
  virtual bool GetTlsCsr(Record<4116>& csr, int timeoutMs);                    // none: false
  virtual bool SendTlsCsr(std::uint32_t n, const Record<4116>& csr);           // none: false
  virtual bool GetTlsCertificate(std::uint32_t n, Record<4116>& certificate);  // none: false
  virtual bool SendTlsCertificate(const Record<4116>& certificate);            // none: false
  virtual bool VerifyTlsInfoData(const Record<6168>& record, Record<6168>& result,
                                 int timeoutMs);                                     // none: false
  virtual bool SetPassthroughControl(std::uint32_t n);                               // none: false
  virtual bool GetPassthroughControl(std::uint32_t selector, std::uint32_t& value);  // none: false
  virtual bool SetDisplayBurnInTest(std::uint8_t mode);                              // none: false
  virtual bool GetBtStatus(std::uint32_t item, std::uint32_t& status);               // none: false
  virtual bool IsSupportAEC();                                                       // none: false
  virtual bool SetupTestProcess();                                                   // none: false

  // Makes a new protocol object for `type` (kChannelMcu or kChannelLinux; any other type is
  // refused, traced, and keeps the object held before) and opens the first interface matching the
  // ids (see HidChannel::Open: `usage` must match exactly, 0 included; product 0 takes any product
  // of the family); an MCU object then greets the device. The new object is held whether or not it
  // opened. True when it opened.
  bool OpenHID(int type, std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
               std::uint16_t usagePage, std::uint16_t usage, bool exclusive);
  // Closes the device of the held object, which stays held. False when none is held.
  bool Close();
  // Pulls device file `type`/`name` into `out` (Rc8If::FilePull). A file-transfer code;
  // kFileFailed (10086) when no object is held.
  int FilePull(int type, const std::string& name, std::string& out, FileProgress progress);
  // The device's generic value `key` (258 bytes) into `record`. False when none is held; `record`
  // may be partly written on failure.
  bool GetDevGenericValue(std::uint32_t key, Record<258>& record);

 protected:
  // Releases the held object now (its channel's receive thread is joined). For a subclass that is
  // its own event sink: call it first in the destructor, so no event reaches a half-destroyed sink.
  void ReleaseInterface();

 private:
  std::unique_ptr<Rc8IfProxyPrivate> private_;
};

}  // namespace NS_USBCOM
