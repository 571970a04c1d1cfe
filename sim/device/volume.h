// The device's drive as the host sees it: a folder with the drive's files and, beside it, the
// identity file that makes it present (layout: platform/sim/volumes_sim_layout.h).
#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zsim {

struct VolumeSpec {
  std::string name = "ZORBELLE";
  std::string productIdText = "ZRB30 Disk";
  std::optional<std::string> serial;          // absent: the link interface's serial
  std::map<std::string, std::string> files;   // path inside the drive -> text
  std::map<std::string, std::string> copies;  // path inside the drive -> absolute local file
};

// Reads a plug command's "volume" object: {name, product_id_text, serial, files, copies, absent}.
// `out` is empty for "absent": true. False with `why` for anything unusable: a bad drive name, a
// line break in a text, a path that is empty, absolute or holds "." or ".." parts, a copy source
// that is not absolute, more than kMaxEntries files or copies.
bool parseVolume(const Json::Value& spec, std::optional<VolumeSpec>& out, std::string& why);

// Files and copies a drive may carry.
inline constexpr std::size_t kMaxEntries = 256;

// Writes the drive under `simFolder`: the folder with its files and copies (copies keep the
// source's permission bits), then the identity file atomically. A leftover drive of that name is
// removed first. "" on success, else why not, with nothing left behind.
std::string writeVolume(const std::string& simFolder, const VolumeSpec& spec, std::uint16_t vendorId,
                        std::uint16_t productId, const std::string& serial);

// Removes the drive: the identity file first (the host sees it go), then the folder.
void removeVolume(const std::string& simFolder, const std::string& name);

}  // namespace zsim
