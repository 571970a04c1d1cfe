// The simulated backend: the device simulator's drives are folders in "<ZORBELLE_SIM>/volumes",
// present while their identity files exist (layout: volumes_sim_layout.h); changes come from
// inotify on that folder.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sim/volumes_sim_layout.h"
#include "platform/volumes_backend.h"

namespace platform::volumes::sim {
namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The whole file when it is a regular file of at most `limit` bytes.
bool readSmallFile(const std::string& path, std::size_t limit, std::string& text) {
  // Non-blocking and checked: a FIFO put in its place must not hold the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  text.assign(limit + 1, '\0');
  std::size_t filled = 0;
  bool failed = false;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(filled);
  return !failed && filled <= limit;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
  return 0;
}

class InotifyChanges final : public MountChanges {
 public:
  explicit InotifyChanges(int fd) : fd_(fd) {}
  ~InotifyChanges() override { ::close(fd_); }
  int fd() const override { return fd_; }
  short events() const override { return POLLIN; }
  // Any event in the folder may be a drive coming or going: the caller looks at the whole list.
  bool consume(short) override {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      any = true;
    }
    return any;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<Mount> listMounts(const std::string& folder, bool& cut) {
  cut = false;
  std::vector<Mount> mounts;
  const std::string volumes = sim_layout::volumesFolder(folder);
  DIR* listing = ::opendir(volumes.c_str());
  if (!listing) return mounts;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string file = entry->d_name;
    if (!endsWith(file, sim_layout::kIdentitySuffix)) continue;
    const std::string name = file.substr(0, file.size() - std::strlen(sim_layout::kIdentitySuffix));
    if (!sim_layout::isValidName(name)) continue;
    const std::string path = sim_layout::volumePath(folder, name);
    if (!isFolder(path)) continue;
    if (mounts.size() == kMaxMounts) {
      cut = true;
      break;
    }
    std::string text;
    const std::string generation =
        readSmallFile(volumes + "/" + file, sim_layout::kMaxIdentityText, text) ? sim_layout::plugOf(text) : "";
    mounts.push_back(Mount{sim_layout::kSimDevNumber, path, generation});
  }
  ::closedir(listing);
  // The folder's order is the file system's: give a stable one.
  std::sort(mounts.begin(), mounts.end(), [](const Mount& a, const Mount& b) { return a.path < b.path; });
  return mounts;
}

bool readIdentity(const Mount& mount, Identity& identity) {
  if (mount.devNumber != sim_layout::kSimDevNumber) return false;
  std::string text;
  if (!readSmallFile(mount.path + sim_layout::kIdentitySuffix, sim_layout::kMaxIdentityText, text)) return false;
  return sim_layout::decodeIdentity(text, identity);
}

std::unique_ptr<MountChanges> watchMountChanges(const std::string& folder, int* error) {
  const std::string volumes = sim_layout::volumesFolder(folder);
  // The simulator may start after us: make the folder so there is something to watch.
  int result = makeFolder(folder);
  if (result == 0) result = makeFolder(volumes);
  int fd = -1;
  if (result == 0) {
    fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) result = -errno;
  }
  if (result == 0 &&
      ::inotify_add_watch(fd, volumes.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    result = -errno;
  }
  if (result != 0) {
    if (fd >= 0) ::close(fd);
    if (error) *error = result;
    return nullptr;
  }
  return std::make_unique<InotifyChanges>(fd);
}

}  // namespace platform::volumes::sim
