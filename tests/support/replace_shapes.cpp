#include "support/replace_shapes.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

namespace testing_support {
namespace {

const std::string kFormer = "precious";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFormer(const std::string& path, mode_t mode) {
  std::ofstream(path, std::ios::binary) << kFormer;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct stat lstatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
  return info;
}

std::string linkText(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// Names and modes a shape starts with.
constexpr mode_t kFormerMode = 0640;
constexpr mode_t kSetuidMode = 06755;
constexpr mode_t kInPlaceMode = 0644;

// True when the user namespace's map (/proc/self/uid_map or gid_map) holds `id`. Without the file
// the id is taken as mapped: the set-up's chown then says so if it is not.
bool idMapped(const char* map, unsigned long id) {
  std::ifstream in(map);
  if (!in) return true;
  unsigned long inside = 0, outside = 0, count = 0;
  while (in >> inside >> outside >> count) {
    if (id >= inside && id - inside < count) return true;
  }
  return false;
}

}  // namespace

// Root of a user namespace that maps only itself (a rootless container, `unshare -r`) is euid 0
// yet cannot give a file kOtherOwner: asked of the process's permitted capabilities and its id
// maps, not of euid 0 nor of the calling thread's effective set, which a thread that drops
// CAP_CHOWN for a while changes.
bool mayGiveFilesAway() {
  struct Answer {
    bool may;
    int capgetError;  // not 0: the kernel would not say, and every call fails the test that asks
  };
  static const Answer answer = [] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return Answer{false, errno};
    if ((data[0].permitted & (1u << CAP_CHOWN)) == 0) return Answer{false, 0};
    return Answer{idMapped("/proc/self/uid_map", kOtherOwner) && idMapped("/proc/self/gid_map", kOtherOwner), 0};
  }();
  if (answer.capgetError != 0) {
    ADD_FAILURE() << "cannot ask whether a file may be given away: capget: " << std::strerror(answer.capgetError);
  }
  return answer.may;
}

// Each row's comment says what the three replacements did before they shared one facility:
// foundation's replaceFileContents (a "<path>.XXXXXX" copy made 0600, renamed over the path), the
// HID library's OSFileReplacement (pulls and log exports: a fixed "<path>.part", made 0600, renamed
// over the path) and gmisc_file_pull (a "<path>.XXXXXX" copy given the former file's mode & 07777,
// renamed over the path).
const std::vector<ShapeRow>& replacementShapes() {
  static const std::vector<ShapeRow> rows = {
      // The HID library left 0600 where the file was 0640 (replaceFileContents still makes its own
      // files 0600).
      {Shape::kPlainFile, "plain file", true},
      // The HID library and gmisc_file_pull made it 0600 where a file opened "wb" is 0666 less the
      // umask.
      {Shape::kAbsent, "absent", true},
      // All three renamed the copy over the link: the link became a regular file, and the file it
      // named kept its former bytes.
      {Shape::kLinkToFile, "link to a file", true},
      // All three: the link became a regular file holding the bytes; the file it names was never
      // made.
      {Shape::kDanglingLink, "dangling link", true},
      // Refused only when the copy's rename failed: the pulls asked the device and took the whole
      // transfer first (the HID library's MCU export read the whole dump).
      {Shape::kFolder, "folder", false},
      // All three replaced it by a regular file (true), the pulls after asking the device.
      {Shape::kFifo, "FIFO", false},
      // As the FIFO: replaced by a regular file.
      {Shape::kDeviceNode, "device node", false},
      // As the FIFO: replaced by a regular file.
      {Shape::kSocket, "socket", false},
      // gmisc_file_pull made it 06755 of uid 0: a setuid-root copy of the device's bytes; the others
      // 0600 of uid 0.
      {Shape::kSetuidOfAnotherOwner, "setuid file of another owner", true},
      // The path got a new file and the other name kept the former bytes, as now; the HID library
      // lost the mode (0600).
      {Shape::kHardLinked, "file with another hard link", true},
      // All three refused it (false, the file kept): the copy could not be made beside it
      // (gmisc_file_pull gave GBASE_EINVAL).
      {Shape::kWritableInUnwritableFolder, "writable file in an unwritable folder", true},
  };
  // Root's pulls and log exports wrote the device's bytes into it by a rename, and the copy took
  // the planter's owner and mode: the user who put it there kept the bytes.
  static const ShapeRow planted{Shape::kPlantedInStickyFolder, "file another user put in a sticky folder", false};
  static const std::vector<ShapeRow> rootRows = [] {
    std::vector<ShapeRow> all = rows;
    all.push_back(planted);
    return all;
  }();
  return mayGiveFilesAway() ? rootRows : rows;
}

ShapeScene::ShapeScene(std::string folder, Shape shape) : folder_(std::move(folder)), shape_(shape) {
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  path_ = folder_ + "/target";
  switch (shape_) {
    case Shape::kPlainFile:
      writeFormer(path_, kFormerMode);
      break;
    case Shape::kAbsent:
      break;
    case Shape::kLinkToFile:
      writeFormer(folder_ + "/file", kFormerMode);
      EXPECT_EQ(::symlink("file", path_.c_str()), 0);
      break;
    case Shape::kDanglingLink:
      EXPECT_EQ(::symlink("file", path_.c_str()), 0);
      break;
    case Shape::kFolder:
      std::filesystem::create_directories(path_ + "/inside");
      break;
    case Shape::kFifo:
      EXPECT_EQ(::mkfifo(path_.c_str(), 0644), 0);
      break;
    case Shape::kDeviceNode:
      // A copy of /dev/null where we may make one (root); a link to it elsewhere, which the
      // replacement follows to the same kind of node.
      if (::mknod(path_.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        EXPECT_EQ(::symlink("/dev/null", path_.c_str()), 0);
        deviceLink_ = true;
      }
      break;
    case Shape::kSocket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      EXPECT_LT(path_.size(), sizeof address.sun_path);
      std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
      EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
      ::close(fd);
      break;
    }
    case Shape::kSetuidOfAnotherOwner:
      writeFormer(path_, 0755);
      if (mayGiveFilesAway()) {
        EXPECT_EQ(::chown(path_.c_str(), kOtherOwner, kOtherOwner), 0);
        othersFile_ = true;
      }
      EXPECT_EQ(::chmod(path_.c_str(), kSetuidMode), 0);  // after the chown, which clears it
      break;
    case Shape::kHardLinked:
      writeFormer(path_, kFormerMode);
      EXPECT_EQ(::link(path_.c_str(), (folder_ + "/other").c_str()), 0);
      break;
    case Shape::kWritableInUnwritableFolder:
      writeFormer(path_, kInPlaceMode);
      formerInode_ = lstatOf(path_).st_ino;
      EXPECT_EQ(::chmod(folder_.c_str(), 0555), 0);
      break;
    case Shape::kPlantedInStickyFolder:
      writeFormer(path_, kInPlaceMode);
      EXPECT_EQ(::chown(path_.c_str(), kOtherOwner, kOtherOwner), 0);
      EXPECT_EQ(::chmod(folder_.c_str(), 01777), 0);  // ours, as /tmp is root's
      break;
  }
}

ShapeScene::~ShapeScene() { ::chmod(folder_.c_str(), 0700); }

bool ShapeScene::run(const std::function<bool(const std::string&)>& replace) const {
  if (shape_ != Shape::kWritableInUnwritableFolder) return replace(path_);
  // A thread of its own, whose permission overrides are dropped for this call only.
  return std::async(std::launch::async, [&] {
           WithoutPermissionOverride asAUser;
           return replace(path_);
         }).get();
}

void ShapeScene::expectAfter(bool ok, const std::string& bytes, mode_t mode, Mode rule) const {
  const std::vector<ShapeRow>& rows = replacementShapes();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const ShapeRow& r) { return r.shape == shape_; });
  ASSERT_NE(row, rows.end()) << "a shape the table has no row for";
  EXPECT_EQ(ok, row->replaced);
  const bool exactly = rule == Mode::kExactly;
  const mode_t newMode = exactly ? mode : mode & ~currentUmask() & 0777;
  // The bits a replaced former file of `former` bits ends with.
  auto replacedMode = [&](mode_t former) { return exactly ? mode : former & 0777; };
  auto expectFile = [&](const std::string& path, const std::string& content, mode_t mode) {
    const struct stat info = lstatOf(path);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 07777, mode) << path;
    const std::string got = readAll(path);
    EXPECT_EQ(got.size(), content.size()) << path;
    EXPECT_TRUE(got == content) << path << " begins \"" << got.substr(0, 16) << "\"";
  };
  std::vector<std::string> names = {"target"};
  switch (shape_) {
    case Shape::kPlainFile:
      expectFile(path_, ok ? bytes : kFormer, ok ? replacedMode(kFormerMode) : kFormerMode);
      break;
    case Shape::kAbsent:
      if (ok) expectFile(path_, bytes, newMode);
      if (!ok) names.clear();
      break;
    case Shape::kLinkToFile:
      EXPECT_TRUE(S_ISLNK(lstatOf(path_).st_mode)) << "the link stays";
      EXPECT_EQ(linkText(path_), "file");
      expectFile(folder_ + "/file", ok ? bytes : kFormer, ok ? replacedMode(kFormerMode) : kFormerMode);
      names.push_back("file");
      break;
    case Shape::kDanglingLink:
      EXPECT_TRUE(S_ISLNK(lstatOf(path_).st_mode)) << "the link stays";
      EXPECT_EQ(linkText(path_), "file");
      if (ok) {
        expectFile(folder_ + "/file", bytes, newMode);
        names.push_back("file");
      }
      break;
    case Shape::kFolder:
      EXPECT_TRUE(S_ISDIR(lstatOf(path_).st_mode));
      EXPECT_EQ(folderNames(path_), std::vector<std::string>{"inside"});
      break;
    case Shape::kFifo:
      EXPECT_TRUE(S_ISFIFO(lstatOf(path_).st_mode));
      break;
    case Shape::kDeviceNode: {
      const struct stat info = lstatOf(path_);
      if (S_ISLNK(info.st_mode)) {
        EXPECT_EQ(linkText(path_), "/dev/null");
        EXPECT_TRUE(S_ISCHR(lstatOf("/dev/null").st_mode));
      } else {
        EXPECT_TRUE(S_ISCHR(info.st_mode));
        EXPECT_EQ(info.st_rdev, ::makedev(1, 3));
      }
      break;
    }
    case Shape::kSocket:
      EXPECT_TRUE(S_ISSOCK(lstatOf(path_).st_mode));
      break;
    case Shape::kSetuidOfAnotherOwner: {
      expectFile(path_, ok ? bytes : kFormer, ok ? replacedMode(kSetuidMode) : kSetuidMode);
      const struct stat info = lstatOf(path_);
      EXPECT_EQ(info.st_uid, othersFile_ ? kOtherOwner : ::geteuid());
      if (othersFile_) {
        EXPECT_EQ(info.st_gid, kOtherOwner);
      }
      break;
    }
    case Shape::kHardLinked:
      expectFile(path_, ok ? bytes : kFormer, ok ? replacedMode(kFormerMode) : kFormerMode);
      expectFile(folder_ + "/other", kFormer, kFormerMode);  // the other name keeps the former file
      names.push_back("other");
      break;
    case Shape::kWritableInUnwritableFolder:
      expectFile(path_, ok ? bytes : kFormer, ok ? replacedMode(kInPlaceMode) : kInPlaceMode);
      EXPECT_EQ(lstatOf(path_).st_ino, formerInode_) << "written in place";
      break;
    case Shape::kPlantedInStickyFolder:
      expectFile(path_, kFormer, kInPlaceMode);
      EXPECT_EQ(lstatOf(path_).st_uid, kOtherOwner);
      break;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folderNames(folder_), names) << "nothing beside the file";
}

WithoutPermissionOverride::WithoutPermissionOverride(bool ownerToo) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) {
    ADD_FAILURE() << "cannot drop the permission overrides: capget: " << std::strerror(errno);
    return;
  }
  saved_[0] = data[0].effective;
  saved_[1] = data[1].effective;
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  if (ownerToo) data[0].effective &= ~((1u << CAP_CHOWN) | (1u << CAP_FOWNER) | (1u << CAP_FSETID));
  dropped_ = ::syscall(SYS_capset, &header, data) == 0;
  EXPECT_TRUE(dropped_) << std::strerror(errno);
}

WithoutPermissionOverride::~WithoutPermissionOverride() {
  if (!dropped_) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  data[0].effective = saved_[0];
  data[1].effective = saved_[1];
  ::syscall(SYS_capset, &header, data);
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &savedAction_);
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  struct rlimit limit = saved_;
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "cannot limit the file size";
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  ::sigaction(SIGXFSZ, &savedAction_, nullptr);
}

mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  ADD_FAILURE() << "no Umask line in /proc/self/status";
  return 022;
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
