// Device commands. Each is one frame of its own type, written at once or queued with its answer
// awaited. This far: the system information cached at bring-up (and refreshed by the device's
// SYS_READY event), and the two commands of the bring-up.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gadget/gbase.h"

extern "C" {

// Copy a cached text of the device into `out` (null is allowed: only the check and the log line),
// always terminated: 16 bytes for the MAC, device IP, host IP (as the device sees it) and software
// version, 32 for the hardware version and the serial number (the HID interface's). 0; GBASE_EFAULT
// for a device number above 15 or a device that is not up (not GBASE_ENODEV).
int gmisc_mac(int device, char* out);
int gmisc_devip(int device, char* out);
int gmisc_hstip(int device, char* out);
int gmisc_swver(int device, char* out);
int gmisc_hwver(int device, char* out);
int gmisc_sn(int device, char* out);

// Inside the library.
struct hwork_dev;
struct hwork_sysinfo;
// SYSINFO: asks the device for its system information (serial left empty); waits sysinfo_wait_ms.
// 0; GBASE_ENOMEM; GBASE_EFAULT when the submit or the answer failed or the answer's status is not
// 0.
int gmisc_sysinfo(struct hwork_dev* device, struct hwork_sysinfo* out);
// SYSCLR: clears the system flags in `mask`; waits sysclr_wait_ms. 0; GBASE_ENOMEM; GBASE_EFAULT.
int gmisc_sysclr(struct hwork_dev* device, uint32_t mask);

// Copies a fixed-size text field of the device (`field_size` bytes, not necessarily terminated)
// into `out` of `out_size` bytes: up to the first NUL, at most out_size - 1 characters, the rest of
// `out` zero.
void gmisc_copy_text(char* out, size_t out_size, const uint8_t* field, size_t field_size);

}  // extern "C"
