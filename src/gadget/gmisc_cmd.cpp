/*
 * Turns each device command into one frame and hands back the device's answer. A command looks up
 * its device by number, lays its fields over a filler-initialised payload and passes it to
 * direct(), which writes the frame on the calling thread, or to exchange(), which queues it and
 * blocks for a fixed-size answer. Shell commands and loop channels also use endpoints in the
 * device's tables, keyed by an id carried in the frame, so that incoming data reaches a callback.
 * An endpoint has to exist before the frame that provokes its data is submitted, and has to be
 * destroyed before the state its callback uses.
 */
#include <stdlib.h>
#include <string.h>

#include <new>

#include "gadget/glog.h"
#include "gadget/gmisc.h"
#include "gadget/hwork.h"
#include "gadget/usbhdr.h"

namespace {

// Command payloads have this one length however few fields they carry; only loop data is sent at
// its own length. The furthest field written is the value in gmisc_env_set, which ends at 68 + 128
// = 196.
constexpr int kPayload = 280;
// Answer buffers must be this large, because exchange() gives this size to the request whatever
// buffer it receives. Offsets read from an answer must stay below it.
constexpr int kResultSize = 264;
constexpr int kRuncmdWaitMs = 15000;

// These values go into the frame's type field, so they are part of the protocol with the device
// and cannot be renumbered freely.
enum {
  kTypeUpgradeCheck = 52,
  kTypeErrflag = 45,
  kTypeFactoryReset = 46,
  kTypeEnvSet = 47,
  kTypeEnvGet = 48,
  kTypeWifiInfo = 40,
  kTypeWifiOn = 41,
  kTypeWifiOff = 42,
  kTypeWifiDiag = 43,
  kTypeByodSet = 50,
  kTypeByodGet = 51,
};

// Copies instead of casting, so an offset need not be aligned. The word is taken in host byte
// order and the caller keeps offset + 4 inside the buffer.
uint32_t wordAt(const uint8_t* data, size_t offset) {
  uint32_t value;
  memcpy(&value, data + offset, sizeof value);
  return value;
}

void putWord(uint8_t* data, size_t offset, uint32_t value) { memcpy(data + offset, &value, sizeof value); }

// A string into a fixed field: at most field - 1 characters, the rest zero.
void putText(uint8_t* data, size_t offset, size_t field, const char* text) {
  // strnlen stops at field - 1, so at least one zero always follows the text. With a 64-byte
  // field, a 70-character path gives 63 characters and one zero, while "abc" gives 3 characters
  // and 61 zeros. The zeros also replace the filler, which would otherwise follow the text.
  const size_t length = strnlen(text, field - 1);
  memcpy(data + offset, text, length);
  memset(data + offset + length, 0, field - length);
}

// A command payload: filler, then the caller's fields on top.
struct Payload {
  uint8_t bytes[kPayload];
  // Filler goes in first, so a field the device must see as 0 has to be written explicitly, as
  // gmisc_led_get does; leaving it out would send pseudo-random bytes.
  Payload() { gmisc_filler(bytes, sizeof bytes); }
};

// Writes a command frame at once. 0 when the write wrote something; GBASE_ENOMEM; GBASE_EFAULT.
int direct(hwork_dev* device, int type, const Payload& payload, const char* failLine = nullptr) {
  // A direct request never enters the queue: it is made, written and freed here, and the free
  // happens whatever the write returned.
  hwork_req* request = hwork_req_new_direct(device, kPayload, USBHDR_SIZE);
  if (!request) return GBASE_ENOMEM;
  hwork_req_fill(request, type, hwork_next_sid(device), 0, 0, payload.bytes, kPayload);
  const int written = hwork_req_write_direct(device, request);
  hwork_req_free_direct(device, request);
  if (written < 0) {
    // failLine is used as the format itself with a single argument, so a caller's text must
    // contain exactly one integer conversion, for the device number.
    glog_write(GLOG_DEV, GLOG_ERROR, failLine ? failLine : "dev=%d,host usb direct send failed\n", device->number);
  }
  // A write of 0 bytes also counts as a failure, but only a negative result is logged above.
  return written > 0 ? GBASE_OK : GBASE_EFAULT;
}

// Sends a queued command and waits `ms` for its answer (264 bytes into `result`). 0; negative.
// `failSubmit` and `failResult` are the two failure lines, each with the device number.
int exchange(hwork_dev* device, int type, const Payload& payload, uint8_t* result, int ms, int atHead,
             const char* failSubmit, const char* failResult) {
  // The answer is delivered into the caller's buffer, so that buffer has to stay valid until the
  // wait below has returned.
  hwork_req* request = hwork_req_new(device, kPayload, USBHDR_SIZE, result, kResultSize);
  if (!request) return GBASE_ENOMEM;
  hwork_req_fill(request, type, hwork_next_sid(device), 0, 0, payload.bytes, kPayload);
  // A non-zero atHead asks for the front of the queue; only gmisc_wificonn_set does so.
  if (hwork_req_submit(device, request, atHead) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, failSubmit, device->number);
    return GBASE_EFAULT;
  }
  if (hwork_req_wait(device, request, ms) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, failResult, device->number);
    return GBASE_EFAULT;
  }
  return GBASE_OK;
}

