// USB string descriptors by index, which the HID driver does not expose: read through libusb from
// the USB device behind a hidraw node.
#pragma once

#include <string>

namespace NS_USBCOM {

// String descriptor `index` (1..255) of the USB device behind `hidrawPath` ("/dev/hidrawN"), in
// UTF-8. False when the path is not a hidraw node, the device cannot be found or opened (access to
// /dev/bus/usb is needed), or it has no such string. Blocks for at most about 1 s.
bool readUsbStringDescriptor(const std::string& hidrawPath, int index, std::string& out);

}  // namespace NS_USBCOM
