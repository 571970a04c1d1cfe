// The USB ids of the Zorbelle device family: the one place they are defined. The device link
// library, the HID library, the device simulator and the udev rule (generated from this file by
// the build, see packaging/udev/) all take them from here; keep the two macros below on one line
// each, the build reads them with a pattern.
#pragma once

#include <stdint.h>

#define ZRB_USB_VENDOR_ID 0x3A1E
// The main product id first, then the ten other members of the family accepted with it.
#define ZRB_USB_PRODUCT_IDS 0x0A01, 0x0A02, 0x0A03, 0x0A04, 0x0A05, 0x0A06, 0x0A07, 0x0A08, 0x0A09, 0x0A0A, 0x0A0B

// The device's vendor-specific interface carries the link: this usage page, and reports of this
// many bytes (report-id byte included).
#define ZRB_USB_LINK_USAGE_PAGE 0xFFFF
#define ZRB_USB_LINK_REPORT_LENGTH 1024

namespace device_ids {

inline constexpr uint16_t kVendorId = ZRB_USB_VENDOR_ID;
inline constexpr uint16_t kProductIds[] = {ZRB_USB_PRODUCT_IDS};
inline constexpr uint16_t kMainProductId = kProductIds[0];

// The device's USB manufacturer and product strings (what the simulator gives).
inline constexpr const char* kManufacturer = "Quorvane";
inline constexpr const char* kProductName = "Zorbelle";

// True for any of the family's eleven product ids.
constexpr bool isFamilyProduct(uint16_t product) {
  for (uint16_t id : kProductIds) {
    if (id == product) return true;
  }
  return false;
}

// The family members whose storage product id does not name the model ("Zub"): these product ids
// are the first generation ("ZRB20") and the third ("ZRB30").
inline constexpr uint16_t kFirstGenerationProductIds[] = {0x0A01, 0x0A02};
inline constexpr uint16_t kThirdGenerationProductIds[] = {0x0A03, 0x0A04, 0x0A05, 0x0A06};

}  // namespace device_ids