// Output of a running shell command, filled on the command user's thread.
struct CommandOutput {
  uint32_t handle = 0;
  wait_t* done = nullptr;
  char* buffer = nullptr;
  uint32_t room = 0;
  uint32_t offset = 0;
};

void onCommandOutput(void* context, const uint8_t* data, int length) {
  auto* state = static_cast<CommandOutput*>(context);
  glog_write(GLOG_WRK, GLOG_ERROR, "sys_cmd ack done(handle=0x%x,len=%d,off=%u,size=%u)\n", state->handle, length,
             state->offset, state->room);
  // A broken channel is announced with null data and a length of 0 or -1. Such a call stores
  // nothing and does not wake the waiter.
  if (!data || length <= 0) return;
  // Output beyond the room left is dropped. With size 16 the room starts at 15: a 10-byte message
  // leaves room 5 and offset 10, and a following 8-byte message is cut to 5 bytes, which brings
  // room to 0.
  const uint32_t copy = static_cast<uint32_t>(length) < state->room ? static_cast<uint32_t>(length) : state->room;
  memcpy(state->buffer + state->offset, data, copy);
  state->room -= copy;
  state->offset += copy;
  // The wait ends when the buffer is full or when the last byte copied is 0. Only that last byte
  // is examined, so a zero in the middle of a message does not end the output.
  if (state->room == 0 || (copy > 0 && data[copy - 1] == 0)) wait_post(state->done);
}

uint32_t commandHandle() {
  uint32_t random;
  gmisc_filler(reinterpret_cast<uint8_t*>(&random), sizeof random);
  // The sum wraps modulo 2^32, so one random value, 0xEDCBA988, gives 0. It is replaced because
  // the handle serves as an endpoint id, and id 0 is refused for loop channels, which are created
  // through the same hwork_user_create.
  const uint32_t handle = random + 0x12345678u;
  return handle != 0 ? handle : 0x12345678u;
}

}  // namespace

extern "C" {

int gmisc_led_set(int number, int led, int mode, int value, int value2) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  // Notice lines are level 5 and the logger starts with threshold 4, so they appear only after the
  // module's threshold has been raised.
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,led set(led=%d,m=%d,v=%d,v2=%d)\n", number, led, mode, value, value2);
  Payload payload;
  // The fields start at offset 4; the first word is left as filler.
  putWord(payload.bytes, 4, static_cast<uint32_t>(led));
  putWord(payload.bytes, 8, static_cast<uint32_t>(mode));
  putWord(payload.bytes, 12, static_cast<uint32_t>(value));
  putWord(payload.bytes, 16, static_cast<uint32_t>(value2));
  return direct(device, USBHDR_LEDSET, payload);
}

