/*
 * Checks packages and installed files against a JSON manifest, and unpacks packages that are
 * either a zip or an xz-compressed zip. Unpacking first tries to decode xz into a temporary zip
 * and extracts that; the result notXz means the package itself is the zip. Installing goes from
 * installPackage through unpackInstallPackage to unzipArchive, while unpackPackage and
 * extractArchive use unzipToFolder, which prints nothing. The functions that parse or unpack turn
 * an exception into their failure value.
 */
#include "loader/packages.h"

#include <json/json.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/checksums.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "loader/xz_decode.h"
#include "loader/zip_extract.h"

namespace {

constexpr char kTempArchiveName[] = "zbzipfile_tmp.zip";

bool parseJson(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

// The member `key` of an object; null for anything else (indexing a non-object would throw).
const Json::Value& member(const Json::Value& value, const char* key) {
  // One shared null that outlives the call, so a reference to it can be returned and lookups
  // chained: without "platform", member(member(root, "platform"), "archive") is null instead of an
  // error.
  static const Json::Value kNull;
  if (!value.isObject()) return kNull;
  const Json::Value* found = value.find(key, key + std::char_traits<char>::length(key));
  return found ? *found : kNull;
}

// The size of a regular file (links followed); -1 for anything else.
std::int64_t regularFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

// The file of a manifest entry under `folder`; false for a name that would leave it.
bool manifestFilePath(const std::string& folder, const std::string& name, std::string& path) {
  std::vector<std::string> parts;
  bool isFolder = false;
  // The path is built from the parts that the zip module's name check yields, not from the raw
  // text; a folder name is refused because an entry describes a file.
  if (!zip_extract::splitEntryName(name, parts, isFolder) || isFolder) return false;
  path = folder;
  for (const std::string& part : parts) path = pathJoin(path, part);
  return true;
}

}  // namespace

// Takes the first platform.archive element whose name equals `name` exactly, ignoring later
// duplicates, and needs the file's size, CRC-32 and MD5 all to agree with it.
bool verifyPackage(const std::string& filePath, const std::string& manifestText, const std::string& name) {
  try {
    Json::Value root;
    if (!parseJson(manifestText, root)) return false;
    const Json::Value& archive = member(member(root, "platform"), "archive");
    if (!archive.isArray()) return false;
    const Json::Value* match = nullptr;
    for (const Json::Value& element : archive) {
      const Json::Value& elementName = member(element, "name");
      if (elementName.isString() && elementName.asString() == name) {
        match = &element;
        break;
      }
    }
    if (match == nullptr) return false;
    const Json::Value& crcValue = member(*match, "crc32");
    const Json::Value& md5Value = member(*match, "md5");
    const Json::Value& sizeValue = member(*match, "size");
    // A member that is absent or of the wrong type becomes 0 or "", which the test below refuses:
    // "crc32": "1234", a string, counts as missing, and an entry lacking one of the three values
    // verifies nothing.
    const unsigned expectedCrc = crcValue.isUInt() ? crcValue.asUInt() : 0;
    const std::string expectedMd5 = md5Value.isString() ? md5Value.asString() : std::string();
    const std::int64_t expectedSize = sizeValue.isInt64() ? sizeValue.asInt64() : 0;
    if (expectedCrc == 0 || expectedMd5.empty() || expectedSize == 0) return false;

    if (regularFileSize(filePath) != expectedSize) return false;
    std::string md5;
    unsigned crc = 0;
    if (!calcFileCRC32AndMd5(filePath, md5, crc)) return false;
    return crc == expectedCrc && equalsIgnoreCase(md5, expectedMd5);
  } catch (...) {
    return false;
  }
}

// Returns 0 when the manifest has no usable file list, 1 when a listed file is missing or differs,
// 2 when all listed files match. Files in the folder that the list does not name are not looked
// at.
int checkInstalledFiles(const std::string& manifestText, const std::string& folder) {
  try {
    Json::Value root;
    parseJson(manifestText, root);
    const Json::Value& files = member(member(root, "platform"), "win");
    // An empty list would pass any folder, an empty or a foreign one: it checks nothing, so it is
    // no usable list (taken as "every file matches", it let a working version be removed).
    if (!files.isArray() || files.empty()) return 0;
    logWrite('I', "INSTALL", "check_version begin");
    // The whole list is checked before any file, so an unusable manifest is always reported as one.
    struct Expected {
      std::string path;
      std::string md5;
      std::int64_t size;
    };
    std::vector<Expected> expected;
    for (const Json::Value& element : files) {
      const Json::Value& name = member(element, "name");
      const Json::Value& size = member(element, "size");
      const Json::Value& md5 = member(element, "md5");
      if (!name.isString() || !size.isInt64() || !md5.isString()) return 0;
      Expected file{std::string(), md5.asString(), size.asInt64()};
      if (!manifestFilePath(folder, name.asString(), file.path)) {
        logWrite('E', "INSTALL", "unsafe file name in manifest: %s", name.asString().c_str());
        return 0;
      }
      expected.push_back(std::move(file));
    }
    for (const Expected& file : expected) {
      if (!checkFileMd5Size(file.path, file.md5, file.size)) return 1;
    }
    logWrite('I', "INSTALL", "check_version end");
    return 2;
  } catch (...) {
    return 0;
  }
}

// Only state 2 passes; 0 and 1 both fail and differ just in the logged reason.
bool unpackedFilesMatch(const std::string& manifestText, const std::string& folder) {
  const int state = checkInstalledFiles(manifestText, folder);
  if (state == 2) return true;
  if (state == 0) {
    logWrite('E', "INSTALL", "the manifest has no usable file list: the unpacked package cannot be checked");
  } else {
    logWrite('E', "INSTALL", "the unpacked package differs from its manifest");
  }
  return false;
}

bool checkFileMd5Size(const std::string& path, const std::string& md5, std::int64_t size) {
  try {
    // Only a regular file of the expected size is read: never a FIFO, a device or a huge file.
    if (regularFileSize(path) != size) return false;
    // A file that cannot be read has no digest (""), which must not pass for an empty md5.
    const std::string actual = getFileMd5(path);
    return !actual.empty() && equalsIgnoreCase(actual, md5);
  } catch (...) {
    return false;
  }
}

bool readManifestVersion(const std::string& manifestText, std::string& version) {
  try {
    Json::Value root;
    if (!parseJson(manifestText, root)) return false;
    const Json::Value& value = member(root, "version");
    // A version given as a number, such as 12, is refused. `version` is assigned only on success,
    // so the caller's old value survives a failure.
    if (!value.isString()) return false;
    version = value.asString();
    return true;
  } catch (...) {
    return false;
  }
}

bool installPackage(const std::string&, const std::string& packagePath, const std::string& tempFolder,
                    const std::string& targetFolder) {
  try {
    if (!pathFileMkdir(tempFolder) || !pathFileMkdir(targetFolder)) {
      logWrite('E', "INSTALL", "cannot create %s or %s", tempFolder.c_str(), targetFolder.c_str());
      return false;
    }
    if (!unpackInstallPackage(packagePath, tempFolder, targetFolder)) return false;
    // The package goes only after a successful unpack, so a failed one is still there for another
    // try; whether the removal worked is not checked.
    pathRemoveFile(packagePath);
    return true;
  } catch (...) {
    return false;
  }
}

bool unpackInstallPackage(const std::string& packagePath, const std::string& tempFolder,
                          const std::string& targetFolder) {
  try {
    const std::string temp = pathJoin(tempFolder, kTempArchiveName);
    int result;
    std::uint64_t unpackedBytes = 0;
    const xz_decode::Result decoded = xz_decode::decodeFile(packagePath, temp);
    if (decoded == xz_decode::Result::ok) {
      // Decoding may have left an old value in errno; cleared, it cannot turn up in the failure
      // message below.
      errno = 0;
      result = unzipArchive(temp, targetFolder, &unpackedBytes);
      pathRemoveFile(temp);
    } else if (decoded == xz_decode::Result::notXz) {
      result = unzipArchive(packagePath, targetFolder, &unpackedBytes);
    } else {
      // A damaged, oversized or unwritable xz package is not a zip either: say why it failed.
      logWrite('E', "INSTALL", "decompress %s failed: %d", packagePath.c_str(), static_cast<int>(decoded));
      // Decoding writes to the temporary folder, so that is where space ran out; the size needed
      // is not known here, and 0 leaves it out of the message.
      if (decoded == xz_decode::Result::noSpace) logNoSpaceLeft(tempFolder, 0);
      return false;
    }
    if (result != 0) {
      logWrite('E', "INSTALL", "extract failed! %d, %d", result, errno);
      if (result == zip_extract::kNoSpace) logNoSpaceLeft(targetFolder, unpackedBytes);
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

void logNoSpaceLeft(const std::string& folder, std::uint64_t bytesNeeded) {
  if (bytesNeeded > 0) {
    logWrite('E', "INSTALL", "no space left in %s: %llu bytes needed", folder.c_str(),
             static_cast<unsigned long long>(bytesNeeded));
  } else {
    logWrite('E', "INSTALL", "no space left in %s", folder.c_str());
  }
}

// Creates `folder` when it is missing and refuses a path that is no folder. The temporary zip goes
// into that same folder and is removed after a failed decoding as well as after the extraction.
bool unpackPackage(const std::string& package, const std::string& folder) {
  try {
    if (!pathFileExist(folder)) {
      if (!pathFileMkdir(folder)) return false;
    } else if (!pathIsDir(folder)) {
      return false;
    }
    if (package.empty()) {
      // Both results are taken before they are combined, so mac.data is tried even when win.data
      // failed; the names are relative to the current folder.
      const bool win = unpackPackage("win.data", folder);
      const bool mac = unpackPackage("mac.data", folder);
      return win && mac;
    }
    if (!pathFileExist(package)) return false;
    const std::string temp = pathJoin(folder, kTempArchiveName);
    const xz_decode::Result decoded = xz_decode::decodeFile(package, temp);
    if (decoded != xz_decode::Result::ok && decoded != xz_decode::Result::notXz) {
      std::fprintf(stderr, "cannot decompress %s (%d)\n", package.c_str(), static_cast<int>(decoded));
      pathRemoveFile(temp);
      return false;
    }
    const int result = unzipToFolder(decoded == xz_decode::Result::ok ? temp : package, folder);
    pathRemoveFile(temp);
    return result == 0;
  } catch (...) {
    return false;
  }
}

bool extractArchive(const std::string& zipPath, const std::string& folder) {
  try {
    // Tested before the folder is made, so a wrong path leaves no new folder behind.
    if (!pathFileExist(zipPath)) return false;
    if (!pathFileMkdir(folder)) return false;
    return unzipToFolder(zipPath, folder) == 0;
  } catch (...) {
    return false;
  }
}

// An archive without entries counts as a failure here: kNoEntries is not 0, so
// unpackInstallPackage rejects it, while unzipToFolder turns the same result into 0.
int unzipArchive(const std::string& zipPath, const std::string& folder, std::uint64_t* unpackedBytes) {
  try {
    bool opened = false;
    int closed = 0;
    int result = zip_extract::extractFile(zipPath, folder, opened, unpackedBytes, &closed);
    // On standard output, as the archive tool's own messages are.
    if (!opened) {
      std::printf("Error %d opening archive %s\n", result, zipPath.c_str());
    } else if (result == zip_extract::kNoEntries) {
      std::printf("No files in archive\n");
    } else if (result != 0) {
      std::printf("Error %d saving entries to disk %s\n", result, folder.c_str());
    }
    if (closed != 0) {
      std::printf("Error %d closing archive for reading\n", closed);
      // A close error replaces the extraction's result, so an extraction that gave 0 still ends as
      // a failure.
      result = closed;
    }
    // Output to a pipe or file is buffered, and _exit, the exit watchdog's default way to end the
    // process, would drop what is not flushed.
    std::fflush(stdout);
    return result;
  } catch (...) {
    return zip_extract::kOpenFailed;
  }
}

int unzipToFolder(const std::string& zipPath, const std::string& folder) {
  try {
    bool opened = false;
    int result = zip_extract::extractFile(zipPath, folder, opened);
    // The name is tried as given, then with ".zip" added: "old" leads to "old.zip". The second
    // result replaces the first, and -1 means neither could be opened.
    if (!opened) result = zip_extract::extractFile(zipPath + ".zip", folder, opened);
    if (!opened) return -1;
    // An archive without entries has nothing to extract, which is no failure here.
    return result == zip_extract::kNoEntries ? 0 : result;
  } catch (...) {
    return -1;
  }
}

bool xzDecodeFile(const std::string& inPath, const std::string& outPath) {
  try {
    return xz_decode::decodeFile(inPath, outPath) == xz_decode::Result::ok;
  } catch (...) {
    return false;
  }
}

bool markLaunchTarget(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The descriptor
  // then ties the check and the mode change below to one file, even if the name is replaced in
  // between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Only the owner's execute bit is added: 0644 becomes 0744, while 0755 already has it and skips
  // fchmod. The mask 07777 drops the file type bits from st_mode.
  const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                  ((info.st_mode & S_IXUSR) != 0 || ::fchmod(fd, (info.st_mode & 07777) | S_IXUSR) == 0);
  ::close(fd);
  return ok;
}
