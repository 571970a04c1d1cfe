#include "loader/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unzip.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <utility>

#include "foundation/files.h"
#include "foundation/paths.h"

namespace zip_extract_seam {
namespace {
EntryHook currentEntryHook = nullptr;
CloseHook currentCloseHook = nullptr;
}  // namespace

EntryHook setEntryHook(EntryHook hook) { return std::exchange(currentEntryHook, hook); }

CloseHook setCloseHook(CloseHook hook) { return std::exchange(currentCloseHook, hook); }

}  // namespace zip_extract_seam

namespace zip_extract {
namespace {

std::atomic<bool> stopped{false};

// A write that failed because the file system is full (or the user's quota is).
bool isNoSpace(int reason) { return reason == ENOSPC || reason == EDQUOT; }

constexpr std::size_t kMaxComponent = 255;
// The most an archive may unpack to, whatever the free space (as for xz output).
constexpr std::uint64_t kMaxTotalBytes = 4ULL << 30;
// 64 KiB chunks, not 8 KiB: fewer system calls for large packages; what is written is the same.
constexpr unsigned kChunk = 64 * 1024;
// "Version made by" hosts whose external attributes carry Unix mode bits in the upper half.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostMacOs = 19;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports the close's own error.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The reader's file functions: the stdio defaults, but the archive is opened close-on-exec and
// only as an existing regular file, and a failed close is kept (the reader drops it) in the int
// that `opaque` points at.
voidpf openArchive(voidpf, const void* filename, int mode) {
  if (filename == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return open_file(static_cast<const char*>(filename), "rb");
}

int closeArchive(voidpf opaque, voidpf stream) {
  const int result = std::fclose(static_cast<FILE*>(stream));
  if (result != 0) *static_cast<int*>(opaque) = kCloseFailed;
  return result;
}

class Archive {
 public:
  explicit Archive(const std::string& path) {
    zlib_filefunc64_def functions{};
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openArchive;
    functions.zclose_file = closeArchive;
    functions.opaque = &closeError_;
    zip_ = unzOpen2_64(path.c_str(), &functions);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive() { close(); }
  unzFile get() const { return zip_; }
  // 0, or what went wrong closing the archive; the reader is gone either way.
  int close() {
    if (zip_ == nullptr) return UNZ_OK;
    int result = unzClose(zip_);
    zip_ = nullptr;
    if (result == UNZ_OK) result = closeError_;
    if (zip_extract_seam::currentCloseHook != nullptr) result = zip_extract_seam::currentCloseHook(result);
    return result;
  }

 private:
  // The reader keeps its address: an Archive is never copied or moved.
  int closeError_ = UNZ_OK;
  unzFile zip_ = nullptr;
};

// True for an archive of no entries: only the end-of-central-directory record (22 bytes: the
// signature "PK\5\6", zero disk numbers, counts, size and offset, then the comment length) and its
// comment. The reader cannot open such a file, as it looks for that record after offset 0.
bool isEmptyArchive(const std::string& path) {
  struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  const std::unique_ptr<FILE, FileCloser> file(open_file(path, "rb"));
  if (!file) return false;
  unsigned char record[22];
  if (std::fread(record, 1, sizeof record, file.get()) != sizeof record) return false;
  static const unsigned char kSignature[4] = {'P', 'K', 5, 6};
  if (std::memcmp(record, kSignature, sizeof kSignature) != 0) return false;
  for (std::size_t i = 4; i < 20; ++i) {
    if (record[i] != 0) return false;
  }
  const long commentLength = record[20] | (record[21] << 8);
  return ::fseeko(file.get(), 0, SEEK_END) == 0 && ::ftello(file.get()) == 22 + commentLength;
}

struct Entry {
  std::string name;
  std::vector<std::string> parts;
  bool folder = false;
  std::uint64_t size = 0;
  unsigned unixMode = 0;  // 0 when the archive has none
  tm_unz date{};
};

// Reads the current entry's header and checks its name and type.
int readEntry(unzFile zip, Entry& entry) {
  unz_file_info64 info{};
  int result = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (result == UNZ_OK) {
    // The name length is a 16-bit header field, so this allocation is bounded.
    entry.name.assign(info.size_filename, '\0');
    result = unzGetCurrentFileInfo64(zip, &info, entry.name.data(), static_cast<uLong>(entry.name.size()), nullptr, 0,
                                     nullptr, 0);
  }
  if (result != UNZ_OK) {
    std::fprintf(stderr, "error %d with zipfile in unzGetCurrentFileInfo\n", result);
    return result;
  }
  entry.size = info.uncompressed_size;
  entry.date = info.tmu_date;
  const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xFF;
  entry.unixMode = (host == kHostUnix || host == kHostMacOs) ? static_cast<unsigned>(info.external_fa >> 16) : 0;
  if (!splitEntryName(entry.name, entry.parts, entry.folder)) {
    std::fprintf(stderr, "unsafe entry name refused: %s\n", entry.name.c_str());
    return kUnsafeEntry;
  }
  const unsigned type = entry.unixMode & S_IFMT;
  if (type != 0 && type != S_IFREG && type != S_IFDIR) {
    std::fprintf(stderr, "link or special entry refused: %s\n", entry.name.c_str());
    return kUnsafeEntry;
  }
  return UNZ_OK;
}

// Calls `visit` for every entry in order; the first non-zero result ends the walk.
template <typename Visit>
int forEachEntry(unzFile zip, Visit visit) {
  int result = unzGoToFirstFile(zip);
  while (result == UNZ_OK) {
    Entry entry;
    result = readEntry(zip, entry);
    if (result == UNZ_OK) result = visit(entry);
    if (result != UNZ_OK) return result;
    result = unzGoToNextFile(zip);
  }
  if (result == UNZ_END_OF_LIST_OF_FILE) return UNZ_OK;
  std::fprintf(stderr, "error %d with zipfile in unzGoToNextFile\n", result);
  return result;
}

// Opens (making it 0700 when missing) the folder `count` components down from `root`, refusing
// links on the way.
Fd openFolders(int root, const std::vector<std::string>& parts, std::size_t count) {
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i < count && current.valid(); ++i) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(current.get(), parts[i].c_str(), flags);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), parts[i].c_str(), 0700) == 0 || errno == EEXIST) {
        next = ::openat(current.get(), parts[i].c_str(), flags);
      }
    }
    current = Fd(next);
  }
  return current;
}

