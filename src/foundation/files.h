// Small file-system calls on UTF-8 paths, whole-file reading and writing, and file times.
// Failures are reported only by the result (false, 0, "", null, the empty record); errno keeps the
// system's reason. Files we create are 0600 and folders 0700; every descriptor is close-on-exec.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A file's contents: `size` bytes in `data`, shared by every copy. The empty record is {0, null}.
struct FileData {
  std::uint32_t size = 0;
  std::shared_ptr<char> data;
};

// True when a file or folder exists at `path` (links followed).
bool pathFileExist(const std::string& path);

// True when `path` exists and is a folder (links followed).
bool pathIsDir(const std::string& path);

// The size of the file in bytes; 0 when it cannot be opened, is a folder, or does not fit in 32
// bits.
std::uint32_t pathFileSize(const std::string& path);

// Creates the folder and every missing parent. True when a folder exists at `path` afterwards
// (also when it already did); false when something else is in the way. An empty path gives true.
bool pathFileMkdir(const std::string& path);

// Removes one file (not a folder). True on success.
bool pathRemoveFile(const std::string& path);

// Moves a file or folder. Never replaces an existing target. A file moved to another file system
// is copied and the source removed; a folder cannot be (EXDEV).
bool pathRenameFile(const std::string& from, const std::string& to);

// fopen for UTF-8 paths: modes "r", "w", "a" with optional "+" and "b". The stream is
// close-on-exec; a created file gets mode 0600. Folders are refused (EISDIR), and so are FIFOs and
// sockets (EINVAL), which would block a reader. Null on failure.
FILE* open_file(const std::string& path, const char* mode);

// Copies the last-access and last-write times of `from` onto the existing file `to`; nothing
// changes when either cannot be opened.
// Two times, not three: Linux has no creation time that can be set.
void copyFileTimes(const char* from, const char* to);

// The whole file. The empty record when the file cannot be opened, is empty, cannot be read in
// full, or is 2 GiB or larger.
FileData readFile(std::string path);

// The whole file as bytes; "" on any failure (as readFile).
std::string readString(std::string path);

// Creates or truncates the file and writes `length` bytes of `data`. False, without touching the
// file, for a negative length; false when a write falls short or flushing or closing fails. A
// length of 0 leaves an empty file.
bool writeFile(std::string path, const char* data, int length);

// Replaces the file at `path` whole with `data` through FileReplacement (below), so a reader sees
// the old file or the whole new one (but for a file written in place). The file is ours: it ends
// 0600, with no ACL entry beyond that, whatever it was before and whatever the umask. False, leaving
// `path` untouched and nothing beside it, on any failure (but one during a write in place).
bool replaceFileContents(const std::string& path, const std::string& data);

