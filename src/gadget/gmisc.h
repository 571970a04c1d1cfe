// Device commands. Each is one frame of its own type, written at once ("direct") or queued with its
// answer awaited. The system information is cached at bring-up (and refreshed by the device's
// SYS_READY event).
//
// Common results: GBASE_ENODEV for a device number above 15 or a device that is not up;
// GBASE_ENOMEM when the request cannot be made. A direct command returns 0 once its frame was
// written (the device's reaction is not awaited) and GBASE_EFAULT when the write failed. A queued
// command returns GBASE_EFAULT when the submit or the wait for its answer failed (listeners get
// USB_RES_TIMEOUT), or at once when the library's stop begins (gbase_shutdown), and then leaves
// its outputs untouched. The stop ends a transfer's or a shell command's wait the same way.
// Strings go into fixed fields of the payload, cut to the field size - 1.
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

// LEDSET (direct): led, mode, value, value2 as the device takes them.
int gmisc_led_set(int device, int led, int mode, int value, int value2);
// LEDGET (1000 ms): the led's mode, value and value2 into the outputs (each may be null).
int gmisc_led_get(int device, int led, int* mode, int* value, int* value2);
// UPGRADE (direct): asks the device to install the image at `path` (a device path). GBASE_EINVAL
// for a null or empty path.
int gmisc_upgrade(int device, const char* path);
// Upgrade check (500 ms): the device's verdict on the image at `path` into `out` (may be null; the
// value's meaning is the device's). GBASE_EINVAL for a null or empty path.
int gmisc_upgrade_check(int device, const char* path, int* out);
// Error flag (500 ms) into `out` (may be null).
int gmisc_errflag_get(int device, int* out);
// A device daemon query (500 ms): `key` is read as a text of at most 63 characters, the answer's
// 128 bytes go to `out` (may be null). The result is the daemon's own return value (which may be
// non-zero on a good exchange), or a negative code; GBASE_EFAULT without sending anything when
// the device did not report the daemon at bring-up. GBASE_EINVAL for a null key.
int gmisc_devdinfo(int device, const char* key, int service, int option, char* out);
// Sets an environment variable of the device (direct). Name up to 63, value up to 127 characters.
// GBASE_EINVAL for a null name or value.
int gmisc_env_set(int device, int type, const char* name, const char* value);
// Reads one (500 ms): 128 bytes into `out` (may be null). GBASE_EINVAL for a null name.
int gmisc_env_get(int device, int type, const char* name, char* out);
// REBOOT (direct) after `timeout` (the device's unit).
int gmisc_reboot(int device, int timeout);
// Factory reset (direct).
int gmisc_factory_reset(int device);
// SYSSET with the boot-to-RAM mask (direct).
int gmisc_bootram(int device);
// Wi-Fi information (1000 ms): the first 112 answer bytes into `out` (may be null).
int gmisc_wifiinfo(int device, uint8_t* out);
// Wi-Fi connection on (`on` not 0) or off, queued at the head (2000 ms).
int gmisc_wificonn_set(int device, int on);
// Wi-Fi diagnosis (2000 ms): 264 answer bytes into `out` (may be null).
int gmisc_wifidiag_get(int device, uint8_t* out);
// BYOD mode (direct). The get only asks: the mode arrives later as an event (gevent.h).
int gmisc_byodmode_set(int device, int state);
int gmisc_byodmode_get(int device);

// Runs a shell command on the device (SYSCMD, at most 127 characters are sent). With `out` and a
// `size` above 1, waits up to 15000 ms for the output, which the device ends with a 0 byte: it is
// copied into `out`, cut at size - 1 bytes, and `out` stays terminated; a cut output ends the
// wait. Otherwise returns once the frame is written. 0; GBASE_EINVAL for a null or empty command;
// GBASE_ENODEV; GBASE_ENOMEM; GBASE_EIO when the submit failed; GBASE_ETIMEDOUT when the output
// did not end in time (what arrived is in `out`); GBASE_EFAULT when the library's stop has begun
// (at any of its steps, also once the device is taken down) or ended that wait.
int gmisc_runcmd(int device, char* out, int size, const char* command);

