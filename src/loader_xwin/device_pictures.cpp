/*
 * Two stateless lookups keyed by device generation; a value outside the listed ones falls back to
 * the zrb31 picture but lights nothing, so the picture lookup never returns null.
 */
#include "loader_xwin/device_pictures.h"

const char* DeviceImageName(ZRBDeviceType device) {
  switch (device) {
    case ZRBDeviceType::first:
    case ZRBDeviceType::second: return "icon_home_zrb20.svg";
    case ZRBDeviceType::third: return "icon_home_zrb30.svg";
    default: return "icon_home_zrb31.svg";
  }
}

int DeviceLightIndex(ZRBDeviceType device) {
  switch (device) {
    case ZRBDeviceType::first:
    case ZRBDeviceType::second: return 0;
    case ZRBDeviceType::third: return 1;
    case ZRBDeviceType::newest: return 2;
    default: return -1;
  }
}
