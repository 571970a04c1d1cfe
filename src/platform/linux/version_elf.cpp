// Finds the version note in an ELF file by reading its section table. Every offset and size read
// from the file is checked against the file's size before it is used.
#include "platform/version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform::version {
namespace {

// ELF identification and header layout (the generic ABI).
constexpr unsigned char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
constexpr int kIdentClass = 4;  // 1 = 32-bit, 2 = 64-bit
constexpr int kIdentData = 5;   // 1 = little-endian, 2 = big-endian
constexpr std::uint32_t kSectionTypeNote = 7;
// A note section larger than this is not ours and is skipped.
constexpr std::uint64_t kMaxNoteSectionBytes = 1 << 20;

class FileReader {
 public:
  explicit FileReader(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<std::uint64_t>(info.st_size);
    }
  }
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  std::uint64_t size() const { return size_; }

  bool read(std::uint64_t offset, std::uint64_t length, std::vector<unsigned char>& out) const {
    if (offset > size_ || length > size_ - offset) return false;
    out.resize(length);
    std::uint64_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<std::uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Reads fixed-width integers in the file's byte order.
struct Decoder {
  bool bigEndian;
  std::uint64_t get(const unsigned char* p, int width) const {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      int shift = bigEndian ? (width - 1 - i) * 8 : i * 8;
      value |= static_cast<std::uint64_t>(p[i]) << shift;
    }
    return value;
  }
};

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

std::optional<FileVersion> findNote(const std::vector<unsigned char>& notes, const Decoder& decode) {
  const std::size_t ownerLength = std::strlen(kNoteOwner) + 1;
  std::uint64_t pos = 0;
  // Each pass consumes at least the 12-byte note header, so the walk ends.
  while (notes.size() - pos >= 12) {
    const unsigned char* header = notes.data() + pos;
    std::uint64_t nameSize = decode.get(header, 4);
    std::uint64_t descSize = decode.get(header + 4, 4);
    std::uint64_t type = decode.get(header + 8, 4);
    std::uint64_t nameStart = pos + 12;
    std::uint64_t descStart = nameStart + alignUp(nameSize, 4);
    std::uint64_t next = descStart + alignUp(descSize, 4);
    if (descStart > notes.size() || descSize > notes.size() - descStart) return std::nullopt;
    if (type == kNoteType && nameSize == ownerLength && descSize == 16 &&
        std::memcmp(notes.data() + nameStart, kNoteOwner, ownerLength) == 0) {
      FileVersion version{};
      for (int i = 0; i < 4; ++i) {
        version[i] = static_cast<std::uint32_t>(decode.get(notes.data() + descStart + 4 * i, 4));
        if (version[i] > 0xFFFF) return std::nullopt;
      }
      return version;
    }
    if (next > notes.size()) break;
    pos = next;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileVersion> readFileVersion(const std::string& path) {
  FileReader file(path);
  std::vector<unsigned char> ident;
  if (!file.read(0, 16, ident) || std::memcmp(ident.data(), kElfMagic, 4) != 0) return std::nullopt;
  const bool is64 = ident[kIdentClass] == 2;
  if (!is64 && ident[kIdentClass] != 1) return std::nullopt;
  if (ident[kIdentData] != 1 && ident[kIdentData] != 2) return std::nullopt;
  const Decoder decode{ident[kIdentData] == 2};

  // Section table position and shape from the ELF header.
  std::vector<unsigned char> header;
  if (!file.read(0, is64 ? 64 : 52, header)) return std::nullopt;
  const std::uint64_t tableOffset = is64 ? decode.get(&header[0x28], 8) : decode.get(&header[0x20], 4);
  const std::uint64_t entrySize = decode.get(&header[is64 ? 0x3A : 0x2E], 2);
  const std::uint64_t entryCount = decode.get(&header[is64 ? 0x3C : 0x30], 2);
  const std::uint64_t minEntrySize = is64 ? 64 : 40;
  if (entryCount == 0 || entrySize < minEntrySize) return std::nullopt;

  std::vector<unsigned char> table;
  if (!file.read(tableOffset, entryCount * entrySize, table)) return std::nullopt;
  for (std::uint64_t i = 0; i < entryCount; ++i) {
    const unsigned char* entry = table.data() + i * entrySize;
    if (decode.get(entry + 4, 4) != kSectionTypeNote) continue;
    const std::uint64_t offset = is64 ? decode.get(entry + 0x18, 8) : decode.get(entry + 0x10, 4);
    const std::uint64_t size = is64 ? decode.get(entry + 0x20, 8) : decode.get(entry + 0x14, 4);
    if (size > kMaxNoteSectionBytes) continue;
    std::vector<unsigned char> notes;
    if (!file.read(offset, size, notes)) continue;
    if (auto version = findNote(notes, decode)) return version;
  }
  return std::nullopt;
}

}  // namespace platform::version
