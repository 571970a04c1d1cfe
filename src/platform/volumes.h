// Mounted volumes and the USB identity of the device that holds each one. Volumes are the mounts
// listed in the mount table; identity comes from the block device's sysfs ancestors. Both roots
// can be pointed elsewhere (tests use fixture trees).
#pragma once

#include <cstdint>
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
};

// The mounts of the table in its order. A missing or unreadable table gives an empty list; lines
// that are malformed or longer than 4096 bytes are skipped; at most 10000 mounts are read.
std::vector<Mount> listMounts();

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

}  // namespace platform::volumes
