// The shapes a path handed to a whole-file replacement can have (a file, nothing, links, special
// files, a folder, a file of another owner, a hard-linked file, a writable file in a folder that
// cannot be written, a file another user put in a sticky folder), each built in a folder of its
// own, and what each must look like afterwards.
// One table for every way our code replaces a user's file: each caller runs it with its own call.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

enum class Shape {
  kPlainFile,
  kAbsent,
  kLinkToFile,
  kDanglingLink,
  kFolder,
  kFifo,
  kDeviceNode,
  kSocket,
  kSetuidOfAnotherOwner,
  kHardLinked,
  kWritableInUnwritableFolder,
  kPlantedInStickyFolder,
};

struct ShapeRow {
  Shape shape;
  const char* name;
  bool replaced;  // false: refused before anything is written, the path left as it was
};

// Every shape, each with a comment on what the replacements did before they shared one facility.
// The planted file's shape needs root to give a file and a folder other owners: it is a row only
// when the test may give files away (mayGiveFilesAway).
const std::vector<ShapeRow>& replacementShapes();

// The uid and gid the setuid row's file and the planted file belong to when the test may give
// files away.
inline constexpr uid_t kOtherOwner = 1234;

// True when this process may give a file to kOtherOwner: CAP_CHOWN among its permitted
// capabilities and that id mapped in its user namespace. The same on every thread.
bool mayGiveFilesAway();

// One shape built in `folder` (made afresh) with the former bytes "precious". The folder is made
// writable again on destruction so that the scratch folder can be removed.
class ShapeScene {
 public:
  ShapeScene(std::string folder, Shape shape);
  ~ShapeScene();
  ShapeScene(const ShapeScene&) = delete;
  ShapeScene& operator=(const ShapeScene&) = delete;

  // The path to hand to the replacement.
  const std::string& path() const { return path_; }
  // The path as a refusal's reason names it: where the device node is a link to /dev/null (no
  // node may be made here), with the file it leads to.
  std::string named() const { return deviceLink_ ? path_ + " (a link to /dev/null)" : path_; }

  // Runs `replace(path())` as the shape needs it: the unwritable folder's row runs it on a thread
  // that meets permission bits as a user does, also when the test runs as root. Its result.
  bool run(const std::function<bool(const std::string&)>& replace) const;

  // How the replaced file's permission bits come.
  enum class Mode {
    kFormerOrNew,  // a former file's without setuid, setgid and sticky; a new file the mode less the umask
    kExactly,      // the mode itself
  };
  // Checks the folder after a run that gave `ok`: a replaced shape holds `bytes` where the path
  // leads, with the bits `rule` gives from `mode`, and a former file's owner and group; links and
  // other names stay; a refused shape is as it was. Either way nothing else is in the folder.
  void expectAfter(bool ok, const std::string& bytes, mode_t mode, Mode rule = Mode::kFormerOrNew) const;

 private:
  std::string folder_;
  Shape shape_;
  std::string path_;
  ino_t formerInode_ = 0;  // the file written in place
  bool othersFile_ = false;  // the setuid file was given to kOtherOwner
  bool deviceLink_ = false;  // the device node's shape is a link to /dev/null
};

// Drops the calling thread's permission overrides (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from its
// effective set while it lives, so a thread of a root process meets permission bits as a user
// does. With `ownerToo`, also the owner's overrides (CAP_CHOWN, CAP_FOWNER, CAP_FSETID): it meets
// a sticky folder's rule, cannot give a file away, and its writes clear setuid bits as a user's do.
// Other threads keep theirs. Nothing changes for a process without them.
class WithoutPermissionOverride {
 public:
  explicit WithoutPermissionOverride(bool ownerToo = false);
  ~WithoutPermissionOverride();
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

 private:
  bool dropped_ = false;
  unsigned saved_[2] = {0, 0};
};

// Stands in for a disk that fills up: while it lives, no file of this process grows past `bytes`
// (a write past it fails with EFBIG instead of raising SIGXFSZ). Process-wide: for tests whose
// process writes no other file meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  struct sigaction savedAction_ {};
};

// The process's umask, read without changing it.
mode_t currentUmask();

// The names in `folder`, sorted.
std::vector<std::string> folderNames(const std::string& folder);

}  // namespace testing_support
