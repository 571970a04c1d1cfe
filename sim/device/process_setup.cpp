/*
 * Readies the calling process in one pass: file permissions first, then the folder, then signal
 * handling, with the signalfd as the result.
 */
#include "process_setup.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zsim {

int prepareSimulatorProcess(const char* program, const std::string& folder) {
  ::umask(077);  // sockets and descriptors are for this user only
  // EEXIST counts as success, so a later run keeps the folder and its mode as found.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: cannot create %s: %s\n", program, folder.c_str(), std::strerror(errno));
    return -1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  // Blocked signals stay pending, which lets this descriptor read them.
  const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd < 0) std::fprintf(stderr, "%s: signalfd: %s\n", program, std::strerror(errno));
  return signalFd;
}

}  // namespace zsim
