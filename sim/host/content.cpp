/*
 * Builds test content in memory and computes the checksums that describe it. buildPackage zips the
 * files to a temporary file, reads it back, optionally damages it, optionally compresses it with
 * xz, and only then hashes the result for the manifest, so that order decides what the checksums
 * cover. Pattern bytes, firmware and archives depend on their inputs alone, with no clock or
 * random source, so a run can be repeated. Failing steps of the package build leave their reason
 * in `problem`.
 */
#include "content.h"

#include <lzma.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <json/value.h>
#include <json/writer.h>

namespace hsim {

// zlib takes a 32-bit length, so the input goes through in pieces of at most 1 GiB, each
// continuing the previous CRC: 2.5 GiB takes three rounds. Empty input gives 0.
std::uint32_t crc32Of(const std::string& bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  for (std::size_t done = 0; done < bytes.size();) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    crc = ::crc32(crc, data + done, chunk);
    done += chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

std::string md5Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A digest failure gives an empty text; empty input still gives a full 32-digit digest.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

std::string patternBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 8 == 0) {  // the splitmix64 finaliser of (seed, word index)
      // The seed sits above bit 40 and the word index below it, so two seeds do not share inputs
      // for any realistic size. A byte depends only on seed and offset, so a shorter file is a
      // prefix of a longer one with the same seed.
      std::uint64_t z = (static_cast<std::uint64_t>(seed) << 40) + i / 8 + 0x9E3779B97F4A7C15ULL;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31);
    }
    // Taking bytes by shifting, lowest first, gives the same file on machines of either byte
    // order.
    bytes[i] = static_cast<char>(word >> (8 * (i % 8)));
  }
  return bytes;
}

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// "Version made by": Unix (3) in the high byte, zip 2.0 in the low one.
constexpr uLong kMadeByUnix = (3u << 8) | 20u;
// The regular-file type bit of a Unix mode. With mode 0755 the attributes become 0100755 shifted
// up by 16, which is 0x81ED0000.
constexpr uLong kRegularFile = 0100000;

// The map is sorted, so entries are stored in name order whatever order the caller added them in.
bool zipFiles(const std::map<std::string, PackageFile>& files, const std::string& path, std::string& problem) {
  zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (archive == nullptr) {
    problem = "cannot create " + path;
    return false;
  }
  bool ok = true;
  for (const auto& [name, file] : files) {
    const std::string& contents = file.contents;
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 1, 0, 2024};  // a fixed date keeps archives identical run to run
    // Unix modes live in the upper half of the external attributes.
    info.external_fa = file.mode != 0 ? (kRegularFile | (file.mode & 07777)) << 16 : 0;
    const uLong madeBy = file.mode != 0 ? kMadeByUnix : 0;
    if (zipOpenNewFileInZip4_64(archive, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                madeBy, 0, contents.size() >= 0xFFFFFFFFu) != ZIP_OK ||
        zipWriteInFileInZip(archive, contents.data(), static_cast<unsigned>(contents.size())) != ZIP_OK ||
        zipCloseFileInZip(archive) != ZIP_OK) {
      problem = "cannot add " + name + " to the archive";
      ok = false;
      break;
    }
  }
  // zipClose comes first in the condition because it must run even after a failed entry, to
  // release the archive. Testing `ok` afterwards keeps the earlier reason from being overwritten.
  if (zipClose(archive, nullptr) != ZIP_OK && ok) {
    problem = "cannot finish the archive";
    ok = false;
  }
  return ok;
}

bool xzCompress(const std::string& in, std::string& out, std::string& problem) {
  // The encoder needs room for its worst case up front; the output is cut to the bytes actually
  // written below.
  out.resize(lzma_stream_buffer_bound(in.size()));
  std::size_t written = 0;
  const lzma_ret result =
      lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()),
                              in.size(), reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size());
  if (result != LZMA_OK) {
    problem = "xz compression failed: " + std::to_string(result);
    return false;
  }
  out.resize(written);
  return true;
}

