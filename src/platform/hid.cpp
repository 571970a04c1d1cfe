/*
 * Forwards each HID call to the simulator or the hidraw backend, choosing again from the
 * environment every time. A Device or watch already handed out stays with the backend that made
 * it. Calls that need sysfs also receive the current root, and takeClaim() turns a claim into a
 * file lock.
 */
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/hid.h"
#include "platform/hid_backend.h"

namespace platform::hid {
namespace {

std::mutex g_rootMutex;
std::string g_sysfsRoot = "/sys";

// Returns a copy, so callers can use it unlocked while setSysfsRoot() changes the original.
std::string sysfsRoot() {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  return g_sysfsRoot;
}

// The simulator folder when the simulated backend is selected, else "".
std::string simFolder() {
  const char* folder = std::getenv("ZORBELLE_SIM");
  return folder ? std::string(folder) : std::string();
}

}  // namespace

std::vector<DeviceInfo> enumerate() {
  const std::string folder = simFolder();
  return folder.empty() ? hidraw::enumerate(sysfsRoot()) : sim::enumerate(folder);
}

std::unique_ptr<Device> open(const std::string& path, int* error, Claim claim) {
  return simFolder().empty() ? hidraw::open(sysfsRoot(), path, error, claim) : sim::open(path, error, claim);
}

bool describe(const std::string& path, DeviceInfo& out) {
  return simFolder().empty() ? hidraw::describe(sysfsRoot(), path, out) : sim::describe(path, out);
}

std::unique_ptr<ChangeWatch> watchChanges(ChangeCallback callback, int* error) {
  // Read once, so the backend choice and the folder passed on agree.
  const std::string folder = simFolder();
  return folder.empty() ? hidraw::watchChanges(std::move(callback), error)
                        : sim::watchChanges(folder, std::move(callback), error);
}

int takeClaim(int fd, Claim claim) {
  if (claim == Claim::kNone) return 0;
  const int operation = (claim == Claim::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  // With LOCK_NB a conflicting lock fails at once as EWOULDBLOCK, which becomes -EBUSY; other
  // errors keep their number, so ENOLCK gives -ENOLCK.
  return errno == EWOULDBLOCK ? -EBUSY : -errno;
}

const char* backendName() { return simFolder().empty() ? "hidraw" : "sim"; }

void setSysfsRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  g_sysfsRoot = root.empty() ? "/sys" : root;
}

}  // namespace platform::hid
