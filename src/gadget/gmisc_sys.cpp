/*
 * Builds the 280-byte system commands sent to a device, decodes their answers, and serves single
 * text fields from the information already held in the device's record. A command starts as
 * pseudo-random filler, has its meaningful bytes written over that, then goes through submit and
 * wait in one blocking call. The text getters send nothing: they copy from the record under its
 * info lock. The system query hands its result to the caller and does not store it in that record
 * itself.
 */
#include <string.h>

#include <atomic>

#include "gadget/glog.h"
#include "gadget/gmisc.h"
#include "gadget/hwork.h"
#include "gadget/usbhdr.h"

namespace {

constexpr int kCommandPayload = 280;
constexpr int kResultSize = 264;

// The payload of a command: unused bytes are filler, as the device expects.
void fillerPayload(uint8_t* payload) { gmisc_filler(payload, kCommandPayload); }

uint32_t wordAt(const uint8_t* data, size_t offset) {
  uint32_t value;
  memcpy(&value, data + offset, sizeof value);
  return value;
}

void putWord(uint8_t* data, size_t offset, uint32_t value) { memcpy(data + offset, &value, sizeof value); }

// Sends a queued command with a 264-byte answer. 0 with the answer in `result`; negative codes.
int exchange(hwork_dev* device, int type, const uint8_t* payload, uint8_t* result, int waitMs, const char* what) {
  hwork_req* request = hwork_req_new(device, kCommandPayload, USBHDR_SIZE, result, kResultSize);
  if (!request) return GBASE_ENOMEM;
  hwork_req_fill(request, type, hwork_next_sid(device), 0, 0, payload, kCommandPayload);
  if (hwork_req_submit(device, request, 0) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,submit req(%s) failed\n", device->number, what);
    return GBASE_EFAULT;
  }
  if (hwork_req_wait(device, request, waitMs) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,result req(%s) failed\n", device->number, what);
    return GBASE_EFAULT;
  }
  return GBASE_OK;
}

// `size` must be 1 to 32, the length of `text`, and `out` must have room for `size` bytes. A null
// `out` still logs the value and succeeds.
int cached(int number, char* out, const char* line, size_t offset, size_t size) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_EFAULT;
  char text[32];
  // The lock covers just the copy, so logging and writing to the caller happen after it is
  // released.
  spin_lock(device->info_lock);
  memcpy(text, reinterpret_cast<const char*>(&device->info) + offset, size);
  spin_unlock(device->info_lock);
  // Ends the text even if the field has no zero byte; a completely filled field loses its last
  // character.
  text[size - 1] = '\0';
  glog_write(GLOG_WRK, GLOG_NOTICE, line, number, text);
  if (out) memcpy(out, text, size);
  return GBASE_OK;
}

}  // namespace

extern "C" {

void gmisc_filler(uint8_t* data, size_t size) {
  // Commands are sent from many threads: each call takes its own seed, then runs on its own.
  static std::atomic<uint32_t> seeds{0x2545F491u};
  // The unsigned add wraps harmlessly, and the atomic step gives concurrent calls different
  // starting states.
  uint32_t state = seeds.fetch_add(0x9E3779B9u);
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of this kind of generator repeat after very few
    // steps.
    data[i] = static_cast<uint8_t>(state >> 16);
  }
}

// The result is terminated and zero-padded: a 16-byte field without a zero, copied into 16 bytes,
// keeps 15 characters.
void gmisc_copy_text(char* out, size_t out_size, const uint8_t* field, size_t field_size) {
  if (!out || out_size == 0) return;
  size_t length = 0;
  while (length < field_size && length < out_size - 1 && field[length] != 0) ++length;
  memcpy(out, field, length);
  memset(out + length, 0, out_size - length);
}

int gmisc_sysinfo(hwork_dev* device, hwork_sysinfo* out) {
  uint8_t payload[kCommandPayload];
  fillerPayload(payload);
  // Byte 3 keeps its filler; the version text follows from byte 4 to 11.
  payload[0] = payload[1] = payload[2] = 0;
  memcpy(payload + 4, GBASE_VERSION_TEXT, 8);
  uint8_t result[kResultSize];
  gbase_timing values;
  gbase_timing_get(&values);
  const int exchanged = exchange(device, USBHDR_SYSINFO, payload, result, values.sysinfo_wait_ms, "sys info");
  if (exchanged != GBASE_OK) return exchanged;
  // A nonzero word here fails the call before `out` is touched.
  if (wordAt(result, 20) != 0) return GBASE_EFAULT;
  // Fields the answer does not supply, such as `sn`, stay zero.
  memset(out, 0, sizeof *out);
  out->link = wordAt(result, 24);
  gmisc_copy_text(out->hwver, sizeof out->hwver, result + 28, 32);
  gmisc_copy_text(out->swver, sizeof out->swver, result + 60, 16);
  gmisc_copy_text(out->devip, sizeof out->devip, result + 76, 16);
  gmisc_copy_text(out->hstip, sizeof out->hstip, result + 92, 16);
  gmisc_copy_text(out->mac, sizeof out->mac, result + 108, 16);
  // The texts end at 108 + 16 = 124, so bytes 124 to 127 are skipped.
  out->capability = wordAt(result, 128);
  glog_write(GLOG_WRK, GLOG_WARNING, "sysinfo(%s,%s,%s,%s,%s,%d,%d)\n", out->hstip, out->devip, out->hwver, out->swver,
             out->mac, out->link, out->capability);
  return GBASE_OK;
}

int gmisc_sysclr(hwork_dev* device, uint32_t mask) {
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,sys clr (mask=0x%x)\n", device->number, mask);
  uint8_t payload[kCommandPayload];
  fillerPayload(payload);
  putWord(payload, 0, mask);
  uint8_t result[kResultSize];
  gbase_timing values;
  gbase_timing_get(&values);
  const int exchanged = exchange(device, USBHDR_SYSCLR, payload, result, values.sysclr_wait_ms, "sys clr");
  // Success means an answer arrived; its contents are not examined.
  if (exchanged == GBASE_OK) glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,sys clr success(mask=0x%x)\n", device->number, mask);
  return exchanged;
}

int gmisc_mac(int device, char* out) {
  return cached(device, out, "dev=%d,mac(%s)\n", offsetof(hwork_sysinfo, mac), sizeof(hwork_sysinfo::mac));
}
int gmisc_devip(int device, char* out) {
  return cached(device, out, "dev=%d,dev ip(%s)\n", offsetof(hwork_sysinfo, devip), sizeof(hwork_sysinfo::devip));
}
int gmisc_hstip(int device, char* out) {
  return cached(device, out, "dev=%d,host ip(%s)\n", offsetof(hwork_sysinfo, hstip), sizeof(hwork_sysinfo::hstip));
}
int gmisc_swver(int device, char* out) {
  return cached(device, out, "dev=%d,software version(%s)\n", offsetof(hwork_sysinfo, swver),
                sizeof(hwork_sysinfo::swver));
}
int gmisc_hwver(int device, char* out) {
  return cached(device, out, "dev=%d,hardware version(%s)\n", offsetof(hwork_sysinfo, hwver),
                sizeof(hwork_sysinfo::hwver));
}
int gmisc_sn(int device, char* out) {
  return cached(device, out, "dev=%d,sn(%s)\n", offsetof(hwork_sysinfo, sn), sizeof(hwork_sysinfo::sn));
}

}  // extern "C"
