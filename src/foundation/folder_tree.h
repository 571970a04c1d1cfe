// Whole folder trees: listing, adding up sizes, the free-space check before a report is packed,
// removal and copies. Paths are UTF-8; both "/" and "\" separate components.
//
// Symbolic links are never followed: walks look at each entry itself (lstat), so a link to a
// folder is not entered and a link to a file is not read through. Listings are sorted by byte
// value. Results only: nothing here logs; errno keeps the system's reason of a failure. No shared
// state: any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The full paths of every entry below `path` that is not a folder (files, links and other
// entries), top folder's entries first (sorted), then each subfolder's depth-first. When `dirs`
// is not null, every folder at every depth is appended to it (it is not cleared). With `skipZip`,
// entries of the top folder whose name contains ".zip" (files and folders alike) are left out;
// below a kept subfolder everything is listed. Empty when `path` is empty, missing or cannot be
// listed (an empty folder gives an empty list, too).
std::vector<std::string> listFilesInDir(std::string path, std::vector<std::string>* dirs, bool skipZip);

// Adds the sizes in bytes of the regular files below `path` to `total` (never reset: start it at
// 0 for one folder's size); links and other entries add nothing. `skipZip` leaves out entries
// whose name contains ".zip", at every depth. False, with `total` untouched, when `path` cannot be
// listed; a subfolder that cannot be listed stops the count there (the later ones are not counted)
// and still gives true.
bool get_file_space(const std::string& path, std::uint64_t& total, bool skipZip);

// The bytes this user may still write on the file system holding `path` (or its nearest existing
// parent). False when no such folder can be asked.
bool freeSpaceBytes(const std::string& path, std::uint64_t& bytes);

// True when the file system holding `path` (or its nearest existing parent) has less space
// available to this user than 1.5 times the bytes of the application root's "log" and "config"
// folders plus the tree at `path`, ".zip" entries not counted (the total is halved before it is
// tripled, so an odd total loses a byte). False when the free space cannot be read or any of the
// three folders cannot be listed (a missing config folder included). `second` is not read.
bool is_file_out_space(const std::string& path, const std::string& second);

// Removes the tree at `path` bottom-up; a link given as `path` is removed as a link. Refused
// (false, nothing touched): an empty or missing path, and, after making it absolute ("." and ".."
// resolved by name), the root, "/tmp", paths of fewer than two components, and the home folder,
// the XDG base folders and any folder above them. True when nothing is left at `path`; an entry
// that cannot be removed keeps its folders and gives false. A regular file given as `path` is
// not removed (false).
bool pathRemoveDir(std::string path);

// Removes whatever is at `path`: a folder tree as pathRemoveDir does (with its refusals), a file,
// or a link (never what it points to). True when nothing is left there (also when nothing was).
bool pathRemoveEntry(const std::string& path);

// True for the paths pathRemoveDir refuses (see there); touches nothing.
bool isRefusedForRemoval(const std::string& path);

// What a folder copy does with a file that is in the target already.
enum class ExistingFiles { kOverwrite, kKeep };

// Copies a file or a folder tree onto `dst`. A file: as path_copy_file. A folder: `dst` is made
// when missing (false when it is something else) and filled as path_copy_dir does.
bool path_copy(const std::string& src, const std::string& dst, bool skipZip,
               ExistingFiles existing = ExistingFiles::kOverwrite);

// Copies every folder and file below the folder `src` into the folder `dst`, keeping their
// relative paths; existing files are overwritten, or left as they are with `kKeep`. `skipZip`
// applies to the top folder's entries (see listFilesInDir). False when `src` is not a folder,
// `dst` exists and is not one, or at the first folder or file that cannot be made; what was copied
// before stays.
bool path_copy_dir(const std::string& src, const std::string& dst, bool skipZip,
                   ExistingFiles existing = ExistingFiles::kOverwrite);

// Copies one file onto `dst`, or into it under the source's name when `dst` is a folder. An
// existing target file is overwritten; a link in the target's place is replaced. The copy gets
// mode 0600 plus the owner's execute bit when the source has it, and the source's access and
// modification times. A link as `src` is copied as a link (same target text). False for a missing
// source or one that is neither a regular file nor a link (EINVAL), and when a read, a write (a
// full disk, a size limit) or the close fails: errno keeps the reason and a target file that this
// call created is removed again. A running executable as the target fails with ETXTBSY.
bool path_copy_file(const std::string& src, const std::string& dst);

// Calls `callback` for every entry below the folder `path` (false for entries that are not
// folders, which includes links), in sorted order, each subfolder finished before the next entry,
// and last for `path` itself (true). Stops at the first entry whose callback (or subtree) gives
// false, but still calls back for the folder itself. False when `path` is empty, not a folder (a
// link to one included), cannot be listed, or `callback` is empty; else whether every call gave
// true.
bool pathWalkTree(std::string path, const std::function<bool(const std::string& path, bool isFolder)>& callback);
