/*
 * Converts link frame headers between their byte layout and the usbhdr struct, and computes the
 * two checksums that travel in them. Nothing here keeps state or takes a lock. The flags field
 * steers both directions: the fields at offsets 16 to 23 are read or written when
 * USBHDR_FLAG_CHECKS is set. usbhdr_write stores them as given, so a sender encodes the header,
 * adds CRC and sequence, and runs usbhdr_header_sum over the encoded bytes last.
 */
#include "gadget/usbhdr.h"

#include <zlib.h>

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  // Each byte is widened before its shift, because a promoted int holding 0x80 shifted left by 24
  // would not fit a signed 32-bit value.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" {

size_t usbhdr_size(uint16_t flags) { return (flags & USBHDR_FLAG_CHECKS) ? USBHDR_SIZE_CHECKED : USBHDR_SIZE; }

int usbhdr_read(const uint8_t* frame, size_t length, usbhdr* out) {
  if (!frame || !out || length < USBHDR_SIZE) return -22;
  // Decoding into a local copy leaves *out untouched when the frame is refused, and leaves the
  // check fields 0 when the flag is clear.
  usbhdr header{};
  header.version = frame[USBHDR_OFF_VERSION];
  header.type = frame[USBHDR_OFF_TYPE];
  header.sid = get16(frame + USBHDR_OFF_SID);
  header.total = get32(frame + USBHDR_OFF_TOTAL);
  header.chunk = get16(frame + USBHDR_OFF_CHUNK);
  header.flags = get16(frame + USBHDR_OFF_FLAGS);
  header.handle = get32(frame + USBHDR_OFF_HANDLE);
  if (header.flags & USBHDR_FLAG_CHECKS) {
    // The flags raise the minimum length: 20 bytes pass the first test, but the header sum at
    // offset 22 would lie beyond them.
    if (length < USBHDR_SIZE_CHECKED) return -22;
    header.crc = get32(frame + USBHDR_OFF_CRC);
    header.sequence = get16(frame + USBHDR_OFF_SEQUENCE);
    header.header_sum = get16(frame + USBHDR_OFF_HEADER_SUM);
  }
  *out = header;
  return 0;
}

void usbhdr_write(uint8_t* frame, const usbhdr* header) {
  frame[USBHDR_OFF_VERSION] = header->version;
  frame[USBHDR_OFF_TYPE] = header->type;
  put16(frame + USBHDR_OFF_SID, header->sid);
  put32(frame + USBHDR_OFF_TOTAL, header->total);
  put16(frame + USBHDR_OFF_CHUNK, header->chunk);
  put16(frame + USBHDR_OFF_FLAGS, header->flags);
  put32(frame + USBHDR_OFF_HANDLE, header->handle);
  if (header->flags & USBHDR_FLAG_CHECKS) {
    put32(frame + USBHDR_OFF_CRC, header->crc);
    put16(frame + USBHDR_OFF_SEQUENCE, header->sequence);
    put16(frame + USBHDR_OFF_HEADER_SUM, header->header_sum);
  }
}

uint32_t usbhdr_crc32(const uint8_t* data, size_t length) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt per call.
  while (length > 0) {
    const uInt part = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc = ::crc32(crc, data, part);
    data += part;
    length -= part;
  }
  return static_cast<uint32_t>(crc);
}

uint16_t usbhdr_header_sum(const uint8_t* frame) {
  uint32_t sum = 0;
  // The sign matters: bytes 0x01 and 0xFF add up to 0 here, not 256. Negative values wrap in the
  // unsigned sum, and keeping its low 16 bits gives the modulo 65536.
  for (int i = 0; i < USBHDR_OFF_HEADER_SUM; ++i) sum += static_cast<uint32_t>(static_cast<int8_t>(frame[i]));
  return static_cast<uint16_t>(sum);
}

const char* usbhdr_type_name(int type) {
  switch (type) {
    case USBHDR_RAWDATA: return "RAWDATA";
    case USBHDR_SOCKOPEN: return "SOCKOPEN";
    case USBHDR_SOCKCLOSE: return "SOCKCLOSE";
    case USBHDR_SOCKCTRL: return "SOCKCTRL";
    case USBHDR_SOCKDATA: return "SOCKDATA";
    case USBHDR_LEDSET: return "LEDSET";
    case USBHDR_LEDGET: return "LEDGET";
    case USBHDR_UPGRADE: return "UPGRADE";
    case USBHDR_REBOOT: return "REBOOT";
    case USBHDR_FILEOPEN: return "FILEOPEN";
    case USBHDR_FILECLOSE: return "FILECLOSE";
    case USBHDR_FILEDATA: return "FILEDATA";
    case USBHDR_SYSINFO: return "SYSINFO";
    case USBHDR_SYSCLR: return "SYSCLR";
    case USBHDR_SYSSET: return "SYSSET";
    case USBHDR_SYSCMD: return "SYSCMD";
    case USBHDR_DEVDINFO: return "DEVDINFO";
    case USBHDR_EVENT: return "EVENT";
    default: return "unknow";
  }
}

}  // extern "C"
