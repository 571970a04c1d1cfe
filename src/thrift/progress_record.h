// The progress record a TLS stream download sends back to the sender on the same connection:
// 20 bytes, five unsigned 32-bit fields, each little-endian.
//
//   offset 0   type      kProgressRecordType
//   offset 4   length    kProgressRecordBytes (the record's own length)
//   offset 8   state     kProgressReceiving, or kProgressComplete once every byte arrived
//   offset 12  received  bytes received so far
//   offset 16  crc32     CRC-32 (calc_crc32 from 0) of every byte received so far
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kProgressRecordBytes = 20;
inline constexpr std::uint32_t kProgressRecordType = 0x1001;
inline constexpr std::uint32_t kProgressReceiving = 3;
inline constexpr std::uint32_t kProgressComplete = 4;

inline constexpr std::size_t kProgressTypeOffset = 0;
inline constexpr std::size_t kProgressLengthOffset = 4;
inline constexpr std::size_t kProgressStateOffset = 8;
inline constexpr std::size_t kProgressReceivedOffset = 12;
inline constexpr std::size_t kProgressCrcOffset = 16;

using ProgressRecord = std::array<std::uint8_t, kProgressRecordBytes>;

// The record of (state, received, crc32), ready to send.
inline ProgressRecord encodeProgressRecord(std::uint32_t state, std::uint32_t received, std::uint32_t crc32) {
  ProgressRecord record{};
  auto put = [&record](std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(kProgressTypeOffset, kProgressRecordType);
  put(kProgressLengthOffset, static_cast<std::uint32_t>(kProgressRecordBytes));
  put(kProgressStateOffset, state);
  put(kProgressReceivedOffset, received);
  put(kProgressCrcOffset, crc32);
  return record;
}