int gmisc_led_get(int number, int led, int* mode, int* value, int* value2) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,led get(led=%d)\n", number, led);
  Payload payload;
  putWord(payload.bytes, 4, static_cast<uint32_t>(led));
  putWord(payload.bytes, 8, 0);
  putWord(payload.bytes, 12, 0);
  putWord(payload.bytes, 16, 0);
  // The answer lands in a local buffer and is copied to the outputs only after a successful
  // exchange, which is what leaves them untouched on failure. The other queued queries follow the
  // same pattern.
  uint8_t result[kResultSize];
  const int exchanged = exchange(device, USBHDR_LEDGET, payload, result, 1000, 0, "dev=%d,submit req(led get) failed\n",
                                 "dev=%d,result req(led get) failed\n");
  if (exchanged != GBASE_OK) return exchanged;
  // The answer keeps the request's layout: mode, value and value2 come back at the offsets 8, 12
  // and 16 where zeros were sent.
  const int m = static_cast<int>(wordAt(result, 8)), v = static_cast<int>(wordAt(result, 12)),
            v2 = static_cast<int>(wordAt(result, 16));
  if (mode) *mode = m;
  if (value) *value = v;
  if (value2) *value2 = v2;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d, led get success(led=%d,m=%d,v=%d,v2=%d)\n", number, led, m, v, v2);
  return GBASE_OK;
}

int gmisc_upgrade(int number, const char* path) {
  if (!path || !*path) return GBASE_EINVAL;
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,upgrade(%s)\n", number, path);
  Payload payload;
  putText(payload.bytes, 0, 64, path);
  const int sent = direct(device, USBHDR_UPGRADE, payload);
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,upgrade success(%s)\n", number, path);
  return sent;
}

int gmisc_upgrade_check(int number, const char* path, int* out) {
  if (!path || !*path) return GBASE_EINVAL;
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,upgrade_check(%s)\n", number, path);
  Payload payload;
  putText(payload.bytes, 0, 64, path);
  uint8_t result[kResultSize];
  const int exchanged = exchange(device, kTypeUpgradeCheck, payload, result, 500, 0,
                                 "dev=%d,submit req(upgrade_check) failed\n", "dev=%d,result req(upgrade_check) failed\n");
  if (exchanged != GBASE_OK) return exchanged;
  // The verdict lies well past the 64-byte path field, at bytes 132 to 135 of the answer.
  const int verdict = static_cast<int>(wordAt(result, 132));
  glog_write(GLOG_WRK, GLOG_NOTICE, "get upgrade_check=%d\n", verdict);
  if (out) *out = verdict;
  return GBASE_OK;
}

int gmisc_errflag_get(int number, int* out) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,get_errflag!\n", number);
  Payload payload;
  uint8_t result[kResultSize];
  const int exchanged = exchange(device, kTypeErrflag, payload, result, 500, 0, "dev=%d,submit req(errflag) failed\n",
                                 "dev=%d,result req(errflag) failed\n");
  if (exchanged != GBASE_OK) return exchanged;
  const int flag = static_cast<int>(wordAt(result, 124));
  glog_write(GLOG_WRK, GLOG_NOTICE, "get_errflag=%d\n", flag);
  if (out) *out = flag;
  return GBASE_OK;
}

int gmisc_devdinfo(int number, const char* key, int service, int option, char* out) {
  if (!key) return GBASE_EINVAL;
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[devdinfo] datakey:%.63s srv:%d optDevd:%d\n", number, key, service,
             option);
  // The cached system information can be refreshed by the device's SYS_READY event while this
  // runs, so the field is copied under its lock. The lock is released before the logging and the
  // blocking exchange.
  spin_lock(device->info_lock);
  const uint32_t capability = device->info.capability;
  spin_unlock(device->info_lock);
  // Only the value 1 means the daemon was reported; anything else ends the call before a frame is
  // built.
  if (capability != 1) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,[devdinfo] devd unable\n", number);
    return GBASE_EFAULT;
  }
  Payload payload;
  putText(payload.bytes, 0, 64, key);
  putWord(payload.bytes, 64, static_cast<uint32_t>(service));
  putWord(payload.bytes, 68, static_cast<uint32_t>(option));
  uint8_t result[kResultSize];
  const int exchanged = exchange(device, USBHDR_DEVDINFO, payload, result, 500, 0, "dev=%d,[devdinfo] submit req failed\n",
                                 "dev=%d,[devdinfo] result req timeout\n");
  if (exchanged != GBASE_OK) return exchanged;
  // The 128 bytes are copied as they came, with no terminator added, so `out` must hold all 128.
  // They follow the key (64 bytes) and two words, 64 + 4 + 4 = 72, and end at 200, where the
  // daemon's return value is read.
  if (out) memcpy(out, result + 72, 128);
  const int returned = static_cast<int>(wordAt(result, 200));
  glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[devdinfo] success!retval:[%d]\n", number, returned);
  return returned;
}

