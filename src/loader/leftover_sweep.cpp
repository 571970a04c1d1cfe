#include "loader/leftover_sweep.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/process_control.h"
#include "foundation/safe_copy.h"
#include "loader/app_install.h"
#include "loader/staged_install.h"

namespace {

constexpr const char* kTag = "INSTALL";
constexpr const char* kPartPrefix = ".zbpart-";

bool lstatEntry(const std::string& path, struct stat& info) { return ::lstat(path.c_str(), &info) == 0; }

void removeLeftover(const std::string& path) {
  if (pathRemoveEntry(path)) {
    logWrite('I', kTag, "removed what an earlier run left: %s", path.c_str());
  } else {
    logWrite('W', kTag, "cannot remove what an earlier run left: %s", path.c_str());
  }
}

// A file (or a link) of ours; a folder of that name is not what we left.
void removeFileLeftover(const std::string& path) {
  struct stat info {};
  if (lstatEntry(path, info) && !S_ISDIR(info.st_mode)) removeLeftover(path);
}

void removeEmptyFileLeftover(const std::string& path) {
  struct stat info {};
  if (lstatEntry(path, info) && S_ISREG(info.st_mode) && info.st_size == 0) removeLeftover(path);
}

void removeEntryLeftover(const std::string& path) {
  struct stat info {};
  if (lstatEntry(path, info)) removeLeftover(path);
}

// The names in a folder (not followed when it is a link).
std::vector<std::string> entryNames(const std::string& folder) {
  std::vector<std::string> names;
  struct stat info {};
  if (!lstatEntry(folder, info) || !S_ISDIR(info.st_mode)) return names;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

// The process that wrote ".zbpart-<pid>-<n>", when the name is one of ours.
bool partFileWriter(const std::string& name, std::uint32_t& pid) {
  if (name.rfind(kPartPrefix, 0) != 0) return false;
  const std::string rest = name.substr(std::char_traits<char>::length(kPartPrefix));
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() || dash > 10) return false;
  const std::string number = rest.substr(0, dash);
  const std::string count = rest.substr(dash + 1);
  if (number.find_first_not_of("0123456789") != std::string::npos ||
      count.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  pid = static_cast<std::uint32_t>(std::strtoul(number.c_str(), nullptr, 10));
  return true;
}

void removeStalePartFiles(const std::string& tree) {
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  // pathWalkTree enters real folders only: a link to a folder is reported as an entry, not walked.
  pathWalkTree(tree, [self](const std::string& path, bool isFolder) {
    std::uint32_t writer = 0;
    if (!isFolder && partFileWriter(pathBaseName(path), writer) && writer != self && !processExists(writer)) {
      removeLeftover(path);
    }
    return true;
  });
}

// The staging and replaced-files folders of an install into `folder` that is over.
void removeInstallHelpers(const std::string& folder) {
  if (completePendingInstall(folder) == PendingInstall::failed) return;
  struct stat info {};
  if (lstatEntry(installJournalOf(folder), info)) return;
  removeEntryLeftover(stagingFolderOf(folder));
  removeEntryLeftover(replacedFolderOf(folder));
}

// "<version>" + suffix, for a name that is one.
bool isVersionWithSuffix(const std::string& name, const std::string& suffix, std::string& version) {
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  version = name.substr(0, name.size() - suffix.size());
  return isVersionFolderName(version);
}

void sweepNewApplicationFolder(const std::string& root) {
  // A complete ".backup" is swapped in first, as the folder swap would go on; that removes its
  // ".delete" too.
  for (const std::string& name : entryNames(root)) {
    std::string version;
    if (isVersionWithSuffix(name, ".backup", version)) {
      const std::string folder = pathJoin(root, version);
      const bool swapped = pathRestoreDir(folder);
      logWrite(swapped ? 'I' : 'W', kTag, "%s the swap an earlier run left: %s", swapped ? "finished" : "cannot finish",
               folder.c_str());
    }
  }
  for (const std::string& name : entryNames(root)) {
    std::string version;
    const std::string path = pathJoin(root, name);
    if (isVersionWithSuffix(name, ".staging", version)) {
      removeEntryLeftover(path);
    } else if (isVersionWithSuffix(name, ".delete", version)) {
      const std::string folder = pathJoin(root, version);
      struct stat info {};
      if (lstatEntry(folder, info)) {
        removeEntryLeftover(path);
      } else if (pathRenameFile(path, folder)) {
        // Moved aside and never replaced: it is the installed version.
        logWrite('I', kTag, "put back what an earlier run moved aside: %s", folder.c_str());
      }
    }
  }
}

}  // namespace

void cleanUpAfterEarlierRuns() {
  try {
    const std::string appDir = getAppDir();
    const std::string retryDir = getRetryInstallDir();
    removeInstallHelpers(appDir);
    removeInstallHelpers(retryDir);

    const std::string packagePath = getClientPackagePath();
    removeFileLeftover(packagePath);
    removeFileLeftover(pathAppend(packagePath, ".kept"));
    removeFileLeftover(pathJoin(getTempDir(), "zbzipfile_tmp.zip"));
    removeEmptyFileLeftover(pathJoin(getInstallWorkDir(), "version_zrb20.json"));
    struct stat info {};
    if (lstatEntry(retryDir, info) && S_ISDIR(info.st_mode) && ::rmdir(retryDir.c_str()) == 0) {
      logWrite('I', kTag, "removed what an earlier run left: %s", retryDir.c_str());
    }

    // Looked at, never made: a run without the new application has no such folder.
    const std::string newRoot = getNewAppRootPath();
    sweepNewApplicationFolder(newRoot);
    for (const std::string& tree : {appDir, retryDir, newRoot}) removeStalePartFiles(tree);
  } catch (const std::exception& e) {
    logWrite('E', kTag, "cleaning up after earlier runs failed: %s", e.what());
  } catch (...) {
    logWrite('E', kTag, "cleaning up after earlier runs failed");
  }
}
