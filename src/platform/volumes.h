// Mounted volumes and the USB identity of the device that holds each one. Volumes are the mounts
// listed in the mount table; identity comes from the block device's sysfs ancestors. Both roots
// can be pointed elsewhere (tests use fixture trees). With ZORBELLE_SIM=<folder> set, the volumes
// are instead the device simulator's drives in "<folder>/volumes" (platform/sim/volumes_sim_layout.h):
// each a Mount {"sim", the drive's folder}; the roots are then not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::volumes {

// Where the mount table and sysfs are read from.
struct Roots {
  std::string mountInfo = "/proc/self/mountinfo";
  std::string sysfs = "/sys";
};

// Replaces the roots for the whole process; set before any reader runs (not locked).
void setRoots(const Roots& roots);
const Roots& roots();

// One mount: the block device number ("8:17") and the mount path with its escapes ("\040" for a
// blank) decoded.
struct Mount {
  std::string devNumber;
  std::string path;
  // Tells this mount from an earlier one at the same path (the mount's id; for a simulated drive
  // its identity file's inode and change time): a volume unplugged and plugged again between two
  // looks has a new one.
  std::string generation;
};

// The most mounts a listing gives; a longer table is cut there.
constexpr std::size_t kMaxMounts = 10000;

// The mounts of the table in its order. A missing or unreadable table gives an empty list; lines
// that are malformed or longer than 4096 bytes are skipped; at most kMaxMounts mounts are read.
std::vector<Mount> listMounts();
// The same; `cut` tells whether the table held more mounts than the listing gives.
std::vector<Mount> listMounts(bool& cut);

// The storage identity of a mounted volume.
struct Identity {
  std::string productIdText;  // the disk's storage product id ("model"), as the device reports it
  bool usb = false;           // false when no USB device holds the disk; the fields below are then empty
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;         // empty when the USB device has none
};

// Reads the identity of the volume mounted at `path` (exactly as listMounts() gives it). False
// when the path is not mounted or its block device has no storage product id in sysfs yet (a
// volume still being set up looks like that); a disk on another bus gives true with usb false.
bool readIdentity(const std::string& path, Identity& identity);
// The same for a mount listMounts() gave (the table is not read again).
bool readIdentity(const Mount& mount, Identity& identity);

// Tells a waiting thread that the mounts may have changed: a descriptor to poll(2) together with
// the caller's own (a stop eventfd, say). Real backend: the mount table itself, which the kernel
// flags on every mount and unmount. Sim backend: inotify on the drives' folder.
class MountChanges {
 public:
  virtual ~MountChanges() = default;
  // Poll this descriptor for these events. Owned by this object.
  virtual int fd() const = 0;
  virtual short events() const = 0;
  // Call after poll reported `revents` (non-zero) on fd(). Clears the signal; true when the mounts
  // may have changed, so the caller reads listMounts() again. Never blocks.
  virtual bool consume(short revents) = 0;
};

// Starts watching for mount changes; changes from this call on are signalled, so a listMounts()
// made after it misses none. Null on failure (minus errno in `*error`). Under ZORBELLE_SIM the
// drives' folder is made (0700) when missing.
std::unique_ptr<MountChanges> watchMountChanges(int* error);

}  // namespace platform::volumes
