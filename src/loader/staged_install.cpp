#include "loader/staged_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/checksums.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "loader/packages.h"
#include "loader/zip_extract.h"

namespace staged_install_seam {
namespace {
StepHook currentStepHook = nullptr;
}  // namespace

StepHook setStepHook(StepHook hook) { return std::exchange(currentStepHook, hook); }

}  // namespace staged_install_seam

namespace {

constexpr const char* kTag = "INSTALL";
constexpr const char* kJournalHeader = "zorbelle install journal 1";
constexpr const char* kJournalEnd = "end";
// A journal is our own small text; anything past these bounds is not one.
constexpr std::int64_t kMaxJournalBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxJournalEntries = 200000;
constexpr std::size_t kMd5Digits = 32;

void step(const char* name, int index = 0) {
  if (staged_install_seam::currentStepHook != nullptr) staged_install_seam::currentStepHook(name, index);
}

// One file of the package: where it goes (relative to the folder, "/"-separated), what it must be
// once there, and whether it replaces a file the folder had.
struct FileMove {
  std::string name;
  std::int64_t size = 0;
  std::string md5;
  bool replaces = false;
};

// The moves of one install: the folders to make in the target first (parents before children),
// then the files.
struct Journal {
  std::vector<std::string> folders;
  std::vector<FileMove> files;
};

// A folder's path without trailing separators, so that names below it can be cut off its walk.
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && isPathSeparator(path.back())) path.pop_back();
  return path;
}

struct Places {
  explicit Places(const std::string& target)
      : folder(withoutTrailingSeparators(target)),
        staging(stagingFolderOf(folder)),
        replaced(replacedFolderOf(folder)),
        journal(installJournalOf(folder)) {}
  std::string staged(const std::string& name) const { return pathJoin(staging, name); }
  std::string installed(const std::string& name) const { return pathJoin(folder, name); }
  std::string kept(const std::string& name) const { return pathJoin(replaced, name); }

  std::string folder;
  std::string staging;
  std::string replaced;
  std::string journal;
};

bool entryExists(const std::string& path, struct stat* info = nullptr) {
  struct stat local {};
  return ::lstat(path.c_str(), info != nullptr ? info : &local) == 0;
}

// Names go into the journal one per line, their fields split by tabs.
bool fitsJournal(const std::string& name) { return name.find_first_of("\t\r\n") == std::string::npos; }

bool validJournalName(const std::string& name, bool folder) {
  std::vector<std::string> parts;
  bool endsAsFolder = false;
  return fitsJournal(name) && zip_extract::splitEntryName(name, parts, endsAsFolder) && !endsAsFolder &&
         (folder || !parts.empty());
}

std::string journalText(const Journal& journal) {
  std::ostringstream text;
  text << kJournalHeader << '\n';
  for (const std::string& folder : journal.folders) text << "folder\t" << folder << '\n';
  for (const FileMove& file : journal.files) {
    text << "file\t" << file.size << '\t' << file.md5 << '\t' << (file.replaces ? "replace" : "new") << '\t'
         << file.name << '\n';
  }
  text << kJournalEnd << '\n';
  return text.str();
}

bool parseJournal(const std::string& text, Journal& journal) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kJournalHeader) return false;
  while (std::getline(lines, line)) {
    if (line == kJournalEnd) return !std::getline(lines, line);
    if (journal.folders.size() + journal.files.size() >= kMaxJournalEntries) return false;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() == 2 && fields[0] == "folder" && validJournalName(fields[1], true)) {
      journal.folders.push_back(fields[1]);
      continue;
    }
    if (fields.size() != 5 || fields[0] != "file" || !validJournalName(fields[4], false)) return false;
    if (fields[1].empty() || fields[1].size() > 18 ||
        fields[1].find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    if (fields[2].size() != kMd5Digits || fields[2].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return false;
    }
    if (fields[3] != "new" && fields[3] != "replace") return false;
    journal.files.push_back(FileMove{fields[4], std::stoll(fields[1]), fields[2], fields[3] == "replace"});
  }
  return false;  // no end line: not a whole journal
}

bool readJournal(const std::string& path, Journal& journal) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > kMaxJournalBytes) {
    return false;
  }
  return parseJournal(readString(path), journal);
}

// The journal on disk: its data (replaceFileContents flushes it) and its name in the folder.
bool writeJournal(const Places& places, const Journal& journal) {
  return replaceFileContents(places.journal, journalText(journal)) && syncFolder(pathDirName(places.journal));
}

