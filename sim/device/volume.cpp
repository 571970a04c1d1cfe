/*
 * Checks the drive description of a plug command and turns it into a folder plus an identity file
 * on disk. parseVolume checks paths and texts; writeVolume itself rechecks just the drive name and
 * the identity, so the paths in a spec must have passed parseVolume first. writeVolume clears a
 * leftover drive, builds the folder, then writes the identity file last, because that file makes
 * the drive present. The writing helpers return "" on success or the reason for failure, and the
 * first reason stops the work and rolls the drive back through removeVolume.
 */
#include "volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/sim/volumes_sim_layout.h"

namespace zsim {
namespace {

namespace layout = platform::volumes::sim_layout;

constexpr std::size_t kMaxRelativePath = 1024;

// Reads errno at the moment of the call, so a cleanup call made first could replace the reason;
// copyNewFile therefore builds its text before closing `in`.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// A path inside the drive: relative, its parts neither empty, "." nor "..".
bool isInsidePath(const std::string& path) {
  if (path.empty() || path.size() > kMaxRelativePath || path.front() == '/') return false;
  // A JSON string may hold a NUL, and c_str() would end the path there, so the file created would
  // not be the one checked here.
  if (path.find('\0') != std::string::npos) return false;
  std::size_t at = 0;
  // The bound is `<=` so that a trailing slash yields a last, empty part: "a/" gives "a", then ""
  // at index 2, and is refused. "a/b" gives "a" and "b", then `at` is 4, past the size of 3, and
  // the loop ends.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

bool isLineText(const std::string& text) {
  return text.size() <= layout::kMaxFieldText && text.find_first_of("\r\n") == std::string::npos;
}

// An object of path -> string entries.
bool parseEntries(const Json::Value& spec, const char* key, bool absoluteValues, std::map<std::string, std::string>& out,
                  std::string& why) {
  // A missing key is no error and leaves `out` as it was.
  if (!spec.isMember(key)) return true;
  const Json::Value& entries = spec[key];
  if (!entries.isObject() || entries.size() > kMaxEntries) {
    why = std::string("\"") + key + "\" must be an object of at most " + std::to_string(kMaxEntries) + " entries";
    return false;
  }
  for (const std::string& path : entries.getMemberNames()) {
    if (!isInsidePath(path)) {
      why = "\"" + path + "\" is not a path inside the drive";
      return false;
    }
    const Json::Value& value = entries[path];
    // rfind with position 0 can match only at the start, so this is a prefix test. Whether the
    // source exists is found out later, when copyNewFile opens it.
    if (!value.isString() || (absoluteValues && value.asString().rfind('/', 0) != 0)) {
      why = std::string("\"") + key + "\" entry " + path + (absoluteValues ? " must name an absolute file" : " must be text");
      return false;
    }
    out[path] = value.asString();
  }
  return true;
}

// Makes the folders above `path` inside `root`, 0700; none may be anything but a folder.
std::string makeParents(const std::string& root, const std::string& path) {
  // Each slash ends one folder: "a/b/c.txt" makes root/a, then root/a/b, while "c.txt" has no
  // slash and makes nothing.
  std::size_t at = path.find('/');
  while (at != std::string::npos) {
    const std::string folder = root + "/" + path.substr(0, at);
    if (::mkdir(folder.c_str(), 0700) != 0) {
      // Files sharing a folder meet it again here, so an existing one is accepted. lstat does not
      // follow links, so a link to a folder is refused and nothing is written through it.
      struct stat info {};
      if (errno != EEXIST || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return errnoText("cannot create " + folder);
      }
    }
    at = path.find('/', at + 1);
  }
  return {};
}

// write may take fewer bytes than offered, so the loop moves on by what was taken. A signal means
// another try; a result of 0 counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

// Creates `path` (never an existing file or link) with `text`, mode 0600.
std::string writeNewFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errnoText("cannot create " + path);
  const bool written = writeAll(fd, text.data(), text.size());
  // Closing comes before the result is judged, so the descriptor is released after a failed write
  // too. A failing close counts as a failed write, since some file systems report the error only
  // then.
  const bool closed = ::close(fd) == 0;
  return written && closed ? std::string() : errnoText("cannot write " + path);
}

// Copies the regular file `source` to the new file `path` with the source's permission bits.
std::string copyNewFile(const std::string& source, const std::string& path) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errnoText("cannot open " + source);
  struct stat info {};
  // The check is made on the open descriptor, so it holds for the very file that is read, even if
  // the path is replaced meanwhile.
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(in);
    return source + " is not a regular file";
  }
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const std::string problem = errnoText("cannot create " + path);
    ::close(in);
    return problem;
  }
  std::string problem;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) problem = errnoText("cannot read " + source);
    if (got <= 0) break;
    if (!writeAll(out, buffer, static_cast<std::size_t>(got))) {
      problem = errnoText("cannot write " + path);
      break;
    }
  }
  // The mode is set once the data is in, and through fchmod, so the umask does not reduce it. The
  // mask drops set-id and sticky bits: a source of 04755 gives 0755.
  if (problem.empty() && ::fchmod(out, info.st_mode & 0777) != 0) problem = errnoText("cannot set the mode of " + path);
  if (::close(out) != 0 && problem.empty()) problem = errnoText("cannot write " + path);
  ::close(in);
  return problem;
}

