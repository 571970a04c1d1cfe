// The device-operation interface of the HID library: one object per opened device, 426 operations
// in a fixed slot order. Every slot but the pure ones has a default that writes one trace line at
// level 4, "[NS_USBCOM::Rc8If::<name>()]:notice, default impl interface", and returns the slot's
// failure value without touching any argument. rc8IfSlots() is that table; the operations are
// declared here as their implementations arrive (the file transfer, the channel forwarders and the
// generic value so far).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace NS_USBCOM {

class OSMessageH;

// Result codes of the block file transfer.
enum : int {
  kFileOk = 0,
  kFileNegativeHandle = 1,    // pull into memory: the device refused the prepare with a handle below 0
  kFileShortWrite = 2,        // pull into a host file: fewer bytes written than the file size
  kFileNoName = 10082,        // no host file name, or nothing to push
  kFileNoMemory = 10084,      // prepare failed otherwise (into memory), too large, or host file unusable
  kFileBroken = 10085,        // the block phase failed or the progress function stopped it
  kFileFailed = 10086,        // prepare failed, CRC mismatch, no device interface
};

enum class Rc8IfResult { kPure, kBool, kInt };

struct Rc8IfSlot {
  int slot;
  const char* name;
  Rc8IfResult result;
  int failure;  // for kInt; kBool slots fail with false
};

inline constexpr int kRc8IfSlotCount = 426;
const std::array<Rc8IfSlot, kRc8IfSlotCount>& rc8IfSlots();

// The default body of `slot`: the notice line and the failure value (false as 0). -1 for a pure or
// unknown slot (no line).
int rc8IfDefault(int slot);

// Progress of a transfer: the fraction done (0 to 1) after each block; false stops the transfer.
using FileProgress = std::function<bool(float done)>;

class Rc8If {
 public:
  virtual ~Rc8If() = default;

  // Slot 0: opens the first interface of the ids (see HidChannel::Open).
  virtual bool Open(std::uint16_t vendorId, std::uint16_t productId, const char* serial, std::uint16_t usagePage,
                    std::uint16_t usage, bool exclusive, int reserved);
  // Slot 1: opens the interface at `path`.
  virtual bool Open(const char* path, bool exclusive);
  virtual bool IsOpen() = 0;  // slot 3
  virtual bool Close() = 0;   // slot 4
  // Slot 8: asks the device for its 16-byte capability record.
  virtual bool Capacity();

  // Slots 32 to 34: push memory, or a host file, to the device as file `type`. A result code above.
  virtual int FilePush(int type, const std::string& data, const std::string& name, FileProgress progress);
  virtual int FilePush(int type, const std::u16string& hostPath, FileProgress progress);
  virtual int FilePush(int type, const char* hostPath, FileProgress progress);
  // Slots 37 to 39: pull file `type`/`name` from the device into `out`, or into a host file.
  virtual int FilePull(int type, const std::string& name, std::string& out, FileProgress progress);
  virtual int FilePull(int type, const std::string& name, const std::u16string& hostPath, FileProgress progress);
  virtual int FilePull(int type, const std::string& name, const char* hostPath, FileProgress progress);

  // Slot 111: the handler of device event 63 (pass-through data).
  virtual bool SetPTEventHandle(OSMessageH* handler);
  // Slot 401: report length of the channel's framing; 0 without.
  virtual int GetReportLen();
  // Slot 402: 1 when the device has the debug message set on uid 6.
  virtual int GetNewDbg();
  // Slot 406: the device's 258-byte generic value `key` into `record` (258 bytes).
  virtual bool GetDevGenericValue(std::uint32_t key, std::uint8_t* record);
  // Slot 421: the echo-cancelling ability flag of the device's interface.
  virtual bool IsSupportAEC();
  // Slot 423: the exchange status of the last operation: 0 ok, 1 lock refused, 2 failed.
  virtual int GetLastError();
};

}  // namespace NS_USBCOM
