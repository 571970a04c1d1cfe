/*
 * Mounts a file system in a mount namespace of the calling process, made directly where that is
 * allowed and otherwise together with a user namespace whose id maps go through /proc/self.
 */
#include "support/private_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testing_support {

namespace {

bool put(const char* file, const std::string& text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  return written;
}

}  // namespace

bool privateMount(const std::string& folder, const char* type, const char* options) {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Read before the second unshare, since ids not yet mapped in a new user namespace read as the
    // overflow id.
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Without privilege, gid_map can be written only once setgroups is denied; uid 1000 gives
    // "1000 1000 1".
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !put("/proc/self/gid_map", gid + " " + gid + " 1")) {
      return false;
    }
  }
  // Never mount before the mounts are private: nothing may reach the machine's table.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("zrbtest", folder.c_str(), type, 0, options) == 0;
}

}  // namespace testing_support
