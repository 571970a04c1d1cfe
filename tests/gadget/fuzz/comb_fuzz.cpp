// Fuzz entry for the reassembler and the receive checks: everything a device could send.
//
// Input: records of [u16 little-endian length][that many frame bytes] (the last one cut at the
// end of the input); a length of 0xFFFF flushes the reassembler instead. Each frame is handed
// over as an exact-size heap copy so that AddressSanitizer sees a one-byte over-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gadget/comb.h"
#include "gadget/usbhdr.h"
#include "gadget/usbio.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkMessage(const comb_msg* message) {
  require(message->header_size == USBHDR_SIZE || message->header_size == USBHDR_SIZE_CHECKED);
  require(message->payload == message->data + message->header_size);
  require(message->payload_length + message->header_size == message->data_length);
  require(message->data_length <= message->room);
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < message->data_length; ++i) sink = sink ^ message->data[i];
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vmem_t* pool = nullptr;
  comb_t* comb = nullptr;
  if (vmem_init(&pool, 1 << 20) != 0) return 0;
  if (comb_create(&comb, pool) != 0) {
    vmem_exit(pool);
    return 0;
  }
  uint16_t expectedSequence = 0;
  while (size >= 2) {
    const size_t length = static_cast<size_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    if (length == 0xFFFF) {
      comb_flush(comb);
      require(comb_pending(comb) == 0);
      continue;
    }
    const size_t take = length < size ? length : size;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[take ? take : 1]);
    if (take) std::memcpy(frame.get(), data, take);
    data += take;
    size -= take;

    if (take >= USBHDR_SIZE_CHECKED && (frame[USBHDR_OFF_FLAGS] & USBHDR_FLAG_CHECKS)) {
      usbio_check_header(frame.get(), take);
      usbio_check_payload(frame.get(), take);
      usbio_check_sequence(&expectedSequence, frame.get(), take);
    }
    comb_msg* message = comb_process(comb, frame.get(), take);
    if (message) {
      checkMessage(message);
      comb_release(comb, message);
    }
    require(comb_pending(comb) <= COMB_PENDING_MAX);
  }
  comb_destroy(comb);
  vmem_exit(pool);
  return 0;
}
