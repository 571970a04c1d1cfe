// HID access of the device link library: find the device's link interface, open it, and read and
// write its reports. Reports are ZRB_USB_LINK_REPORT_LENGTH (1024) bytes, report id (the frame's
// version byte) first. Everything logs at module GLOG_USB. Built on platform/hid.h, so the
// simulator's interfaces are used when ZORBELLE_SIM is set.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gadget/gbase.h"

extern "C" {

// Open records are drawn from a fixed table of this many.
#define HID_MAX_RECORDS 32
// A write that finds no room for this long (process clock) gives up with 0.
#define HID_WRITE_TIMEOUT_MS 4000
// Bytes of the serial number kept from the last interface opened (hid_last_serial).
#define HID_SERIAL_KEEP 32

typedef struct hid_dev hid_dev;

// Starts the library's USB context (kept until hid_exit) and clears the record
// table; later calls return 0 at once. 0; the USB library's negative code when it cannot start.
int hid_init(void);

// Closes every open record and ends the USB context (the library's full stop); hid_init may start
// it again. Not while another thread uses a record.
void hid_exit(void);

// Opens the first present interface that is the device's link: usage page 0xFFFF, vendor id
// `vendor`, product id `product` or another of the family's (platform/device_ids.h), and input
// reports of exactly 1024 bytes counting the id byte. `unused1` and `unused2` are ignored. Null
// when `vendor` is 0, hid_init fails, nothing matches, or every match fails to open or finds the
// table full. An interface this process already has open is passed over (a second handle would
// get the same reports). Records the interface's serial for hid_last_serial.
hid_dev* hid_open(uint16_t vendor, uint16_t product, int unused1, int unused2);

// Writes `length` bytes as one report. Returns the bytes written; 0 when no room came within
// HID_WRITE_TIMEOUT_MS (nothing written); minus the system error (-19 once unplugged), logged in
// the words of the step that failed (platform::hid::IoStep); GBASE_EINVAL for a null record or
// data or a length below 1.
int hid_write(hid_dev* device, const uint8_t* data, int length);

// Waits up to `ms` milliseconds of the process clock (negative: without limit, 0: takes only a
// report already queued) for one input report and copies it to `buffer`. Returns the bytes read;
// 0 on time-out (the report that arrives later is kept for the next call); -1 when `length` is
// below the report length (nothing read); minus the system error (-19 once unplugged), logged as
// a write's is; GBASE_EINVAL for a null record or buffer. One reader per record at a time.
int hid_read_timeout(hid_dev* device, uint8_t* buffer, int length, int ms);

// Closes the interface and frees the record. Not while another thread reads or writes it. Null is
// ignored.
void hid_close(hid_dev* device);

// The input report length of an open record; 0 for null.
int hid_get_report_length(hid_dev* device);

// Copies the first HID_SERIAL_KEEP bytes of the serial of the last interface opened into `out`
// (`size` bytes, always terminated); "" before any open.
void hid_last_serial(char* out, size_t size);

// The acceptance rule of hid_open for one interface, given as it is enumerated. 1 accepted, 0 not.
int hid_accepts(uint16_t vendor, uint16_t product, uint16_t usage_page, int input_report_length,
                uint16_t want_vendor, uint16_t want_product);

}  // extern "C"
