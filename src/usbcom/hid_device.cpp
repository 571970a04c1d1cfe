/*
 * Finds HID interfaces, opens them and moves reports and feature data through them. HidEnumIf
 * turns raw enumeration results into HidInfo records. HidChannelBasePrivate::OpenBase opens a
 * HIDIorw, lets it fill the channel's HidInfo and only then stores it in iorw_ for other calls to
 * use. Read, Write and the feature calls copy that shared pointer under mutex_ and work on the
 * copy without the lock, so a slow transfer does not hold up Close. Close takes the pointer out,
 * and the interface is closed when the last copy goes.
 */
#include "usbcom/hid_device.h"

#include <mutex>
#include <new>

#include "foundation/checksums.h"
#include "usbcom/os.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// At most 511 bytes, not splitting a UTF-8 sequence.
std::string bounded(const std::string& text) {
  // Example: a three-byte character at offsets 510 to 512 would be cut at 511. The byte at 511 is
  // a continuation byte (10xxxxxx), so end steps back to the lead byte at 510, and the result has
  // 510 bytes without that character.
  constexpr std::size_t kMax = 511;
  if (text.size() <= kMax) return text;
  std::size_t end = kMax;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// ---- HidInfo ----

HidInfo::HidInfo(const RawHidDeviceInfo& raw)
    : path_(bounded(raw.path)),
      vendorId_(raw.vendorId),
      productId_(raw.productId),
      serial_(bounded(raw.serial)),
      release_(raw.releaseNumber),
      manufacturer_(bounded(raw.manufacturer)),
      product_(bounded(raw.product)),
      usagePage_(raw.usagePage),
      usage_(raw.usage),
      interface_(raw.interfaceNumber) {}

void HidInfo::SetPath(const std::string& path) { path_ = bounded(path); }

// Replaces all three strings, even with empty ones; the path, ids, usage and interface number stay
// as enumeration set them.
void HidInfo::SetOpenInfo(const std::string& manufacturer, const std::string& product, const std::string& serial,
                          int reportLength) {
  manufacturer_ = bounded(manufacturer);
  product_ = bounded(product);
  serial_ = bounded(serial);
  reportLength_ = reportLength;
}

// ---- HidEnumIf ----

bool HidEnumIf::Enum(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial) {
  static constexpr const char* kFn = "NS_USBCOM::HidEnumIf::Enum";
  // Cleared before the enumeration, so a search that finds nothing does not leave the former
  // devices in the list.
  list_.clear();
  const std::vector<RawHidDeviceInfo> raw = rawHidEnumerate(vendorId, productId, false);
  USBCOM_TRACE(6, kFn, "enum vid:0x%x, pid:0x%x, sn:%s", vendorId, productId, serial.c_str());
  if (raw.empty()) {
    USBCOM_TRACE(4, kFn, "enum device none");
    return false;
  }
  for (const RawHidDeviceInfo& node : raw) {
    auto info = std::make_shared<HidInfo>(node);
    USBCOM_TRACE(6, kFn, "enum vid:0x%x, pid:0x%x, dev sn:%s, usage_page:0x%x, interface:%d", info->VendorId(),
                 info->ProductId(), info->SerialNumber().c_str(), info->UsagePage(), info->InterfaceNumber());
    if (serial.empty() || equalsIgnoreCase(serial, info->SerialNumber())) {
      USBCOM_TRACE(6, kFn, "device found, sn:%s", info->SerialNumber().c_str());
      // The move empties info, so the traces that read it have to come before.
      list_.push_back(std::move(info));
    }
  }
  // True says only that the ids matched something. A caller that asked for a serial has to look at
  // Count() as well.
  return true;
}

std::shared_ptr<HidInfo> HidEnumIf::At(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return list_[static_cast<std::size_t>(index)];
}

// ---- HIDIorw ----

HIDIorw::HIDIorw() {
  static std::once_flag hooked;
  std::call_once(hooked, [] {
    // Raw levels are shifted by 2, so raw level 1 is traced as 4. The text goes in as an argument
    // of "%s", so a percent sign in it is not taken as a format.
    rawHidSetPrintHook([](int level, const char* text) { TraceHandler::instance().print(level + 2, "%s", text); });
  });
}

// This is what closes an interface after HidChannelBasePrivate::Close: it runs when the last
// shared pointer to the object goes.
HIDIorw::~HIDIorw() {
  if (device_) Close();
}

// An interface still open is closed first, so the object holds one at a time, and a failed open
// leaves it with none.
bool HIDIorw::Open(const std::string& path, bool exclusive) {
  if (device_) Close();
  for (int attempt = 0; attempt < 4; ++attempt) {
    // No wait before the first attempt; a path that keeps failing costs three waits, 30 ms in all,
    // besides the attempts.
    if (attempt > 0) osSleepMs(10);
    device_ = rawHidOpen(path, exclusive);
    USBCOM_TRACE(6, "NS_USBCOM::HIDIorw::Open", "iorw open, handle:%ld", static_cast<long>(Handle()));
    if (device_) return true;
  }
  return false;
}

bool HIDIorw::Close() {
  // Traced before the device is handed over, while Handle() can still read its number.
  USBCOM_TRACE(6, "NS_USBCOM::HIDIorw::Close", "iorw close, handle:%ld", static_cast<long>(Handle()));
  rawHidClose(std::move(device_));
  return true;
}

// Only sets a mark on the device and closes nothing, so a call in progress on another thread keeps
// a valid device.
void HIDIorw::Abandon() {
  if (device_) device_->abandoned = true;
}

int HIDIorw::Handle() const { return device_ && device_->device ? device_->device->nativeHandle() : 0; }

// The raw functions take the device by reference, so the null test has to come before the
// dereference; the same holds for the three calls below.
int HIDIorw::Read(std::uint8_t* buffer, std::size_t length, int timeoutMs) {
  return device_ ? rawHidRead(*device_, buffer, length, timeoutMs) : kNotOpen;
}

int HIDIorw::Write(const std::uint8_t* data, std::size_t length) {
  return device_ ? rawHidWrite(*device_, data, length) : kNotOpen;
}

int HIDIorw::GetFeature(std::uint8_t* buffer, std::size_t length) {
  return device_ ? rawHidGetFeature(*device_, buffer, length) : kNotOpen;
}

int HIDIorw::SetFeature(const std::uint8_t* data, std::size_t length) {
  return device_ ? rawHidSetFeature(*device_, data, length) : kNotOpen;
}

bool HIDIorw::GetInfo(HidInfo& info) {
  // Not open: there is no handle to read from, and the record keeps what it has.
  if (!device_) return false;
  // The results of the three reads are not checked: one missing string does not keep the others or
  // the report length from being recorded.
  std::string manufacturer, product, serial;
  rawHidGetManufacturer(*device_, manufacturer);
  rawHidGetProduct(*device_, product);
  rawHidGetSerial(*device_, serial);
  info.SetOpenInfo(manufacturer, product, serial, device_->inputReportLength);
  return true;
}

bool HIDIorw::GetIndexedString(int index, std::string& out) {
  // Cleared first, so the caller's former text does not survive when no interface is open.
  out.clear();
  return device_ && rawHidGetIndexedString(*device_, index, out);
}

// ---- ChannelPipe ----

ChannelPipe& ChannelPipe::Instance() {
  // A function-local static: built on the first call, and the language makes that safe when
  // several threads arrive at once.
  static ChannelPipe pipe;
  return pipe;
}

// With null as the answer, OpenBase makes a new HIDIorw for each open.
std::shared_ptr<HIDIorw> ChannelPipe::Find(const std::string&) { return nullptr; }

bool ChannelPipe::Release(const std::string&, const std::shared_ptr<HIDIorw>&) { return true; }

// ---- HidChannelBasePrivate ----

HidChannelBasePrivate::HidChannelBasePrivate(std::uint16_t reportId)
    : reportIds_{reportId}, info_(std::make_shared<HidInfo>()) {}

// Returns a counted reference, so the record stays alive for the caller even if SetHidInfo
// replaces it meanwhile. The lock does not cover the record's fields.
std::shared_ptr<HidInfo> HidChannelBasePrivate::GetHidInfo() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return info_;
}