// Writes beside the target and renames over it, so a reader finds either no new identity or a
// whole one. A stale temporary file has to go first, because writeNewFile refuses an existing
// path.
std::string writeIdentity(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  ::unlink(temporary.c_str());
  std::string problem = writeNewFile(temporary, text);
  if (problem.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) problem = errnoText("cannot write " + path);
  if (!problem.empty()) ::unlink(temporary.c_str());
  return problem;
}

}  // namespace

// Fills a local spec and moves it to `out` only at the end, so a refused command leaves `out`
// unchanged.
bool parseVolume(const Json::Value& spec, std::optional<VolumeSpec>& out, std::string& why) {
  if (!spec.isObject()) {
    why = "\"volume\" must be an object";
    return false;
  }
  if (spec.isMember("absent") && !spec["absent"].isBool()) {
    why = "\"absent\" must be true or false";
    return false;
  }
  // With "absent" true the other members are not looked at, so mistakes in them go unreported.
  if (spec.get("absent", false).asBool()) {
    out.reset();
    return true;
  }
  VolumeSpec volume;
  if (spec.isMember("name")) {
    if (!spec["name"].isString() || !layout::isValidName(spec["name"].asString())) {
      why = "bad drive name";
      return false;
    }
    volume.name = spec["name"].asString();
  }
  for (const char* key : {"product_id_text", "serial"}) {
    if (!spec.isMember(key)) continue;
    if (!spec[key].isString() || !isLineText(spec[key].asString())) {
      why = std::string("\"") + key + "\" must be one line of at most " + std::to_string(layout::kMaxFieldText) + " bytes";
      return false;
    }
  }
  // Members not given keep the defaults of VolumeSpec; a serial left out stays distinct from an
  // empty one.
  if (spec.isMember("product_id_text")) volume.productIdText = spec["product_id_text"].asString();
  if (spec.isMember("serial")) volume.serial = spec["serial"].asString();
  if (!parseEntries(spec, "files", false, volume.files, why) || !parseEntries(spec, "copies", true, volume.copies, why)) {
    return false;
  }
  // Both kinds are created as new files, so a shared path would fail halfway through writing. Only
  // equal paths are caught here: a file "a" with a copy "a/b" is refused later, by makeParents.
  for (const auto& [path, source] : volume.copies) {
    if (volume.files.count(path)) {
      why = "\"" + path + "\" is both a file and a copy";
      return false;
    }
  }
  out = std::move(volume);
  return true;
}

// The serial written is the `serial` argument; spec.serial is not consulted, so the caller settles
// which one applies. Name and identity are checked before the disk is touched, so a refusal there
// leaves an existing drive alone.
std::string writeVolume(const std::string& simFolder, const VolumeSpec& spec, std::uint16_t vendorId,
                        std::uint16_t productId, const std::string& serial) {
  if (!layout::isValidName(spec.name)) return "bad drive name " + spec.name;
  platform::volumes::Identity identity;
  identity.productIdText = spec.productIdText;
  identity.vendorId = vendorId;
  identity.productId = productId;
  identity.serial = serial;
  std::string identityText;
  if (!layout::encodeIdentity(identity, identityText)) return "the drive's product id text or serial is unusable";

  const std::string volumes = layout::volumesFolder(simFolder);
  if (::mkdir(volumes.c_str(), 0700) != 0 && errno != EEXIST) return errnoText("cannot create " + volumes);
  // The mkdir below and the exclusive creates refuse anything that already exists, so leftovers
  // must be gone by now.
  removeVolume(simFolder, spec.name);
  const std::string root = layout::volumePath(simFolder, spec.name);
  if (::mkdir(root.c_str(), 0700) != 0) return errnoText("cannot create " + root);

  std::string problem;
  for (const auto& [path, text] : spec.files) {
    if (!problem.empty()) break;
    problem = makeParents(root, path);
    if (problem.empty()) problem = writeNewFile(root + "/" + path, text);
  }
  for (const auto& [path, source] : spec.copies) {
    if (!problem.empty()) break;
    problem = makeParents(root, path);
    if (problem.empty()) problem = copyNewFile(source, root + "/" + path);
  }
  if (problem.empty()) problem = writeIdentity(layout::identityPath(simFolder, spec.name), identityText);
  if (!problem.empty()) removeVolume(simFolder, spec.name);
  return problem;
}

void removeVolume(const std::string& simFolder, const std::string& name) {
  // The name becomes part of a path that is deleted recursively, so an invalid one must not get
  // further.
  if (!layout::isValidName(name)) return;
  ::unlink(layout::identityPath(simFolder, name).c_str());
  // With an error code remove_all reports file system errors there instead of throwing, and a
  // missing folder is no error. If a folder survives, writeVolume notices when its mkdir fails.
  std::error_code ignored;
  std::filesystem::remove_all(layout::volumePath(simFolder, name), ignored);
}

}  // namespace zsim