bool removeJournal(const Places& places) {
  const bool removed = ::unlink(places.journal.c_str()) == 0 || errno == ENOENT;
  syncFolder(pathDirName(places.journal));
  return removed;
}

void removeHelpers(const Places& places) {
  if (!pathRemoveEntry(places.staging)) logWrite('W', kTag, "cannot remove %s", places.staging.c_str());
  if (!pathRemoveEntry(places.replaced)) logWrite('W', kTag, "cannot remove %s", places.replaced.c_str());
}

// The moves that put the staged files into the folder; false when one cannot be made (logged).
bool planMoves(const Places& places, Journal& journal) {
  std::vector<std::string> stagedFiles;
  std::set<std::string> folders;
  bool ok = pathWalkTree(places.staging, [&](const std::string& path, bool isFolder) {
    if (path == places.staging) return true;
    const std::string name = path.substr(places.staging.size() + 1);
    if (!fitsJournal(name)) {
      logWrite('E', kTag, "package file name not installable: %s", name.c_str());
      return false;
    }
    struct stat info {};
    if (isFolder) {
      folders.insert(name);
      return true;
    }
    if (!entryExists(path, &info) || !S_ISREG(info.st_mode)) {
      logWrite('E', kTag, "package entry is not a file: %s", name.c_str());
      return false;
    }
    stagedFiles.push_back(name);
    return true;
  });
  if (!ok) return false;

  // Every folder on the way must be a real folder or missing; it is made then.
  std::set<std::string> toMake;
  const auto folderUsable = [&](const std::string& name) {
    struct stat info {};
    if (!entryExists(places.installed(name), &info)) {
      toMake.insert(name);
      return true;
    }
    if (S_ISDIR(info.st_mode)) return true;
    logWrite('E', kTag, "%s is in the way of a folder of the package", places.installed(name).c_str());
    return false;
  };
  for (const std::string& folder : folders) {
    if (!folderUsable(folder)) return false;
  }
  for (const std::string& name : stagedFiles) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      if (!folderUsable(name.substr(0, slash))) return false;
    }
    struct stat info {};
    const bool present = entryExists(places.installed(name), &info);
    if (present && S_ISDIR(info.st_mode)) {
      logWrite('E', kTag, "a folder is in the way of %s", places.installed(name).c_str());
      return false;
    }
    FileMove move;
    move.name = name;
    move.replaces = present;
    std::uint32_t crc = 0;
    struct stat staged {};
    if (!entryExists(places.staged(name), &staged) || !calcFileCRC32AndMd5(places.staged(name), move.md5, crc)) {
      logWrite('E', kTag, "cannot read the staged %s", name.c_str());
      return false;
    }
    move.size = static_cast<std::int64_t>(staged.st_size);
    journal.files.push_back(std::move(move));
  }
  // A set sorts a parent before the folders in it.
  journal.folders.assign(toMake.begin(), toMake.end());
  return true;
}