std::uint64_t freeSpace(int fd) {
  struct statvfs info {};
  if (::fstatvfs(fd, &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string temporaryName() {
  static std::atomic<unsigned> counter{0};
  return ".zbpart-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// A temporary output file in its folder; removed unless renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(int folder) : folder_(folder) {
    for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
      name_ = temporaryName();
      fd_ = Fd(::openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd_.valid() && errno != EEXIST) break;
    }
    created_ = fd_.valid();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    fd_.reset();
    if (created_ && !committed_) ::unlinkat(folder_, name_.c_str(), 0);
  }
  int fd() const { return fd_.get(); }
  bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_.get(), data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // Closes the file and renames it to `name`, replacing a file (never a folder) of that name.
  bool commit(const std::string& name) {
    // On disk before it replaces the old file: a power cut must not leave an empty file in place.
    if (::fdatasync(fd_.get()) != 0) return false;
    if (!fd_.close()) return false;
    if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  int folder_;
  std::string name_;
  Fd fd_;
  bool created_ = false;
  bool committed_ = false;
};

void setModeAndTime(int fd, const Entry& entry) {
  // Only the owner's bits are taken from the archive (the executable bit above all); the owner can
  // always read and replace what we install, and nobody else gets access.
  if (entry.unixMode != 0) ::fchmod(fd, (entry.unixMode & S_IRWXU) | S_IRUSR | S_IWUSR);
  struct tm local {};
  local.tm_year = static_cast<int>(entry.date.tm_year) - 1900;
  local.tm_mon = static_cast<int>(entry.date.tm_mon);
  local.tm_mday = static_cast<int>(entry.date.tm_mday);
  local.tm_hour = static_cast<int>(entry.date.tm_hour);
  local.tm_min = static_cast<int>(entry.date.tm_min);
  local.tm_sec = static_cast<int>(entry.date.tm_sec);
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return;
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ::futimens(fd, times);
}

int extractEntryData(unzFile zip, const Entry& entry, TemporaryFile& output) {
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
  if (!buffer) {
    std::fprintf(stderr, "Error allocating memory\n");
    return kNoMemory;
  }
  int result = unzOpenCurrentFile(zip);
  if (result != UNZ_OK) return result;
  std::uint64_t written = 0;
  for (;;) {
    const int n = unzReadCurrentFile(zip, buffer.get(), kChunk);
    if (n < 0) {
      result = n;
      break;
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > entry.size - written) {
      result = kSizeMismatch;
      break;
    }
    if (!output.writeAll(buffer.get(), static_cast<std::size_t>(n))) {
      result = isNoSpace(errno) ? kNoSpace : kWriteFailed;
      break;
    }
    written += static_cast<std::uint64_t>(n);
  }
  // Closing checks the CRC once all data has been read.
  const int closed = unzCloseCurrentFile(zip);
  if (result == UNZ_OK && written != entry.size) result = kSizeMismatch;
  if (result == UNZ_OK) result = closed;
  return result;
}

int extractEntry(unzFile zip, int root, const std::string& rootPath, const Entry& entry) {
  const std::size_t folders = entry.folder ? entry.parts.size() : entry.parts.size() - 1;
  Fd folder = openFolders(root, entry.parts, folders);
  if (!folder.valid()) {
    const unsigned long reason = static_cast<unsigned long>(errno);
    std::string path = rootPath;
    for (std::size_t i = 0; i < folders; ++i) path += "/" + entry.parts[i];
    // Paths are UTF-8 here, so the folder is printed as it is, not as a wide string.
    std::fprintf(stderr, "Failed to create directory: %s Error: %lu\n", path.c_str(), reason);
    return kOutputFailed;
  }
  if (entry.folder) return UNZ_OK;
  if (entry.size > freeSpace(folder.get())) {
    std::fprintf(stderr, "no space for %s (%llu bytes)\n", entry.name.c_str(),
                 static_cast<unsigned long long>(entry.size));
    return kNoSpace;
  }
  TemporaryFile output(folder.get());
  if (output.fd() < 0) {
    const int reason = errno;
    std::fprintf(stderr, "cannot create a file for %s: %s\n", entry.name.c_str(), std::strerror(reason));
    return isNoSpace(reason) ? kNoSpace : kOutputFailed;
  }
  int result = extractEntryData(zip, entry, output);
  if (result != UNZ_OK) {
    std::fprintf(stderr, "Error %d extracting %s\n", result, entry.name.c_str());
    return result;
  }
  setModeAndTime(output.fd(), entry);
  if (!output.commit(entry.parts.back())) {
    const int reason = errno;
    std::fprintf(stderr, "cannot write %s: %s\n", entry.name.c_str(), std::strerror(reason));
    if (isNoSpace(reason)) return kNoSpace;
    return reason == EISDIR || reason == ENOTDIR ? kOutputFailed : kWriteFailed;
  }
  return UNZ_OK;
}

}  // namespace

bool splitEntryName(const std::string& name, std::vector<std::string>& parts, bool& folder) {
  parts.clear();
  folder = false;
  if (name.empty() || isPathSeparator(name.front())) return false;
  folder = isPathSeparator(name.back());
  const std::string_view body(name.data(), name.size() - (folder ? 1 : 0));
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < body.size() && !isPathSeparator(body[end])) ++end;
    const std::string_view part = body.substr(start, end - start);
    // A colon names a drive or an alternate data stream where packages are made.
    if (part.empty() || part == "." || part == ".." || part.size() > kMaxComponent ||
        part.find(':') != std::string_view::npos || part.find('\0') != std::string_view::npos) {
      parts.clear();
      return false;
    }
    parts.emplace_back(part);
    if (end == body.size()) break;
    start = end + 1;
  }
  return true;
}