// The last entry's data ends where the central directory starts: its offset is at bytes 16-19
// (little-endian) of the end record, the archive's last 22 bytes (no comment is written).
bool damageLastEntry(std::string& archive, std::string& problem) {
  constexpr std::size_t kEndRecord = 22;
  if (archive.size() < kEndRecord) {
    problem = "archive too short to damage";
    return false;
  }
  const std::size_t end = archive.size() - kEndRecord;
  std::size_t directory = 0;
  // Reads from the highest byte down: stored bytes 10 02 00 00 give 0x210, or 528, so the byte
  // changed below is at 526.
  for (int i = 3; i >= 0; --i) directory = (directory << 8) | static_cast<unsigned char>(archive[end + 16 + i]);
  // 30 bytes of local header and a name come before any data.
  if (directory < 32 || directory > end) {
    problem = "no entry data to damage";
    return false;
  }
  // XOR with a nonzero value is sure to change the byte, while the length and all offsets stay
  // valid, so only the last entry's data is affected.
  archive[directory - 2] = static_cast<char>(archive[directory - 2] ^ 0x5A);
  return true;
}

}  // namespace

Package buildPackage(const std::string& name, const std::string& version,
                     const std::map<std::string, PackageFile>& files, bool xz, bool damaged,
                     const std::string& workFolder, std::string& problem) {
  // The process id keeps simulators sharing a work folder apart. Calls within one process use the
  // same name, so they must run one at a time.
  const std::string zipPath = workFolder + "/package-" + std::to_string(::getpid()) + ".zip";
  const bool zipped = zipFiles(files, zipPath, problem);
  std::string archive = zipped ? readWhole(zipPath) : std::string();
  // Removed before the result is checked, so a failed build leaves no zip behind either.
  std::remove(zipPath.c_str());
  if (!zipped) return {};
  if (damaged && !damageLastEntry(archive, problem)) return {};
  Package package;
  if (xz) {
    if (!xzCompress(archive, package.bytes, problem)) return {};
  } else {
    package.bytes = std::move(archive);
  }

  Json::Value manifest;
  manifest["version"] = version;
  Json::Value entry;
  entry["name"] = name;
  // These values cover the bytes as downloaded, after any damage and compression, while the
  // per-file values below come from the intact contents.
  entry["crc32"] = Json::UInt(crc32Of(package.bytes));
  entry["md5"] = md5Of(package.bytes);
  entry["size"] = Json::UInt64(package.bytes.size());
  manifest["platform"]["archive"].append(entry);
  // Set up front so that a package without regular files still lists an empty array instead of
  // lacking the member.
  manifest["platform"]["win"] = Json::Value(Json::arrayValue);
  for (const auto& [path, packaged] : files) {
    const std::string& contents = packaged.contents;
    if (!path.empty() && path.back() == '/') continue;  // a folder entry
    Json::Value file;
    file["name"] = path;
    file["size"] = Json::UInt64(contents.size());
    file["md5"] = md5Of(contents);
    manifest["platform"]["win"].append(file);
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  package.manifest = Json::writeString(writer, manifest);
  return package;
}

std::string buildFirmware(std::uint32_t hardwareId, std::uint32_t softwareId, std::size_t size, std::uint32_t seed) {
  // A smaller size is raised to 100 so that the ids written below fit: asking for 10 bytes gives
  // 100.
  std::string image = patternBytes(size < 100 ? 100 : size, seed);
  for (int i = 0; i < 4; ++i) {
    // The shift runs 24, 16, 8, 0, so an id of 0x01020304 puts 01 at byte 92 and 04 at byte 95.
    // Bytes 0-91 keep their pattern.
    image[92 + i] = static_cast<char>(hardwareId >> (24 - 8 * i));
    image[96 + i] = static_cast<char>(softwareId >> (24 - 8 * i));
  }
  return image;
}

}  // namespace hsim
