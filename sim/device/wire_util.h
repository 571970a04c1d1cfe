// Small helpers the simulator's services share: little-endian words in payloads, hex text for the
// control socket, and the control socket's error reply.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zsim {

using Bytes = std::vector<std::uint8_t>;

// The little-endian word at `offset`; 0 when the payload is too short to hold it.
inline std::uint32_t wordAt(const Bytes& data, std::size_t offset) {
  if (data.size() < offset + 4) return 0;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(data[offset + i]) << (8 * i);
  return value;
}

// Writes a little-endian word at `offset`; the caller makes room for it.
inline void putWord(Bytes& data, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) data[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// At most `limit` bytes as lower-case hex digits.
inline std::string toHex(const Bytes& data, std::size_t limit) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < data.size() && i < limit; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// The control socket's reply to a command it refuses.
inline Json::Value errorReply(const std::string& why) {
  Json::Value reply;
  reply["error"] = why;
  return reply;
}

}  // namespace zsim
