/*
 * Builds test packages and moves whole files between disk and strings. writeZip() takes each entry
 * through open, write and close in turn and then closes the archive, while xzCompress() works
 * purely in memory. The functions share no state. Those returning nothing stop at the first failed
 * step with a fatal assertion; xzCompress() can only record a failure and go on.
 */
#include "zip_builder.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zip.h>

#include <fstream>
#include <iterator>

namespace loader_test {

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A stream that could not be opened is already in a failed state, so this one check covers a bad
  // path as well as a failed write.
  ASSERT_TRUE(out.good()) << path;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators skip no whitespace, so binary data survives. A missing file gives an
  // empty string and no failure.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 1, 5, 2024};  // 1 June 2024 12:00:00
    // Unix modes live in the upper 16 bits of the external attributes: 0100755 is 0x81ED and
    // becomes 0x81ED0000.
    info.external_fa = static_cast<uLong>(entry.unixMode) << 16;
    // "Version made by": 3 (Unix) in the upper byte when the entry carries a mode, else 0 (MS-DOS).
    const uLong madeBy = entry.unixMode != 0 ? (3u << 8) | 20u : 20u;
    ASSERT_EQ(zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, entry.method,
                                      Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                      0, madeBy, 0, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string xzCompress(const std::string& data, std::uint32_t preset) {
  // Sized for the worst case, so the one-call encoder has room even for data that does not shrink;
  // the tail is cut off at `position` afterwards.
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t position = 0;
  const lzma_ret result =
      lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                              data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &position, out.size());
  EXPECT_EQ(result, LZMA_OK);
  out.resize(position);
  return out;
}

}  // namespace loader_test
