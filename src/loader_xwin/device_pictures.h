// The pictures that depend on the device generation (getDeviceType): the device on the pages and
// its light, and the device in the failed page's hint drawings.
#pragma once

#include "loader/loader_api.h"

// "icon_home_zrb30.svg" (3), "icon_home_zrb31.svg" (4 and none), "icon_home_zrb20.svg" (1, 2).
const char* DeviceImageName(ZRBDeviceType device);
// Which light is lit: 0 "ImageZRB20Light" (1, 2), 1 "ImageZRB30Light" (3), 2 "ImageZRB31Light"
// (4); -1 for none.
int DeviceLightIndex(ZRBDeviceType device);