void stopExtractions() { stopped.store(true); }

bool extractionsStopped() { return stopped.load(); }

namespace {

int extractOpened(unzFile zip, const std::string& zipPath, const std::string& folder, std::uint64_t* totalBytes) {
  unz_global_info64 global{};
  const int info = unzGetGlobalInfo64(zip, &global);
  if (info != UNZ_OK) std::fprintf(stderr, "error %d with zipfile in unzGetGlobalInfo \n", info);
  if (info == UNZ_OK && global.number_entry == 0) return kNoEntries;

  // Every name and type is checked, and the sizes added up, before the first byte is written.
  std::size_t entries = 0;
  std::uint64_t total = 0;
  bool tooLarge = false;
  int result = forEachEntry(zip, [&](const Entry& entry) {
    ++entries;
    if (entry.size > kMaxTotalBytes - total) tooLarge = true;
    if (!tooLarge) total += entry.size;
    return UNZ_OK;
  });
  if (result != UNZ_OK) return result;
  if (entries == 0) return kNoEntries;
  if (totalBytes != nullptr) *totalBytes = tooLarge ? kMaxTotalBytes + 1 : total;

  const Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) {
    std::fprintf(stderr, "cannot open folder %s: %s\n", folder.c_str(), std::strerror(errno));
    return kOutputFailed;
  }
  // An archive that would fill the disk is refused whole, not half written.
  if (tooLarge || total > freeSpace(root.get())) {
    std::fprintf(stderr, "no space for the %llu bytes of %s\n", static_cast<unsigned long long>(total),
                 zipPath.c_str());
    return kNoSpace;
  }
  int filesWritten = 0;
  return forEachEntry(zip, [&](const Entry& entry) {
    if (stopped.load()) return kStopped;
    const int written = extractEntry(zip, root.get(), folder, entry);
    if (written == UNZ_OK && !entry.folder && zip_extract_seam::currentEntryHook != nullptr) {
      zip_extract_seam::currentEntryHook(++filesWritten);
    }
    return written;
  });
}

}  // namespace

int extractFile(const std::string& zipPath, const std::string& folder, bool& opened, std::uint64_t* totalBytes,
                int* closeResult) {
  opened = false;
  if (totalBytes != nullptr) *totalBytes = 0;
  if (closeResult != nullptr) *closeResult = UNZ_OK;
  Archive archive(zipPath);
  if (!archive.get()) {
    opened = isEmptyArchive(zipPath);
    return opened ? kNoEntries : kOpenFailed;
  }
  opened = true;
  const int result = extractOpened(archive.get(), zipPath, folder, totalBytes);
  const int closed = archive.close();
  if (closeResult != nullptr) *closeResult = closed;
  return result;
}

}  // namespace zip_extract

namespace zip_extract_seam {

void resumeExtractions() { zip_extract::stopped.store(false); }

}  // namespace zip_extract_seam
