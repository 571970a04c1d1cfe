// CRC-32 and MD5 over buffers and files: standard vectors, chaining, and files whose sizes sit
// around each fixed chunk size of the file functions.
#include "foundation/checksums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The bit-at-a-time CRC-32 of the standard (reflected 0xEDB88320, inverted in and out): a reference
// that shares nothing with the table method under test.
std::uint32_t referenceCrc32(const std::string& data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void makeFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(writeFile(path, content.data(), static_cast<int>(content.size()))) << path;
}

const char kEmptyMd5[] = "D41D8CD98F00B204E9800998ECF8427E";

TEST(Crc32, StandardVectorsAndChaining) {
  struct Case {
    std::string data;
    std::uint32_t crc;
  };
  // Check values of CRC-32/ISO-HDLC.
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calc_crc32(0, bytes(c.data), static_cast<unsigned>(c.data.size())), c.crc) << c.data;
    EXPECT_EQ(referenceCrc32(c.data), c.crc) << "reference disagrees for " << c.data;
  }
  const std::string digits = "123456789";
  EXPECT_EQ(calc_crc32(calc_crc32(0, bytes(digits), 4), bytes(digits) + 4, 5), 0xCBF43926u);
  // A length of 0 keeps the running value, also with no buffer at all.
  EXPECT_EQ(calc_crc32(0x12345678u, bytes(digits), 0), 0x12345678u);
  EXPECT_EQ(calc_crc32(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Md5, Rfc1321VectorsInUpperCase) {
  struct Case {
    std::string data;
    const char* md5;
  };
  // The test suite of RFC 1321, appendix A.5, with the digits in upper case.
  const Case cases[] = {
      {"", kEmptyMd5},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calcMd5Hex(c.data.data(), static_cast<unsigned>(c.data.size())), c.md5) << c.data;
  }
  EXPECT_EQ(calcMd5Hex(nullptr, 0), kEmptyMd5);
}

TEST(EqualsIgnoreCase, FoldsAsciiLettersOnly) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"abc0F", "ABC0f", true},
      {"abc", "abcd", false},
      {"", "", true},
      {"D41D8CD98F00B204E9800998ECF8427E", "d41d8cd98f00b204e9800998ecf8427e", true},
      {"a1", "a2", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are not letters
      {"\xC3\xA4", "\xC3\x84", false},  // non-ASCII letters are compared as bytes
      {std::string("ab\0c", 4), std::string("AB\0d", 4), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(equalsIgnoreCase(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

// A deterministic, non-repeating-looking byte pattern of `size` bytes.
std::string patternOf(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t x = 0x2545F491u;
  for (auto& ch : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ch = static_cast<char>(x >> 24);
  }
  return data;
}

TEST(FileChecksums, SizesAroundEveryChunkSize) {
  ScopedHome home;
  // The file functions read 32, 2048 and 4096 bytes at a time.
  const std::size_t sizes[] = {1,    31,   32,   33,   63,   64,   65,   2047, 2048,
                               2049, 4095, 4096, 4097, 6143, 6144, 8191, 8192, 8193};
  for (std::size_t size : sizes) {
    const std::string name = std::to_string(size);
    SCOPED_TRACE(name);
    const std::string data = patternOf(size);
    const std::string path = home.path(name);
    makeFile(path, data);
    const std::uint32_t crc = referenceCrc32(data);
    // The MD5 of the whole buffer in one call; the vectors above vouch for calcMd5Hex itself.
    const std::string md5 = calcMd5Hex(data.data(), static_cast<unsigned>(data.size()));

    EXPECT_EQ(getFileCRC32(path), crc);
    EXPECT_EQ(getFileMd5(path), md5);
    std::string combinedMd5;
    unsigned combinedCrc = 1;
    EXPECT_TRUE(calcFileCRC32AndMd5(path, combinedMd5, combinedCrc));
    EXPECT_EQ(combinedCrc, crc);
    EXPECT_EQ(combinedMd5, md5);
  }
}

TEST(FileChecksums, KnownFiles) {
  ScopedHome home;
  // RFC 1321's 80-byte vector: crosses the 32- and 64-byte marks.
  const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  makeFile(home.path("digits"), digits);
  EXPECT_EQ(getFileMd5(home.path("digits")), "57EDF4A22BE3C955AC49DA2E2107B67A");

  // One million "a": the long-message vector of RFC 1321 test suites (1000000 = 244 * 4096 + 576).
  const std::string million(1000000, 'a');
  makeFile(home.path("million"), million);
  EXPECT_EQ(getFileMd5(home.path("million")), "7707D6AE4E027C70EEA2A935C2296F21");
  std::string md5;
  unsigned crc = 0;
  EXPECT_TRUE(calcFileCRC32AndMd5(home.path("million"), md5, crc));
  EXPECT_EQ(md5, "7707D6AE4E027C70EEA2A935C2296F21");
  EXPECT_EQ(crc, referenceCrc32(million));
  EXPECT_EQ(getFileCRC32(home.path("million")), referenceCrc32(million));

  makeFile(home.path("nine"), "123456789");
  EXPECT_EQ(getFileCRC32(home.path("nine")), 0xCBF43926u);
}

TEST(FileChecksums, EmptyMissingAndFolders) {
  ScopedHome home;
  makeFile(home.path("empty"), "");
  EXPECT_EQ(getFileCRC32(home.path("empty")), 0u);
  EXPECT_EQ(getFileMd5(home.path("empty")), kEmptyMd5);
  std::string md5 = "untouched";
  unsigned crc = 7;
  EXPECT_TRUE(calcFileCRC32AndMd5(home.path("empty"), md5, crc));
  EXPECT_EQ(md5, kEmptyMd5);
  EXPECT_EQ(crc, 0u);

  for (const std::string& path : {home.path("missing"), home.root()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(getFileCRC32(path), 0u);
    EXPECT_EQ(getFileMd5(path), "");
    md5 = "untouched";
    crc = 7;
    EXPECT_FALSE(calcFileCRC32AndMd5(path, md5, crc));
    EXPECT_EQ(md5, "untouched");
    EXPECT_EQ(crc, 7u);
  }
}

}  // namespace
