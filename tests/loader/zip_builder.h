// Packages made by the tests themselves: zip archives through minizip's writer, xz compression
// through liblzma, and whole files in and out.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace loader_test {

struct ZipEntry {
  std::string name;
  std::string data;
  unsigned unixMode = 0;  // 0: made on a system without Unix modes
  int method = Z_DEFLATED;
};

// Writes the entries in order into a new archive at `path` (a gtest failure when it cannot).
void writeZip(const std::string& path, const std::vector<ZipEntry>& entries);
// One xz stream of `data`.
std::string xzCompress(const std::string& data, std::uint32_t preset = 0);

void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

}  // namespace loader_test