bool makeFolders(const Places& places, const Journal& journal) {
  for (const std::string& folder : journal.folders) {
    const std::string path = places.installed(folder);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      logWrite('E', kTag, "cannot create %s: %s", path.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

// Gives the file that `file` replaces a second name under the replaced folder, once.
bool keepFormer(const Places& places, const FileMove& file) {
  const std::string installed = places.installed(file.name);
  const std::string kept = places.kept(file.name);
  if (file.replaces && !entryExists(kept) && entryExists(installed)) {
    // A hard link (never through a symbolic link): the old file stays whole until it is put back
    // or the helpers are removed.
    if (!pathFileMkdir(pathDirName(kept)) ||
        (::linkat(AT_FDCWD, installed.c_str(), AT_FDCWD, kept.c_str(), 0) != 0 && errno != EEXIST)) {
      logWrite('E', kTag, "cannot keep %s: %s", installed.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

// Moves one staged file into place, keeping the file it replaces under a second name first. Each
// part can be repeated after an interruption.
bool moveFile(const Places& places, const FileMove& file) {
  const std::string installed = places.installed(file.name);
  if (!keepFormer(places, file)) return false;
  if (::rename(places.staged(file.name).c_str(), installed.c_str()) != 0) {
    logWrite('E', kTag, "cannot move %s into place: %s", file.name.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// Flushes the names in every folder that a move changed (a folder put back is gone: nothing to
// flush there).
bool syncMoves(const Places& places, const Journal& journal) {
  std::set<std::string> folders{places.folder, pathDirName(places.folder)};
  for (const FileMove& file : journal.files) folders.insert(pathDirName(places.installed(file.name)));
  bool ok = true;
  for (const std::string& folder : folders) ok = (syncFolder(folder) || !entryExists(folder)) && ok;
  return ok;
}

// The file is where the journal says, as it says: moved already.
bool isInPlace(const Places& places, const FileMove& file) {
  return checkFileMd5Size(places.installed(file.name), file.md5, file.size);
}

// The application's program among the package's files (nullptr: the package has none). While the
// other files are moved in or put back one by one, the folder holds no program, so the
// application is never started from a mix of versions: the former program is taken out first and
// the new one moved in last (put back: the new one out first, the former one back last). Found by
// name, so a journal of an earlier launcher, which moved it in its turn, is finished the same way.
const FileMove* programOf(const Journal& journal) {
  const std::string name = getAppExeName();
  for (const FileMove& file : journal.files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

bool syncParentOf(const std::string& path) {
  if (syncFolder(pathDirName(path))) return true;
  logWrite('E', kTag, "cannot flush the folder of %s: %s", path.c_str(), std::strerror(errno));
  return false;
}

// Takes the former program out of the folder (kept under the replaced folder), on disk before any
// other move. Nothing to do once the new one is in.
bool takeOutFormerProgram(const Places& places, const FileMove& program) {
  const std::string installed = places.installed(program.name);
  if (!program.replaces || !entryExists(places.staged(program.name))) return true;
  // Its second name is on disk before its first goes.
  if (!keepFormer(places, program) || !syncParentOf(places.kept(program.name))) return false;
  if (::unlink(installed.c_str()) != 0 && errno != ENOENT) {
    logWrite('E', kTag, "cannot take out %s: %s", installed.c_str(), std::strerror(errno));
    return false;
  }
  return syncParentOf(installed);
}

// Puts the former `file` back, or removes the new one where it had none. False when a former
// file could not be put back.
bool putBackFile(const Places& places, const FileMove& file) {
  const std::string installed = places.installed(file.name);
  const std::string kept = places.kept(file.name);
  if (entryExists(kept)) {
    if (::rename(kept.c_str(), installed.c_str()) != 0) {
      logWrite('E', kTag, "cannot put back %s: %s", installed.c_str(), std::strerror(errno));
      return false;
    }
  } else if (!file.replaces && isInPlace(places, file)) {
    ::unlink(installed.c_str());
  }
  return true;
}

// Puts the former files back and removes the new ones. False when a former file could not be put
// back.
bool putBack(const Places& places, const Journal& journal) {
  const FileMove* program = programOf(journal);
  if (program != nullptr && !entryExists(places.staged(program->name)) && isInPlace(places, *program) &&
      (!program->replaces || entryExists(places.kept(program->name)))) {
    const std::string installed = places.installed(program->name);
    if (::unlink(installed.c_str()) != 0 && errno != ENOENT) {
      logWrite('E', kTag, "cannot take out %s: %s", installed.c_str(), std::strerror(errno));
      return false;  // the journal stays for the next run
    }
    if (!syncParentOf(installed)) return false;
  }
  step("back", 0);
  bool ok = true;
  int back = 0;
  for (auto file = journal.files.rbegin(); file != journal.files.rend(); ++file) {
    if (&*file == program) continue;
    ok = putBackFile(places, *file) && ok;
    step("back", ++back);
  }
  // Only the folders this install made, and only when nothing else went into them.
  for (auto folder = journal.folders.rbegin(); folder != journal.folders.rend(); ++folder) {
    ::rmdir(places.installed(*folder).c_str());
  }
  if (program != nullptr) {
    // Only once the others are back on disk.
    ok = ok && syncMoves(places, journal) && putBackFile(places, *program);
    step("back", ++back);
  }
  return syncMoves(places, journal) && ok;
}

// The moves from the first that is not done yet; false at the first that fails.
bool moveAll(const Places& places, const Journal& journal) {
  if (!makeFolders(places, journal)) return false;
  const FileMove* program = programOf(journal);
  if (program != nullptr && !takeOutFormerProgram(places, *program)) return false;
  step("aside");
  int moved = 0;
  for (const FileMove& file : journal.files) {
    if (&file == program) continue;
    if (entryExists(places.staged(file.name)) && !moveFile(places, file)) return false;
    step("move", ++moved);
  }
  if (program != nullptr) {
    // Only once the others are on disk.
    if (!syncMoves(places, journal)) {
      logWrite('E', kTag, "cannot flush the moves into %s", places.folder.c_str());
      return false;
    }
    if (entryExists(places.staged(program->name)) && !moveFile(places, *program)) return false;
    step("move", ++moved);
  }
  if (!syncMoves(places, journal)) {
    logWrite('E', kTag, "cannot flush the moves into %s", places.folder.c_str());
    return false;
  }
  step("moved");
  return true;
}

// The staged install has failed part-way through its moves: the former files go back.
bool abandonMoves(const Places& places, const Journal& journal) {
  if (!putBack(places, journal)) return false;  // the journal stays for the next run
  removeJournal(places);
  removeHelpers(places);
  return true;
}

bool sameFileSystem(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

}  // namespace

std::string stagingFolderOf(const std::string& folder) { return pathAppend(folder, ".staging"); }
std::string replacedFolderOf(const std::string& folder) { return pathAppend(folder, ".replaced"); }
std::string installJournalOf(const std::string& folder) { return pathAppend(folder, ".journal"); }

bool installStaged(const std::string& manifestText, const std::string& packagePath, const std::string& tempFolder,
                   const std::string& folder) {
  try {
    if (completePendingInstall(folder) == PendingInstall::failed) return false;
    const Places places(folder);
    removeHelpers(places);
    const bool folderWasThere = entryExists(folder);
    if (!pathFileMkdir(tempFolder) || !pathFileMkdir(pathDirName(folder)) || ::mkdir(places.staging.c_str(), 0700) != 0) {
      logWrite('E', kTag, "cannot create %s: %s", places.staging.c_str(), std::strerror(errno));
      return false;
    }
    Journal journal;
    bool ok = unpackInstallPackage(packagePath, tempFolder, places.staging);
    ok = ok && unpackedFilesMatch(manifestText, places.staging);
    if (ok && !pathFileMkdir(folder)) {
      logWrite('E', kTag, "cannot create %s", folder.c_str());
      ok = false;
    }
    if (ok && !sameFileSystem(places.staging, folder)) {
      logWrite('E', kTag, "%s is not on the file system of %s", places.staging.c_str(), folder.c_str());
      ok = false;
    }
    ok = ok && planMoves(places, journal);
    if (ok) step("staged");
    if (ok && !writeJournal(places, journal)) {
      logWrite('E', kTag, "cannot write %s: %s", places.journal.c_str(), std::strerror(errno));
      ::unlink(places.journal.c_str());
      ok = false;
    }
    if (!ok) {
      removeHelpers(places);
      if (!folderWasThere) ::rmdir(folder.c_str());
      return false;
    }
    step("journal");
    if (!moveAll(places, journal)) {
      abandonMoves(places, journal);
      return false;
    }
    if (!removeJournal(places)) {
      logWrite('E', kTag, "cannot remove %s: %s", places.journal.c_str(), std::strerror(errno));
    }
    step("committed");
    removeHelpers(places);
    return true;
  } catch (...) {
    return false;
  }
}

PendingInstall completePendingInstall(const std::string& folder) {
  try {
    const Places places(folder);
    if (!entryExists(places.journal)) return PendingInstall::none;
    Journal journal;
    if (!readJournal(places.journal, journal)) {
      // Written whole before the first move, so this one was never ours to follow.
      logWrite('E', kTag, "install journal %s unreadable: removed", places.journal.c_str());
      removeJournal(places);
      removeHelpers(places);
      return PendingInstall::failed;
    }
    const bool complete = std::all_of(journal.files.begin(), journal.files.end(), [&](const FileMove& file) {
      return entryExists(places.staged(file.name)) || isInPlace(places, file);
    });
    if (complete && moveAll(places, journal)) {
      removeJournal(places);
      removeHelpers(places);
      logWrite('I', kTag, "install journal: finished the install of %d files into %s",
               static_cast<int>(journal.files.size()), folder.c_str());
      return PendingInstall::completed;
    }
    if (abandonMoves(places, journal)) {
      logWrite('I', kTag, "install journal: a staged file is gone, the former files of %s are back", folder.c_str());
      return PendingInstall::putBack;
    }
    logWrite('E', kTag, "install journal: %s can be neither finished nor put back", folder.c_str());
    return PendingInstall::failed;
  } catch (...) {
    return PendingInstall::failed;
  }
}
