// The RC8 report framing: a message for one of 32 logical channels (uids) is cut into HID reports
// of a fixed length L with a 4-byte header, and joined again on the other side.
//
// Report (every report has exactly L bytes, L <= 1024):
//   [0]    report id (0xC8 on this system's channels)
//   [1]    flags: bit 0 first report of a message, bit 1 last report, bit 2 payload scrambled,
//          bits 3-7 uid
//   [2..3] little-endian: bits 0-9 payload bytes in this report (at most L - 4), bits 10-15 the
//          report's index within the message modulo 64
//   [4..]  payload; bytes past the payload length are ignored
// A message of n bytes takes ceil(n / (L - 4)) reports (an empty one takes one report).
//
// The framer does no I/O: it calls a write function for every report and a delivery function for
// every complete message. No allocation: the owner gives both buffers. Not thread-safe: the owner
// serialises sends and lets one thread receive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace NS_USBCOM {

inline constexpr int kRc8HeaderSize = 4;
inline constexpr int kRc8UidCount = 32;
inline constexpr std::uint8_t kRc8FlagFirst = 0x01;
inline constexpr std::uint8_t kRc8FlagLast = 0x02;
inline constexpr std::uint8_t kRc8FlagScrambled = 0x04;

// The payload scrambling tables, fixed by the device firmware. Not built in: without tables set,
// nothing is sent scrambled and a scrambled report is refused (kRc8ErrScrambled).
struct Rc8ScrambleTables {
  std::array<std::uint8_t, 128> key;
  std::array<std::uint16_t, 168> addend;  // only the low byte is used
};
// Process-wide; null removes them. The tables must outlive every framer.
void rc8SetScrambleTables(const Rc8ScrambleTables* tables);

// Receive codes (rc8CtrlRecv); rc8CtrlErrorText gives their texts.
enum : int {
  kRc8Ok = 0,               // report taken, message not complete
  kRc8ErrShort = -1,        // report of 4 bytes or fewer, or no receive buffer
  kRc8ErrLength = -2,       // payload length field beyond the report
  kRc8ErrReportId = -3,     // not our report id
  kRc8ErrOtherUid = -4,     // another uid while a message is in progress
  kRc8ErrIndex = -5,        // packet index out of order: report and message in progress dropped
  kRc8ErrRestart = -6,      // index 0 without first flag: it starts a new message (without uid)
  kRc8ErrNoStart = -7,      // no first flag while no message is in progress
  kRc8ErrScrambled = -8,    // scrambled report but no tables: report and message dropped
  kRc8ErrOverflow = -9,     // message longer than the receive buffer: dropped whole
};

struct HID_RC8_Ctrl {
  // (uid, message, length, packet count) -> result handed back by rc8CtrlRecv.
  using Deliver = std::function<int(int uid, const std::uint8_t* message, int length, int packets)>;
  // (uid, report, length, packet index) -> bytes written (L on success).
  using WriteReport = std::function<int(int uid, const std::uint8_t* report, int length, int index)>;

  std::uint16_t reportId = 0;
  int reportLength = 0;  // L
  std::uint32_t scrambleMask = 0;  // bit u: messages sent on uid u are scrambled
  bool learnScrambling = false;    // the mask follows the first report of each received message

  std::uint8_t* recvBuffer = nullptr;
  int recvCapacity = 0;
  int assembled = 0;
  int expectedIndex = 0;
  int recvUid = -1;

  std::uint8_t* sendBuffer = nullptr;
  int sendBufferSize = 0;
  int sendIndex = 0;

  Deliver deliver;
  WriteReport write;

  struct Counters {
    int messagesSent, messagesReceived, reportsSent, reportsReceived, bytesSent, bytesReceived, sendErrors,
        recvHeaderErrors, sendFailures, recvErrors;
  } counters{};
};

// Zeroes the framer and sets it up; no buffers. L must be 8..1024 (else it is clamped into that
// range). Returns 0.
int rc8CtrlInit(HID_RC8_Ctrl& c, HID_RC8_Ctrl::Deliver deliver, HID_RC8_Ctrl::WriteReport write,
                std::uint16_t reportId, int reportLength, bool learn);
// Indexes back to 0, no message in progress, counters 0.
void rc8CtrlReset(HID_RC8_Ctrl& c);
// The reassembly buffer (messages up to `capacity` bytes); empties it.
void rc8CtrlSetRecvBuffer(HID_RC8_Ctrl& c, std::uint8_t* buffer, int capacity);
// The buffer a report is built in: at least L bytes.
void rc8CtrlSetSendBuffer(HID_RC8_Ctrl& c, std::uint8_t* buffer, int size);

// Sends `prefix` then `data` as one message on `uid` (0..31). Returns `length` when every report
// was written; after a failed write, the data bytes handed to successful writes (less than
// `length`); -1 without buffers or write function, or for a bad uid.
int rc8CtrlSend(HID_RC8_Ctrl& c, const std::uint8_t* data, int length, int uid, const std::uint8_t* prefix,
                int prefixLength);

// Feeds one received report of `n` bytes. With `uidSlot`: a complete message stays in the receive
// buffer, its uid goes to *uidSlot and its length is returned. Without: the delivery function gets
// it and its result is returned (the message's length when there is none). 0 for a report taken
// into an unfinished message; a negative code (above) for a report refused.
int rc8CtrlRecv(HID_RC8_Ctrl& c, const std::uint8_t* report, int n, int* uidSlot);

const char* rc8CtrlErrorText(int code);

}  // namespace NS_USBCOM