int gmisc_env_set(int number, int type, const char* name, const char* value) {
  if (!name || !value) return GBASE_EINVAL;
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[set_env] type:%d name:%.63s val:%.127s\n", number, type, name, value);
  Payload payload;
  // Layout: type at 0, name at 4 to 67, value at 68 to 195. gmisc_env_get uses the same layout and
  // reads its answer's value from offset 68.
  putWord(payload.bytes, 0, static_cast<uint32_t>(type));
  putText(payload.bytes, 4, 64, name);
  putText(payload.bytes, 68, 128, value);
  const int sent = direct(device, kTypeEnvSet, payload);
  glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[set_env] success\n", number);
  return sent;
}

int gmisc_env_get(int number, int type, const char* name, char* out) {
  if (!name) return GBASE_EINVAL;
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[get_env] type:%d name:%.63s\n", number, type, name);
  Payload payload;
  putWord(payload.bytes, 0, static_cast<uint32_t>(type));
  putText(payload.bytes, 4, 64, name);
  // Clears the value field, which would otherwise reach the device full of filler.
  memset(payload.bytes + 68, 0, 128);
  uint8_t result[kResultSize];
  const int exchanged = exchange(device, kTypeEnvGet, payload, result, 500, 0, "dev=%d,submit req(get_env) failed\n",
                                 "dev=%d,result req(get_env) failed\n");
  if (exchanged != GBASE_OK) return exchanged;
  if (out) memcpy(out, result + 68, 128);
  glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[get_env] success\n", number);
  return GBASE_OK;
}

int gmisc_reboot(int number, int timeout) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,reboot(timeout=%d)\n", number, timeout);
  Payload payload;
  putWord(payload.bytes, 0, static_cast<uint32_t>(timeout));
  const int sent = direct(device, USBHDR_REBOOT, payload);
  // Success here means that the frame was written; nothing confirms that the device acted on it.
  if (sent == GBASE_OK) glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,reboot success(timeout=%d)\n", number, timeout);
  return sent;
}

int gmisc_factory_reset(int number) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,factory_reset!\n", number);
  Payload payload;
  // No field is set, so the whole payload is filler and the frame type alone carries the command.
  const int sent = direct(device, kTypeFactoryReset, payload, "dev=%d,host usb factory_reset send failed\n");
  if (sent == GBASE_OK) glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,factory_reset success\n", number);
  return sent;
}

int gmisc_bootram(int number) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  const uint32_t mask = 0x80000000u;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,sys set (mask=0x%x)\n", number, mask);
  Payload payload;
  putWord(payload.bytes, 0, mask);
  return direct(device, USBHDR_SYSSET, payload);
}

int gmisc_wifiinfo(int number, uint8_t* out) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,wifi info get\n", number);
  Payload payload;  // the 104 bytes after the two words are filler already
  putWord(payload.bytes, 0, 0xFFFFFFFFu);
  putWord(payload.bytes, 4, 0xFFFFFFFFu);
  uint8_t result[kResultSize];
  const int exchanged = exchange(device, kTypeWifiInfo, payload, result, 1000, 0,
                                 "dev=%d,submit req(wifi info get) failed\n", "dev=%d,result req(wifi info get) failed\n");
  if (exchanged != GBASE_OK) return exchanged;
  // `out` must have room for 112 bytes: the two words set above plus the 104 bytes after them.
  if (out) memcpy(out, result, 112);
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,wifi info get success\n", number);
  return GBASE_OK;
}

