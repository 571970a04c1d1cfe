// Checksums that guard downloads, installed packages and file copies: CRC-32 (the reflected
// polynomial 0xEDB88320 of zlib and ISO-HDLC) and MD5 as 32 upper-case hexadecimal digits, plus the
// case-insensitive comparison with which MD5 texts from configuration files are matched.
// No shared state: every function may run on any thread. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>

// The CRC-32 of `length` bytes at `data`, continuing from `crc`: start with 0, and feeding a stream
// in chunks gives the same value as one call over the whole stream. A length of 0 (or null data)
// returns `crc` unchanged. calc_crc32(0, "123456789", 9) is 0xCBF43926.
extern "C" std::uint32_t calc_crc32(std::uint32_t crc, const unsigned char* data, unsigned length);

// The CRC-32 of the whole file, read in 4096-byte chunks. 0 when the file is missing, cannot be
// opened, is a folder, is 4 GiB or larger, or gave fewer bytes than its size. A file whose CRC
// really is 0 (an empty file among them) cannot be told apart from a failure.
std::uint32_t getFileCRC32(const std::string& path);

// CRC-32 and MD5 text of the file in one pass, 2048-byte chunks. False, leaving both outputs
// untouched, when the file cannot be opened; false, with both outputs set from the bytes read, when
// it gave fewer bytes than its size. An empty file gives true, crc 0 and the MD5 of no bytes.
bool calcFileCRC32AndMd5(const std::string& path, std::string& md5, unsigned& crc);

// The MD5 text (32 upper-case hexadecimal digits) of `length` bytes at `data`. "" only when the
// crypto library refuses MD5 (a FIPS-only configuration).
std::string calcMd5Hex(const void* data, unsigned length);

// The MD5 text of the whole file, read in 32-byte chunks; "" when the file is missing or cannot be
// opened (folders included), or a read fails part-way.
std::string getFileMd5(const std::string& path);

// True when `a` and `b` have the same length and differ at most in the case of ASCII letters; other
// bytes (UTF-8 included) must be equal.
bool equalsIgnoreCase(const std::string& a, const std::string& b);
