// The object layer over raw HID: HidInfo describes one interface, HidEnumIf lists the interfaces of
// a device by ids and serial number, HIDIorw owns one open interface, ChannelPipe is where channels
// would share a handle, and HidChannelBasePrivate is the base of every channel (its report ids,
// handle and HidInfo). Not thread-safe by themselves: the channel serialises their use (one reader
// and one writer may share a HIDIorw).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbcom/os.h"
#include "usbcom/raw_hid.h"

namespace NS_USBCOM {

// Strings are UTF-8 and kept to at most 511 bytes (cut at a character boundary).
class HidInfo {
 public:
  HidInfo() = default;
  explicit HidInfo(const RawHidDeviceInfo& raw);
  virtual ~HidInfo() = default;

  const std::string& Path() const { return path_; }
  void SetPath(const std::string& path);
  const std::string& SerialNumber() const { return serial_; }
  const std::string& Manufacturer() const { return manufacturer_; }
  const std::string& Product() const { return product_; }
  std::uint16_t VendorId() const { return vendorId_; }
  std::uint16_t ProductId() const { return productId_; }
  std::uint16_t ReleaseNumber() const { return release_; }
  std::uint16_t UsagePage() const { return usagePage_; }
  std::uint16_t Usage() const { return usage_; }
  int InterfaceNumber() const { return interface_; }
  // Input report length of the open interface; 0 until opened.
  int ReportLength() const { return reportLength_; }

  // What an open handle tells (HIDIorw::GetInfo), each string as it tells it ("" for one it lacks).
  void SetOpenInfo(const std::string& manufacturer, const std::string& product, const std::string& serial,
                   int reportLength);

 private:
  std::string path_;
  std::uint16_t vendorId_ = 0;
  std::uint16_t productId_ = 0;
  std::string serial_;
  std::uint16_t release_ = 0;
  std::string manufacturer_;
  std::string product_;
  std::uint16_t usagePage_ = 0;
  std::uint16_t usage_ = 0;
  int interface_ = -1;
  int reportLength_ = 0;
};

class HidEnumIf {
 public:
  virtual ~HidEnumIf() = default;
  // Lists the interfaces of `vendorId`/`productId` (see rawHidEnumerate) whose serial number equals
  // `serial` ignoring ASCII case; an empty serial keeps all. True when the raw enumeration found any
  // interface, even when none had the serial.
  bool Enum(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial);
  int Count() const { return static_cast<int>(list_.size()); }
  // Null when out of range.
  std::shared_ptr<HidInfo> At(int index) const;

 private:
  std::vector<std::shared_ptr<HidInfo>> list_;
};

// Error of an operation on a HIDIorw without an open interface.
inline constexpr int kNotOpen = -14;

// Lock and Unlock (OSCritical) serialise the users of one handle within this process; the library
// itself leaves that to the channel's locks.
class HIDIorw : public OSCritical {
 public:
  HIDIorw();  // points the raw print hook at the trace (once per process)
  ~HIDIorw() override;

  // Up to 4 attempts of rawHidOpen, 10 ms of the process clock apart; `exclusive` as there (an
  // interface another user holds is shared instead, one held alone refuses it). True when open.
  bool Open(const std::string& path, bool exclusive = false);
  // Traced on every call, with the handle closed (0 when none was open); true.
  bool Close();
  // Its owner lets go while other calls may still use it (they close it with the last reference):
  // a write in progress stops retrying after its current wait.
  void Abandon();
  bool IsOpen() const { return device_ != nullptr; }
  // Whether the open holds the interface alone.
  bool Alone() const { return device_ != nullptr && device_->exclusive; }
  // As the raw functions; kNotOpen when not open.
  int Read(std::uint8_t* buffer, std::size_t length, int timeoutMs);
  int Write(const std::uint8_t* data, std::size_t length);
  int GetFeature(std::uint8_t* buffer, std::size_t length);
  int SetFeature(const std::uint8_t* data, std::size_t length);
  // Manufacturer, product, serial number and report length of the open interface into `info`, a
  // string the interface lacks as "" (traced). True; false when not open (`info` left as it is).
  bool GetInfo(HidInfo& info);
  // String descriptor `index`; false when not open or unavailable.
  bool GetIndexedString(int index, std::string& out);
  int ReportLength() const { return device_ ? device_->inputReportLength : 0; }
  // The open interface's descriptor, for the traces; 0 when not open.
  int Handle() const;

 private:
  std::unique_ptr<RawHidDevice> device_;
};

// The process's one registry through which channels would share the handle of an interface.
// Handles are not shared: Find has none for any path and Release always leaves the handle to its
// holder to close, so every channel opens and closes its own (two channels on one path hold two).
class ChannelPipe : public OSCritical {
 public:
  static ChannelPipe& Instance();
  // The handle registered for `path`: always null.
  std::shared_ptr<HIDIorw> Find(const std::string& path);
  // True: the caller may close `handle` itself.
  bool Release(const std::string& path, const std::shared_ptr<HIDIorw>& handle);

 private:
  ChannelPipe() = default;
};

// Its handle may be closed while other threads call it: each call works on the handle it took,
// which stays open until the last such call lets go of it.
class HidChannelBasePrivate {
 public:
  explicit HidChannelBasePrivate(std::uint16_t reportId);
  virtual ~HidChannelBasePrivate() = default;

  virtual bool IsOpen() const;
  // Lets go of the interface handle, which closes once no call uses it. False when nothing was
  // open.
  virtual bool Close();
  // One report through the handle; -1 without one.
  virtual int Write(const std::uint8_t* report, std::size_t length);
  virtual int Read(std::uint8_t* buffer, std::size_t length, int timeoutMs);

  // Opens `path` ("" uses the HidInfo's path), alone with `exclusive` (see rawHidOpen), and fills
  // the HidInfo. True when open.
  bool OpenBase(const std::string& path, bool exclusive);
  int GetFeature(std::uint8_t* buffer, std::size_t length);
  int SetFeature(const std::uint8_t* data, std::size_t length);

  const std::vector<std::uint16_t>& ReportIds() const { return reportIds_; }
  std::shared_ptr<HidInfo> GetHidInfo() const;
  void SetHidInfo(std::shared_ptr<HidInfo> info);
  // The open handle, null when closed.
  std::shared_ptr<HIDIorw> Iorw() const;

 private:
  std::vector<std::uint16_t> reportIds_;
  mutable std::mutex mutex_;  // guards the two pointers below, not what they point to
  std::shared_ptr<HIDIorw> iorw_;
  std::shared_ptr<HidInfo> info_;
};

}  // namespace NS_USBCOM
