/*
 * Sends each volume call to the simulated backend or to the mount table one, depending on
 * ZORBELLE_SIM. The variable is read anew on each call, so it must not change between listing
 * mounts and reading their identities.
 */
#include <cstdlib>

#include "platform/volumes.h"
#include "platform/volumes_backend.h"

namespace platform::volumes {
namespace {

// The simulator folder when the simulated backend is selected, else "".
std::string simFolder() {
  const char* folder = std::getenv("ZORBELLE_SIM");
  // Unset and empty mean the same: no simulator.
  return folder ? std::string(folder) : std::string();
}

}  // namespace

std::vector<Mount> listMounts() {
  bool cut = false;
  return listMounts(cut);
}

std::vector<Mount> listMounts(bool& cut) {
  const std::string folder = simFolder();
  return folder.empty() ? mountinfo::listMounts(cut) : sim::listMounts(folder, cut);
}

bool readIdentity(const std::string& path, Identity& identity) {
  // Points into `mounts`, which must therefore outlive the call below.
  const Mount* found = nullptr;
  const std::vector<Mount> mounts = listMounts();
  for (const Mount& mount : mounts) {
    if (mount.path == path) found = &mount;  // the last mount over a path hides the earlier ones
  }
  return found != nullptr && readIdentity(*found, identity);
}

bool readIdentity(const Mount& mount, Identity& identity) {
  // The mount must come from the backend selected now; the simulated one refuses other device
  // numbers.
  return simFolder().empty() ? mountinfo::readIdentity(mount, identity) : sim::readIdentity(mount, identity);
}

std::unique_ptr<MountChanges> watchMountChanges(int* error) {
  const std::string folder = simFolder();
  return folder.empty() ? mountinfo::watchMountChanges(error) : sim::watchMountChanges(folder, error);
}

}  // namespace platform::volumes