int gmisc_wificonn_set(int number, int on) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,wifi conn(%d)\n", number, on);
  Payload payload;
  uint8_t result[kResultSize];
  // On and off are separate frame types, so the payload carries no flag. The answer's bytes are
  // not looked at; its arrival is the confirmation.
  const int exchanged = exchange(device, on ? kTypeWifiOn : kTypeWifiOff, payload, result, 2000, 1,
                                 "dev=%d,submit req(wifi conn) failed\n", "dev=%d,result req(wifi conn) failed\n");
  if (exchanged == GBASE_OK) glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,wifi conn success\n", number);
  return exchanged;
}

int gmisc_wifidiag_get(int number, uint8_t* out) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  Payload payload;
  putWord(payload.bytes, 0, 0xFFFFFFFFu);
  putWord(payload.bytes, 4, 0xFFFFFFFFu);
  uint8_t result[kResultSize];
  const int exchanged = exchange(device, kTypeWifiDiag, payload, result, 2000, 0,
                                 "dev=%d,submit req(wifi diag get) failed\n", "dev=%d,result req(wifi diag get) failed\n");
  if (exchanged != GBASE_OK) return exchanged;
  // Hands over the entire answer buffer, so `out` must hold 264 bytes.
  if (out) memcpy(out, result, kResultSize);
  return GBASE_OK;
}

int gmisc_byodmode_set(int number, int state) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[byodmode_set] state:%d\n", number, state);
  Payload payload;
  putWord(payload.bytes, 0, static_cast<uint32_t>(state));
  const int sent = direct(device, kTypeByodSet, payload);
  if (sent == GBASE_OK) glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[byodmode_set] success\n", number);
  return sent;
}

int gmisc_byodmode_get(int number) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[byodmode_get]\n", number);
  Payload payload;
  // Returns once the question is written; the mode itself is delivered through the event
  // listeners, not through this call.
  const int sent = direct(device, kTypeByodGet, payload);
  if (sent == GBASE_OK) glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,[byodmode_get] success\n", number);
  return sent;
}

int gmisc_runcmd(int number, char* out, int size, const char* command) {
  if (!command || !*command) return GBASE_EINVAL;
  // The handle ties the command to its output: it is the endpoint's id in the command table and is
  // also sent in the frame.
  const uint32_t handle = commandHandle();
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,sys cmd(cmd=%.127s)handle=0x%x\n", number, command, handle);
  hwork_dev* device = hwork_dev_get(number);
  // Later in the stop the device's record is taken down: the command still fails as stopped.
  if (!device) return hwork_stopping() ? GBASE_EFAULT : GBASE_ENODEV;
  hwork_table* table = &device->tables[HWORK_TABLE_COMMAND];

  CommandOutput* state = nullptr;
  // A size of 1 has room for the terminator only, so it is treated like a null `out`: the command
  // is sent, nothing is awaited and `out` is not written.
  const bool awaitOutput = out && size > 1;
  if (awaitOutput) {
    state = new (std::nothrow) CommandOutput;
    if (!state) return GBASE_ENOMEM;
    state->handle = handle;
    state->buffer = out;
    // One byte less than the buffer, so the callback can never overwrite the terminator set at
    // out[size - 1].
    state->room = static_cast<uint32_t>(size - 1);
    out[size - 1] = '\0';
    // The endpoint is created before the submit, so output that arrives at once already has a
    // receiver. The wait comes first because the callback may post it as soon as the endpoint
    // exists.
    if (wait_create(&state->done) != GBASE_OK || hwork_user_create(table, handle, state, onCommandOutput) != GBASE_OK) {
      glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,syscmd wait/user create failed\n", number);
      // `done` starts as null, so this test tells whether there is a wait object to destroy.
      if (state->done) wait_destroy(state->done);
      delete state;
      return hwork_stopping() ? GBASE_EFAULT : GBASE_ENOMEM;  // the stop refuses new endpoints
    }
  }
  // The order matters: destroying the endpoint waits for its thread, and only then can no callback
  // touch the wait object, the state or the caller's buffer. Without an awaited output there is
  // nothing to undo.
  const auto cleanUp = [&] {
    if (!state) return;
    hwork_user_destroy(table, handle);
    wait_destroy(state->done);
    delete state;
  };

  Payload payload;
  putWord(payload.bytes, 0, 0);
  putText(payload.bytes, 4, 128, command);
  // No answer buffer is attached, because the output arrives through the endpoint and not as this
  // request's result.
  hwork_req* request = hwork_req_new(device, kPayload, USBHDR_SIZE, nullptr, 0);
  if (!request) {
    cleanUp();
    return GBASE_ENOMEM;
  }
  hwork_req_fill(request, USBHDR_SYSCMD, hwork_next_sid(device), 0, handle, payload.bytes, kPayload);
  if (hwork_req_submit(device, request, 0) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,submit req(sys cmd) failed\n", number);
    cleanUp();
    return hwork_stopping() ? GBASE_EFAULT : GBASE_EIO;  // the stop refuses every submit
  }
  if (!awaitOutput) return GBASE_OK;
  const int waited = hwork_wait(state->done, kRuncmdWaitMs);
  // Must run on a timeout too: `out` belongs to the caller again after the return, and late output
  // must not be written into it.
  cleanUp();
  return waited;
}

