// Replacing data on disk so that a reader never sees a half-written result: a file copy that lands
// under its name only once its CRC-32 is right, and a folder swap that keeps the installed folder
// until the new one is in place. Paths are UTF-8.
//
// Names used beside the target (suffixes on its last component):
//   target + ".__journey"   the copy being written; gone when pathSafeCopyFile returns
//   folder + ".backup"      new content waiting to replace the folder (pathMoveDir)
//   folder + ".delete"      the replaced content, removed once the swap is done (pathRestoreDir)
// A ".backup" beside a folder means a swap is pending; the next pathRestoreDir or pathMoveDir of
// that folder finishes it. Two swaps of one folder at the same time are not supported. Results
// only: nothing here logs.
#pragma once

#include <string>

// Copies `src` to `dst` (into it under the source's name when `dst` is a folder) through the
// journey file, and replaces the target in one step when the copy's CRC-32 equals `expectedCrc`
// (0: the source's CRC-32 is taken, see getFileCRC32). The target gets the source's times and
// owner-execute bit. False, with the target untouched and no journey file left, when the source is
// missing or unreadable, a write fails (errno kept), the checksums differ, or the final rename
// fails.
bool pathSafeCopyFile(const std::string& src, const std::string& dst, unsigned expectedCrc);

// Puts the prepared folder `src` in the place of `dst`: a pending swap of `dst` is finished first,
// then `src` becomes dst.backup and pathRestoreDir(dst) swaps it in. False when `src` is missing,
// a pending swap cannot be finished (nothing is removed then), `src` cannot be moved (it stays
// where it was), or the swap fails (see pathRestoreDir).
bool pathMoveDir(std::string src, std::string dst);

// Brings dir.backup into the place of `dir`: `dir` (when present) becomes dir.delete, dir.backup
// becomes `dir`, dir.delete is removed; true. Without dir.backup: false; a leftover dir.delete is
// removed when `dir` exists, and renamed back to `dir` when `dir` is missing. When the backup
// cannot be put in place, the former `dir` is put back and the backup waits for the next call.
// Refuses "", "." and "/" (false). The installed folder is never removed before its replacement is
// in place.
bool pathRestoreDir(std::string dir);

namespace safe_copy_seam {

// How folders are renamed by pathMoveDir and pathRestoreDir: never replacing an existing target;
// true on success. Tests replace it to make a chosen step fail.
using RenameFunction = bool (*)(const std::string& from, const std::string& to);

// Installs `rename` (nullptr: the default, pathRenameFile) and returns the one it replaces. Not
// thread-safe: for tests, before the calls it affects.
RenameFunction setRenameFunction(RenameFunction rename);

}  // namespace safe_copy_seam