void HidChannelBasePrivate::SetHidInfo(std::shared_ptr<HidInfo> info) {
  std::lock_guard<std::mutex> guard(mutex_);
  info_ = std::move(info);
}

std::shared_ptr<HIDIorw> HidChannelBasePrivate::Iorw() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return iorw_;
}

bool HidChannelBasePrivate::IsOpen() const {
  // The local copy keeps the object alive between the null test and the call, even if Close runs
  // in between.
  const std::shared_ptr<HIDIorw> iorw = Iorw();
  return iorw && iorw->IsOpen();
}

bool HidChannelBasePrivate::Close() {
  std::shared_ptr<HIDIorw> iorw;
  std::shared_ptr<HidInfo> info;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Moving the pointer out under the lock leaves iorw_ null, so of two closes at once one gets
    // the handle and the other returns false. The HidInfo stays, and with it the path for a later
    // open with an empty one.
    iorw = std::move(iorw_);
    info = info_;
  }
  if (!iorw) return false;
  // The handle closes with its last reference, here unless a call on another thread still uses it,
  // which then gives up its writes soon.
  iorw->Abandon();
  ChannelPipe::Instance().Release(info ? info->Path() : std::string(), iorw);
  return true;
}

// Two error values are possible without an interface: -1 when the channel holds no HIDIorw, and
// kNotOpen when it holds one that is not open. Read and the feature calls do the same.
int HidChannelBasePrivate::Write(const std::uint8_t* report, std::size_t length) {
  const std::shared_ptr<HIDIorw> iorw = Iorw();
  return iorw ? iorw->Write(report, length) : -1;
}

