// The device link frame on the wire: one frame per HID report of the link size, a header
// (`usbhdr`), then `chunk` payload bytes, then filler. All fields little-endian. This header is
// shared by the library and the device simulator; it depends only on zlib.
//
//   offset width field
//   0      1     version     always 1; also the HID report id
//   1      1     type        frame type, at most 100
//   2      2     sid         message id; every frame of a message and its answer carry it
//   4      4     total       payload length of the whole message
//   8      2     chunk       payload bytes in this frame
//   10     2     flags       USBHDR_FLAG_*
//   12     4     handle      socket, file or command handle, or loop id; 0 when none
//   -- only with USBHDR_FLAG_CHECKS --
//   16     4     crc         CRC-32 (zlib's) of this frame's chunk bytes at offset 24
//   20     2     sequence    link sequence number
//   22     2     header_sum  sum of bytes 0..21, each taken as a signed byte, modulo 65536
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

#define USBHDR_VERSION 1
#define USBHDR_LINK_SIZE 1024
#define USBHDR_SIZE 16
#define USBHDR_SIZE_CHECKED 24
#define USBHDR_MAX_TYPE 100

#define USBHDR_OFF_VERSION 0
#define USBHDR_OFF_TYPE 1
#define USBHDR_OFF_SID 2
#define USBHDR_OFF_TOTAL 4
#define USBHDR_OFF_CHUNK 8
#define USBHDR_OFF_FLAGS 10
#define USBHDR_OFF_HANDLE 12
#define USBHDR_OFF_CRC 16
#define USBHDR_OFF_SEQUENCE 20
#define USBHDR_OFF_HEADER_SUM 22

#define USBHDR_FLAG_LOOP 0x0001u      // loop-channel frame
#define USBHDR_FLAG_CHECKS 0x0008u    // crc, sequence and header sum present (24-byte header)
#define USBHDR_FLAG_RESULT 0x0020u    // answers a request of the same type and sid
#define USBHDR_FLAG_FILEDATA 0x0040u  // a FILEDATA frame that carries file data

// Frame types with a name in log lines.
enum {
  USBHDR_RAWDATA = 0,
  USBHDR_SOCKOPEN = 1,
  USBHDR_SOCKCLOSE = 2,
  USBHDR_SOCKCTRL = 3,
  USBHDR_SOCKDATA = 4,
  USBHDR_LEDSET = 10,
  USBHDR_LEDGET = 11,
  USBHDR_UPGRADE = 12,
  USBHDR_REBOOT = 13,
  USBHDR_FILEOPEN = 20,
  USBHDR_FILECLOSE = 21,
  USBHDR_FILEDATA = 22,
  USBHDR_SYSINFO = 30,
  USBHDR_SYSCLR = 31,
  USBHDR_SYSSET = 32,
  USBHDR_SYSCMD = 33,
  USBHDR_DEVDINFO = 49,
  USBHDR_EVENT = 100
};

typedef struct usbhdr {
  uint8_t version;
  uint8_t type;
  uint16_t sid;
  uint32_t total;
  uint16_t chunk;
  uint16_t flags;
  uint32_t handle;
  uint32_t crc;         // the three check fields are 0 without USBHDR_FLAG_CHECKS
  uint16_t sequence;
  uint16_t header_sum;
} usbhdr;

// 24 with USBHDR_FLAG_CHECKS in `flags`, else 16.
size_t usbhdr_size(uint16_t flags);

// Decodes the header at the front of `frame`. 0; -22 when `length` is shorter than the header
// its flags announce (the payload is not checked against `chunk`).
int usbhdr_read(const uint8_t* frame, size_t length, usbhdr* out);

// Encodes `header` into the first usbhdr_size(header->flags) bytes of `frame`, check fields as
// given (usbhdr_header_sum computes the sum over what was written).
void usbhdr_write(uint8_t* frame, const usbhdr* header);

// CRC-32 of IEEE 802.3 (zlib's crc32) of `length` bytes.
uint32_t usbhdr_crc32(const uint8_t* data, size_t length);

// Sum of bytes 0..21 of an encoded header, each as a signed byte, modulo 65536.
uint16_t usbhdr_header_sum(const uint8_t* frame);

// The type's name for log lines ("SOCKDATA"), "unknow" for a type without one.
const char* usbhdr_type_name(int type);

}  // extern "C"
