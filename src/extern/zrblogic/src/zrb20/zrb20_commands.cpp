// Device commands. For now only the start-up check, which reads nothing until the HID adapter
// is in place.
#include "zrb20/ZRB20Interface.h"

void check_dev_base_info() {}