int HidChannelBasePrivate::Read(std::uint8_t* buffer, std::size_t length, int timeoutMs) {
  const std::shared_ptr<HIDIorw> iorw = Iorw();
  return iorw ? iorw->Read(buffer, length, timeoutMs) : -1;
}

int HidChannelBasePrivate::GetFeature(std::uint8_t* buffer, std::size_t length) {
  const std::shared_ptr<HIDIorw> iorw = Iorw();
  return iorw ? iorw->GetFeature(buffer, length) : -1;
}

int HidChannelBasePrivate::SetFeature(const std::uint8_t* data, std::size_t length) {
  const std::shared_ptr<HIDIorw> iorw = Iorw();
  return iorw ? iorw->SetFeature(data, length) : -1;
}

// Works on a local HIDIorw without holding mutex_, so IsOpen and the transfer calls are not held
// up while the open retries. On failure iorw_ is not touched.
bool HidChannelBasePrivate::OpenBase(const std::string& path, bool exclusive) {
  static constexpr const char* kFn = "NS_USBCOM::HidChannelBasePrivate::Open";
  USBCOM_TRACE(6, kFn, "open, path:%s exclusive:%d", path.c_str(), exclusive ? 1 : 0);
  ChannelPipe& pipe = ChannelPipe::Instance();
  std::shared_ptr<HIDIorw> iorw = path.empty() ? nullptr : pipe.Find(path);
  if (!iorw) iorw = std::shared_ptr<HIDIorw>(new (std::nothrow) HIDIorw());
  if (!iorw) {
    USBCOM_TRACE(4, kFn, "open failed, iorw is nullptr");
    return false;
  }
  const std::shared_ptr<HidInfo> info = GetHidInfo();
  if (!info) {
    USBCOM_TRACE(4, kFn, "open failed, hidinfo is nullptr");
    return false;
  }
  std::string usePath = path;
  if (usePath.empty()) {
    usePath = info->Path();
    USBCOM_TRACE(6, kFn, "path is null, use HidInfo path:%s", usePath.c_str());
  }
  if (!iorw->Open(usePath, exclusive)) {
    USBCOM_TRACE(4, kFn, "open fail, path:%s", usePath.c_str());
    pipe.Release(usePath, iorw);
    return false;
  }
  iorw->GetInfo(*info);
  // A path already recorded is kept, even when another one was passed in; a later open with an
  // empty path uses the recorded one.
  if (info->Path().empty()) info->SetPath(usePath);
  std::lock_guard<std::mutex> guard(mutex_);
  // Stored last, so a thread that finds a handle here finds it open and its HidInfo filled.
  iorw_ = std::move(iorw);
  return true;
}

}  // namespace NS_USBCOM
