// Private to the platform layer: the two volume backends behind volumes.h. Only volumes.cpp,
// which picks one per call, includes this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/volumes.h"

namespace platform::volumes::mountinfo {
std::vector<Mount> listMounts(bool& cut);
bool readIdentity(const Mount& mount, Identity& identity);
std::unique_ptr<MountChanges> watchMountChanges(int* error);
}  // namespace platform::volumes::mountinfo

namespace platform::volumes::sim {
std::vector<Mount> listMounts(const std::string& folder, bool& cut);
bool readIdentity(const Mount& mount, Identity& identity);
std::unique_ptr<MountChanges> watchMountChanges(const std::string& folder, int* error);
}  // namespace platform::volumes::sim
