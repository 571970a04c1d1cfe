#include "loader_xwin/zip_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "foundation/strings.h"

namespace {

constexpr unsigned kUtf8CodePage = 65001;
constexpr unsigned long kUtf8NameFlag = 0x800;
constexpr unsigned long kFolderAttribute = 0x10;
constexpr unsigned long kFileAttribute = 0x20;
constexpr std::size_t kChunkBytes = 4096;

// Closes the descriptor on every path.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The DOS date (high 16 bits) and time of `when` in local time; DOS dates start in 1980.
unsigned long dosDateTime(time_t when) {
  struct tm local {};
  if (!localtime_r(&when, &local) || local.tm_year < 80) return (1u << 21) | (1u << 16);
  const unsigned long date = (static_cast<unsigned long>(local.tm_year - 80) << 9) |
                             (static_cast<unsigned long>(local.tm_mon + 1) << 5) |
                             static_cast<unsigned long>(local.tm_mday);
  const unsigned long time = (static_cast<unsigned long>(local.tm_hour) << 11) |
                             (static_cast<unsigned long>(local.tm_min) << 5) |
                             static_cast<unsigned long>(local.tm_sec / 2);
  return (date << 16) | time;
}

enum class EntryKind { file, folder };

// Adds one entry named `entryName` with the contents of `path`. The path is opened without
// following a link and without blocking, and what was opened must still be the kind the walk
// saw: anything else is skipped (true), as the walk skips it.
bool addFileToZip(zipFile zip, const std::string& entryName, const std::string& path, EntryKind kind, bool utf8Names) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (kind == EntryKind::folder ? O_DIRECTORY : 0);
  ScopedFd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) return errno == ELOOP || errno == ENOTDIR || errno == ENOENT;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return false;
  const bool isFolder = S_ISDIR(status.st_mode);
  if (!(kind == EntryKind::folder ? isFolder : S_ISREG(status.st_mode))) return true;

  zip_fileinfo info{};
  info.dosDate = dosDateTime(status.st_mtime);
  info.internal_fa = 0;
  info.external_fa = isFolder ? kFolderAttribute : kFileAttribute;
  const int opened =
      utf8Names ? zipOpenNewFileInZip4(zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0,
                                       -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, kUtf8NameFlag)
                : zipOpenNewFileInZip(zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9);
  if (opened != ZIP_OK) return false;

  bool ok = true;
  if (!isFolder) {
    std::vector<char> buffer(kChunkBytes);
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      if (zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
        ok = false;
        break;
      }
    }
  }
  if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
  return ok;
}

// The names in the folder `path`, "." and ".." left out, sorted by byte. False when it cannot be
// listed.
bool listNames(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

// Adds the matches of `pattern` under `prefix`: "<folder>/*" stands for the folder's entries, any
// other pattern for the one entry it names. Folders are recursed into after their own entry.
bool addFolderToZip(zipFile zip, const std::string& prefix, const std::string& pattern, bool utf8Names) {
  const std::size_t slash = pattern.rfind('/');
  const std::string base = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::vector<std::string> names;
  const bool listing = pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0;
  if (listing) {
    if (!listNames(base, names)) return false;
  } else {
    names.push_back(pattern.substr(base.size()));
  }
  for (const std::string& name : names) {
    const std::string path = base + name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      // An entry that vanished since the listing adds nothing; a named entry must exist.
      if (!listing) return false;
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      const std::string folderEntry = prefix + name + "/";
      if (!addFileToZip(zip, folderEntry, path, EntryKind::folder, utf8Names)) return false;
      if (!addFolderToZip(zip, folderEntry, path + "/*", utf8Names)) return false;
    } else if (S_ISREG(status.st_mode)) {
      if (!addFileToZip(zip, prefix + name, path, EntryKind::file, utf8Names)) return false;
    }
  }
  return true;
}

}  // namespace

bool compressFolderToZip(const std::string& folder, const std::string& archive, bool utf8Names) {
  std::string top = folder;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  struct stat status {};
  if (top.empty() || ::lstat(top.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  const bool walked = addFolderToZip(zip, "", top, utf8Names);
  const bool closed = zipClose(zip, nullptr) == ZIP_OK;
  return walked && closed;
}

std::string wideToCodePage(const std::u16string& text, unsigned codePage) {
  if (codePage != 0 && codePage != kUtf8CodePage) return "";
  return wideToUtf8(text);
}

std::u16string codePageToWide(const std::string& text, unsigned codePage) {
  if (codePage != 0 && codePage != kUtf8CodePage) return u"";
  return utf8ToWide(text);
}
