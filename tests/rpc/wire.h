// Hand-written Thrift binary-protocol bytes and an in-memory transport for the RPC tests.
//
// The byte helpers follow the binary protocol's layout as written down here, independently of the
// library and the generated code, so that the expected bytes never come from the code under test:
//   message begin  i32 0x80010000 | type, i32 name length, name bytes, i32 sequence id
//   field begin    one byte wire type, i16 field id (big-endian)
//   field stop     one byte 0
//   bool           one byte 0 or 1; i32 four bytes big-endian; string/binary i32 length + bytes
//   struct begin/end, field end, message end: nothing on the wire
#pragma once

#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace rpc_test {

// Wire types and message types of the binary protocol.
constexpr int kBool = 2;
constexpr int kI32 = 8;
constexpr int kString = 11;
constexpr int kStruct = 12;
constexpr int kCall = 1;
constexpr int kReply = 2;
constexpr int kException = 3;
constexpr int kOneway = 4;

// The first sequence id a fresh TConcurrentClientSyncInfo hands out: INT32_MAX - 10.
constexpr std::int32_t kFirstConcurrentSeqid = 0x7FFFFFF5;

// Bytes from hex pairs separated by spaces: "80 01 00 01".
inline std::string hex(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

inline std::string u8(int value) { return std::string(1, static_cast<char>(value)); }

inline std::string i32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
  }
  return bytes;
}

// A string or binary value: i32 length, then the bytes.
inline std::string lstr(std::string_view text) {
  return i32(static_cast<std::int32_t>(text.size())) + std::string(text);
}

// A field header: wire type, then the i16 id big-endian.
inline std::string field(int type, int id) {
  return u8(type) + u8((id >> 8) & 0xFF) + u8(id & 0xFF);
}

inline std::string stop() { return u8(0); }

// A strict message header.
inline std::string message(std::string_view name, int type, std::int32_t seqid) {
  return hex("80 01 00") + u8(type) + lstr(name) + i32(seqid);
}

// Counts non-overlapping occurrences of `needle` in `haystack`.
inline int countOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// A transport of two byte queues: reads take from what the test fed in, writes collect what the
// client sent. Reading past the fed bytes ends like a closed peer (end of file).
class MemoryPipe : public apache::thrift::transport::TVirtualTransport<MemoryPipe> {
 public:
  bool isOpen() const override { return true; }

  void feed(const std::string& bytes) { incoming_ += bytes; }
  const std::string& written() const { return outgoing_; }
  std::string unread() const { return incoming_.substr(position_); }

  // While set, every write fails as on a transport that is not open.
  void setWritesFail(bool fail) { writesFail_ = fail; }

  uint32_t read(uint8_t* buffer, uint32_t length) {
    const auto available = static_cast<uint32_t>(incoming_.size() - position_);
    const uint32_t count = length < available ? length : available;
    incoming_.copy(reinterpret_cast<char*>(buffer), count, position_);
    position_ += count;
    return count;
  }

  void write(const uint8_t* buffer, uint32_t length) {
    if (writesFail_) {
      throw apache::thrift::transport::TTransportException(
          apache::thrift::transport::TTransportException::NOT_OPEN, "pipe closed");
    }
    outgoing_.append(reinterpret_cast<const char*>(buffer), length);
  }

 private:
  std::string incoming_;
  std::size_t position_ = 0;
  std::string outgoing_;
  bool writesFail_ = false;
};

}  // namespace rpc_test