// A file replaced whole, its new bytes streamed in: they go to a copy that takes the file's place
// only at commit(), so a reader sees the former file or the whole new one, and a replacement that
// is not committed (a failure, the object destroyed first) leaves the file as it was.
// - A link is followed, a chain of them too: the file it names gets the bytes and the link stays.
//   A dangling link gets the file it names made, as opening the link for writing would. A link in
//   that chain lying in a sticky folder anyone may write (as /tmp) that is neither ours nor the
//   folder owner's is refused (EACCES), as the kernel refuses it with fs.protected_symlinks, whatever
//   that setting, error() naming that link. Links among the path's folders are the kernel's to
//   follow, under that setting.
// - Only a regular file, or nothing, is replaced. open() refuses a folder (EISDIR) and a FIFO,
//   device node or socket (EINVAL), and a file the process may not write (EACCES), as opening it
//   for writing would. commit() checks that what open() examined (the file at the end of the
//   path's links) still has its name: the same file, or still nothing: else (another file, a
//   link, a special file, a folder, nothing) EAGAIN, "changed since it was opened", and nothing is
//   replaced or written. A link of the path pointed elsewhere meanwhile is not looked at again:
//   the file open() found gets the bytes. So of two replacements of one file at once that rename,
//   the one committed first stands; a write in place (below) keeps the file, so a commit after it
//   still finds that file, and the last commit stands. Only what is put at the path in the
//   instant between that look and the rename is replaced unseen.
// - In a sticky folder that others may write (as /tmp), a file that is neither ours nor the folder
//   owner's is refused (EACCES), for root too: another user may have put it there to take our bytes
//   and keep them. The kernel refuses such a file to an open that may create (fs.protected_regular
//   at 2), here whatever that setting.
// - In a user namespace that does not map every id (a sandbox, a rootless container), every owner
//   it does not map shows as the overflow id (65534): such an owner is never taken for ours or for
//   the folder owner's, so a folder owned by it has no owner we can match. Nor is a process running
//   as that id itself, or one that cannot read its id map (no /proc), able to tell its own files
//   from such owners': there its own file in such a sticky folder is refused too.
// - The copy has no name (O_TMPFILE) in the file's folder, so nothing is left beside the file even
//   when the process is killed. Where the file system has no O_TMPFILE, the copy is a unique
//   "<file>.XXXXXX" beside it, which a process killed before commit() leaves behind.
// - The copy takes a former file's owner and group as far as the process may set them; where it
//   cannot take both, it keeps only its owner's bits (with an ACL, the mask and other cleared), so
//   neither the former owner nor the former group's members, who would meet its group class or
//   other, nor the group it has instead gain anything. Its
//   permission bits: with Permissions::kKeepFormer the former file's without setuid, setgid and
//   sticky, and its access ACL whole (named users and groups, and the mask that gives the group
//   bits), so the owning group never gains what its ACL entry withheld; owner, bits and ACL all come
//   from the one file open() examined (EAGAIN when another took its name meanwhile). Entries naming
//   ids the user namespace does not map are left out (no file can be given them), the mask kept,
//   only where the id gains nothing by it: without its entry a user meets the group class (any
//   group entry under the mask, as its groups cannot be known) or other, a group's members other.
//   An entry that gave less than that is refused instead: EPERM, error() naming the entry ("the
//   ACL entry of <path> for a user this user namespace does not map (---) cannot be kept: ..."),
//   the file as it was and nothing beside it. Written in place (below), the file keeps all of its.
//   The bits are set before the owner, which a copy given away would no longer let us set. For a
//   new file what opening it with `mode` gives (`mode` less the umask, or as the folder's default
//   ACL has it).
//   With Permissions::kExactly `mode` itself in either case, and no ACL entry beyond it (written
//   in place too: the file's named entries go with its former mode).
// - commit() puts the copy on disk (fsync), links it to a unique name beside the file and renames
//   that over the file; a process killed between those two steps leaves that name. A file with
//   other hard links: the path gets the new file and the other names keep the former one (unless
//   it is written in place, below, when all its names show the new bytes).
// - A writable file whose folder does not let us replace it (a folder that cannot be written, or a
//   sticky one where neither the folder nor the file is ours, for a process that may not override
//   that and give the copy the file's owner as root may: CAP_FOWNER and CAP_CHOWN, which count in
//   a user namespace only for a file whose owner and group it maps) takes the bytes in place: they
//   stream into a copy without a name in the private temporary folder ($TMPDIR itself where there
//   is none; no folder is made for it),
//   and commit() writes the whole copy over the file (its owner, other names and, with
//   kKeepFormer, its ACL and permission bits without setuid, setgid and sticky stay; another
//   owner's file keeps those our writes leave: sticky, setgid without group run) and flushes it,
//   provided the path still names that file (else EAGAIN, nothing written). Room is reserved first
//   where the file system can, and the mode changes only with the bytes: a write that fails before
//   the first byte (a full disk) leaves the file, its mode and ACL as they were (but with kExactly
//   a former ACL that cannot be put back, as one that names an id the user namespace does not map:
//   the file is then left with its owner's bits alone, and error() says so). Two such writes of
//   one file take turns (flock, waiting up to a minute); a rename by anyone else does not wait.
//   Only a failure during that write (an I/O error, a disk that fills where room cannot be
//   reserved) can leave the file part old, part new, with its new mode. After the last byte
//   commit() looks at the path again: when it no longer names that file (another's rename put its
//   file there during the write), EAGAIN, "changed since it was opened (the new bytes went to the
//   file it named then)": that file has the new bytes and mode, seen under its other names if any,
//   and the path keeps what was put there. Left unseen is only what is put at the path between
//   that look and the return, as if put there just after it.
// - The copy's names beside the file are "<file>.XXXXXX" with the file's name cut where a name would
//   pass NAME_MAX, at the start of a UTF-8 character.
// Each failure gives false with errno set, and error() says what failed, naming the path. The
// object is used by one thread at a time; fd() may be written from another meanwhile.
class FileReplacement {
 public:
  enum class Permissions { kKeepFormer, kExactly };
  enum class Copy {
    kUnnamedWherePossible,
    kNamed,  // the copy of a file system without O_TMPFILE, for the tests of that path
  };
  explicit FileReplacement(Copy copy = Copy::kUnnamedWherePossible) : copyKind_(copy) {}
  // Discards a copy not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the copy that will replace `path` (after discarding one made before), its permission
  // bits from `mode` and `permissions` (above). False, with nothing made, for a path that cannot
  // be replaced or a copy that cannot be made.
  bool open(const std::string& path, mode_t mode, Permissions permissions = Permissions::kKeepFormer);
  // The copy's descriptor, open for writing (close-on-exec); -1 when no copy is open. Not to be
  // closed by the caller.
  int fd() const { return copy_; }
  // Appends all `length` bytes to the copy; false when not all could be written.
  bool write(const void* data, std::size_t length);
  // Puts the copy in the file's place, provided the file open() found still has its name (EAGAIN);
  // false, with the file as it was (but see the write-through above) and the copy discarded, on any
  // failure.
  bool commit();
  // Drops the copy; the file stays as it was.
  void discard();
  // What the last failure was, naming the path; "" before any.
  const std::string& error() const { return error_; }

 private:
  bool fail(int error, const std::string& what);
  bool failNotOpen();
  bool makeCopyBeside(const std::string& folder, bool exists);
  bool openInPlace();
  bool makeCopyForWriteThrough();
  bool setOwnerAndMode(bool exists, const struct stat& former, int examined);
  bool unchangedSinceOpen(const char* note = "");
  bool renameOver();
  bool writeThrough();

  Copy copyKind_;
  mode_t mode_ = 0600;
  Permissions permissions_ = Permissions::kKeepFormer;
  std::string path_;     // as given, for the messages
  std::string target_;   // where the links lead: the name that is replaced
  std::string partial_;  // the copy's name beside the target while it has one
  int copy_ = -1;
  bool unnamed_ = false;  // the copy has no name yet (O_TMPFILE)
  int inPlace_ = -1;      // the target, open for the write-through
  bool formerExists_ = false;  // the target was this file at open(), or nothing
  dev_t formerDevice_ = 0;
  ino_t formerInode_ = 0;
  std::string error_;
};

// Flushes the folder's own entries (names made, renamed or removed in it) to disk, so that a
// rename survives a power cut. False when the folder cannot be opened or flushed.
bool syncFolder(const std::string& path);
