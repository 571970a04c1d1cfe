// Installing a package into a folder that holds more than the package (the old layout's
// application folder, with the launcher, its "config" and files no package names), so that the
// application is never started from a mix of versions, also when the process is killed or the
// machine stops part-way:
//   1. the package is unpacked whole into `folder` + ".staging" (checked to be on the folder's file
//      system) and, where the manifest lists files, checked against that list; `folder` is not
//      touched yet, and a failure here (a corrupt archive, a full disk) changes nothing in it;
//   2. the moves are written to the journal `folder` + ".journal" and flushed to disk;
//   3. the application's program (getAppExeName) is taken out of the folder first, so that none
//      stands beside a mix of versions; then each file about to be replaced gets a second name
//      under `folder` + ".replaced", and the staged file is renamed over it (a reader sees the old
//      file or the new one, never a part); the new program comes last, once the others are on disk;
//   4. once every move is on disk the journal is removed, then the two helper folders.
// So between a kill in step 3 and the next run the folder is a mix of whole files of both
// versions without a program. A journal found later (completePendingInstall) is finished from
// where it stopped; when a staged file that it still needs is gone, the former files are put back
// instead (the new program out first, the former one back last), so the next install starts from
// the old version. Files and folders not in the package are never touched.
//
// The folder is not exchanged for the staged one in one step: the launcher runs from it (the
// daemon, the upgrade process), and a running program's own path and working folder would lead
// into the replaced folder after an exchange, and nowhere once that is removed.
//
// Everything here runs on one thread per folder; paths are UTF-8. Logs with the tag "INSTALL".
// Nothing throws.
#pragma once

#include <string>

// The helpers beside `folder` (its last component with a suffix).
std::string stagingFolderOf(const std::string& folder);
std::string replacedFolderOf(const std::string& folder);
std::string installJournalOf(const std::string& folder);

// Installs the package (xz-compressed or plain zip) into `folder` (made when missing) as above,
// decompressing through `tempFolder`. True when every file of the package is in place. False, with
// `folder` as it was and no helper left, when the package cannot be unpacked, its files differ
// from the manifest's "platform"/"win" list (or the manifest has no usable list to check them
// against), or they cannot be put in place (a folder where a file goes, a file or a link where a
// folder goes). A pending journal of `folder` is dealt with first.
// The package file is kept either way.
bool installStaged(const std::string& manifestText, const std::string& packagePath, const std::string& tempFolder,
                   const std::string& folder);

// What completePendingInstall found and did.
enum class PendingInstall {
  none,       // no journal: nothing to do
  completed,  // the install the journal describes is finished
  putBack,    // a staged file was gone: the former files are back, the new ones removed
  failed,     // the journal is unreadable, or files could be neither moved nor put back (logged)
};

// Finishes or undoes the install into `folder` that an interrupted run left (its journal), and
// removes the journal and the helper folders once that is done. Meant for the start of a run,
// before anything checks, installs or starts what `folder` holds.
PendingInstall completePendingInstall(const std::string& folder);

namespace staged_install_seam {

// Called at each step of installStaged: "staged" (the package is unpacked and checked), "journal"
// (the journal is on disk), "aside" (the former program is out), "move" with the count of files
// moved so far (1 to n, the program last), "moved" (every move is on disk, the journal still
// there) and "committed" (the journal is gone); and when the former files are put back, "back"
// with 0 (the new program is out) and then the count of files put back (the program last). Tests
// stop a process there.
using StepHook = void (*)(const char* step, int index);

// Installs `hook` (nullptr: none) and returns the one it replaces. Not thread-safe: for tests,
// before the installs it affects.
StepHook setStepHook(StepHook hook);

}  // namespace staged_install_seam