// Loop channels: a local endpoint for the device's loop frames with `loop_id` (not 0). The
// callback runs on the channel's own thread, once per message, and once with (context, null, 0 or
// -1) when the channel breaks. 0; GBASE_ENODEV; GBASE_EFAULT (also for id 0, and once the library's
// stop has begun, at any of its steps: even for an id whose channel is still open, and once the
// device is taken down).
typedef void (*gmisc_loop_fn)(void* context, const uint8_t* data, int length);
int gmisc_loop_open(int device, uint32_t loop_id, void* context, gmisc_loop_fn callback);
// Destroys the channel (waiting for its thread). The result carries no information.
int gmisc_loop_close(int device, uint32_t loop_id);
// Writes `length` bytes (not 0) as one loop message on the caller's thread; `done` (may be null)
// runs before the return with (the channel's context, write result). 0; GBASE_ENODEV for no device
// or no such channel; GBASE_EIO when it is broken; GBASE_EINVAL for null data or length 0;
// GBASE_ENOMEM; a negative write result.
typedef void (*gmisc_done_fn)(void* context, int result);
int gmisc_loop_send(int device, uint32_t loop_id, const uint8_t* data, int length, gmisc_done_fn done);

// File transfer (FILEOPEN, FILEDATA, FILECLOSE). Device paths are cut to 63 characters. The
// calling thread blocks for the whole transfer; the wait for a push's end or a pull's data is
// (size / 1 MiB, rounded down) x 2000 + 5000 ms. The device file is closed whenever it was opened.
// Once the library's stop has begun, every transfer fails with GBASE_EFAULT, at any of the stop's
// steps (also once the device is taken down).
//
// Pushes a local file. 0; GBASE_EINVAL for an empty argument, a file that cannot be read, an empty
// file (size 0 would ask for a pull) or one of 4 GiB or more; GBASE_EFAULT.
int gmisc_file_push(int device, const char* device_path, const char* local_path);
// Pushes `size` bytes. 0; GBASE_EINVAL for null data, size 0 or an empty path; GBASE_EIO when
// the device does not open the file (also when it is not up); GBASE_EFAULT.
int gmisc_file_push2(int device, const char* device_path, const uint8_t* data, int size);
// Pulls a device file into a local file, replaced whole through FileReplacement
// (foundation/files.h): a link is followed; a folder, FIFO, device node or socket is refused before
// the device is asked; a new file gets 0666 less the umask; a former file keeps its permission bits
// (never setuid, setgid or sticky), its access ACL and its owner where the process may set it;
// another user's file in a sticky folder others may write is refused. On every failure the
// local file stays as it was, unless an in-place write is cut short (part old, part new; see
// foundation/files.h). 0; GBASE_EINVAL for an empty argument, a local path that cannot be
// replaced, or a copy that cannot be put in its place, as when the path names another file than
// at the start (another pull's, committed first) (each logged with its reason);
// GBASE_ENODEV; GBASE_EFAULT (also for a device file of size 0); GBASE_ETIMEDOUT when not all data
// arrived in time. Data beyond the size the device announced is dropped.
int gmisc_file_pull(int device, const char* local_path, const char* device_path);
// The same into `sink`, called on the transfer's own thread with (context, data, length).
typedef void (*gmisc_sink_fn)(void* context, const uint8_t* data, int length);
int gmisc_file_pull2(int device, const char* device_path, void* context, gmisc_sink_fn sink);

// Stubs kept for callers: always -1.
int gmisc_get_location(int slot);
int gmisc_hid_scan_dev(void);
int hid_get_location(void);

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
// Fills `size` bytes with pseudo-random filler (the unused bytes of a payload). Thread-safe.
void gmisc_filler(uint8_t* data, size_t size);

}  // extern "C"
