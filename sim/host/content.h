// The files the simulated host serves, built on request: plain test files of any size, sharing
// application packages (a zip archive, xz-compressed by default, with the JSON manifest that
// describes it and its files) and firmware images (a 100-byte header carrying the upgrade ids,
// then the image body). Checksums here come from zlib and OpenSSL directly, not from the
// launcher's own code, so a fault in one cannot hide in the other.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace hsim {

// CRC-32 (zlib's) and MD5 (lower-case hex) of `bytes`.
std::uint32_t crc32Of(const std::string& bytes);
std::string md5Of(const std::string& bytes);

// `size` bytes of a pseudo-random stream from `seed`: no two 4-byte words at different offsets of
// one file are likely to be equal, so misplaced or repeated slices show.
std::string patternBytes(std::size_t size, std::uint32_t seed);

struct Package {
  std::string bytes;     // what is downloaded
  std::string manifest;  // the version file describing it
};

// One file of a package: its bytes and, when not 0, the Unix mode bits the archive records for it
// (the entry is then marked as made on Unix, so an extractor can keep the executable bit).
struct PackageFile {
  std::string contents;
  unsigned mode = 0;
};

// A zip of `files` (path inside the archive -> file), compressed with xz when `xz` is set.
// The manifest names the package `name` with its crc32, md5 and size under "platform"/"archive",
// and every file with its size and md5 under "platform"/"win". `workFolder` holds the zip while it
// is built. With `damaged`, a byte of the last entry's compressed data is changed before the xz
// step, so the package matches its manifest but fails to extract after its other entries. Empty
// bytes and the reason in `problem` when it fails.
Package buildPackage(const std::string& name, const std::string& version,
                     const std::map<std::string, PackageFile>& files, bool xz, bool damaged,
                     const std::string& workFolder, std::string& problem);

// A firmware image of `size` bytes (at least 100): a header whose bytes 92-95 and 96-99 hold the
// hardware and software upgrade ids as unsigned 32-bit big-endian numbers, the rest pattern bytes.
std::string buildFirmware(std::uint32_t hardwareId, std::uint32_t softwareId, std::size_t size, std::uint32_t seed);

}  // namespace hsim