int gmisc_loop_open(int number, uint32_t loop_id, void* context, gmisc_loop_fn callback) {
  glog_write(GLOG_WRK, GLOG_NOTICE, "loop open(devid=%d,loopid=%u,onrecv=%p)\n", number, loop_id,
             reinterpret_cast<void*>(callback));
  hwork_dev* device = hwork_dev_get(number);
  // Later in the stop the device's record is taken down: the open still fails as stopped.
  if (!device) return hwork_stopping() ? GBASE_EFAULT : GBASE_ENODEV;
  // The callback runs on the channel's own thread, so `context` has to stay valid until
  // gmisc_loop_close has returned. Every refusal to create is reported with the same code,
  // whatever its cause.
  if (hwork_user_create(&device->tables[HWORK_TABLE_LOOP], loop_id, context, callback) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,create loop failed\n", number);
    return GBASE_EFAULT;
  }
  return GBASE_OK;
}

int gmisc_loop_close(int number, uint32_t loop_id) {
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,loop close(fd=0x%x)\n", number, loop_id);
  // An unknown device is passed over silently, so closing after the device has gone does no harm
  // and still returns 0.
  if (hwork_dev* device = hwork_dev_get(number)) hwork_user_destroy(&device->tables[HWORK_TABLE_LOOP], loop_id);
  return GBASE_OK;
}

int gmisc_loop_send(int number, uint32_t loop_id, const uint8_t* data, int length, gmisc_done_fn done) {
  if (!data || length <= 0) return GBASE_EINVAL;
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return GBASE_ENODEV;
  // This takes a hold on the channel that every path below must give back with hwork_user_release,
  // the early returns included.
  hwork_user* user = hwork_user_get(&device->tables[HWORK_TABLE_LOOP], loop_id);
  if (!user) return GBASE_ENODEV;
  if (hwork_user_broken(user)) {
    hwork_user_release(user);
    return GBASE_EIO;
  }
  // The checked header size goes together with USBHDR_FLAG_CHECKS in the fill below; change the
  // two only as a pair.
  hwork_req* request = hwork_req_new_direct(device, length, USBHDR_SIZE_CHECKED);
  if (!request) {
    hwork_user_release(user);
    return GBASE_ENOMEM;
  }
  hwork_req_fill(request, USBHDR_RAWDATA, hwork_next_sid(device), USBHDR_FLAG_LOOP | USBHDR_FLAG_CHECKS, loop_id, data,
                 length);
  const int written = hwork_req_write_direct(device, request);
  hwork_req_free_direct(device, request);
  if (written < 0) glog_write(GLOG_DEV, GLOG_ERROR, "dev=%d,host usb direct send failed\n", number);
  // Called before the release, while the channel that supplies the context is still held. It runs
  // for failed writes too, but not when the call returned earlier, so a caller cannot rely on it
  // alone to free its data.
  if (done) done(hwork_user_context(user), written);
  hwork_user_release(user);
  // Unlike direct(), a result of 0 counts as success here, and a negative one is returned
  // unchanged.
  return written >= 0 ? GBASE_OK : written;
}

int gmisc_get_location(int slot) {
  (void)slot;
  return -1;
}
int gmisc_hid_scan_dev(void) { return -1; }
int hid_get_location(void) { return -1; }

}  // extern "C"
