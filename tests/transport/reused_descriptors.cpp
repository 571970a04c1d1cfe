/*
 * Reads the process's open descriptor numbers from /proc/self/fd and takes freed numbers back with
 * socket pairs, since the kernel gives out the lowest free number first.
 */
#include "transport/reused_descriptors.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace transport_testing {

std::set<int> openDescriptors() {
  std::set<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::stoi(entry->d_name);
      // The directory stream's own descriptor is listed too, but closes with it.
      if (fd != own) fds.insert(fd);
    }
    closedir(dir);
  }
  return fds;
}

ReusedDescriptors::ReusedDescriptors(const std::set<int>& freed) {
  constexpr std::size_t kMaxPairs = 64;
  while (reused_.size() < freed.size() && ends_.size() < 2 * kMaxPairs) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) break;
    for (int fd : pair) {
      ends_.push_back(fd);
      if (freed.count(fd)) reused_.insert(fd);
    }
  }
}

ReusedDescriptors::~ReusedDescriptors() {
  for (int fd : ends_) ::close(fd);
}

std::vector<int> ReusedDescriptors::written() {
  std::vector<int> found;
  for (int fd : ends_) {
    char bytes[64];
    // Reading without waiting returns -1 on an untouched end, so only ends that got bytes are
    // reported.
    if (recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) found.push_back(fd);
  }
  return found;
}

}  // namespace transport_testing
