// Streaming xz decompression of one file into another, with a bounded decoder memory and a bounded
// output, for packages that come from the network.
#pragma once

#include <cstdint>
#include <string>

namespace xz_decode {

struct Limits {
  // Memory the decoder may use; a stream that needs more (a large dictionary) is refused.
  std::uint64_t memoryBytes = 256ull << 20;
  // Bytes that may be written; the free space of the output's file system at the start lowers it.
  std::uint64_t maxOutputBytes = 4ull << 30;
};

enum class Result {
  ok,
  inputOpenFailed,   // missing, a folder, a FIFO, or unreadable
  outputOpenFailed,  // cannot be created, or is a symbolic link
  readFailed,
  writeFailed,
  notXz,          // the input is no xz stream (a plain zip package, for instance)
  corrupt,        // damaged or truncated data, or an unsupported check or filter
  memoryLimit,    // the stream needs more decoder memory than allowed
  outputLimit,    // the output would grow past the limit
  noSpace,        // the output would not fit in the free space, or the disk filled up while writing
  decoderFailed,  // the decoder could not be set up
};

// Decodes `inPath` (one or more concatenated xz streams) into `outPath`, which is created 0600 or
// truncated, never through a symbolic link. On any failure the output file is removed. Messages go
// to stderr.
Result decodeFile(const std::string& inPath, const std::string& outPath, const Limits& limits = {});

}  // namespace xz_decode
