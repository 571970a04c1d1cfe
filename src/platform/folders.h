// The user's folders that the launcher keeps its files in: the roaming and local application-data
// folders and the private temporary folder. Paths are UTF-8, without a trailing separator.
#pragma once

#include <string>

namespace platform::folders {

// The roaming application-data folder: $XDG_CONFIG_HOME when it holds an absolute path, else
// "<home>/.config". Not created here. "" when no home folder is known ($HOME unset or relative and
// no password-database entry).
std::string roamingDataDir();

// The local application-data folder: $XDG_DATA_HOME when absolute, else "<home>/.local/share". Not
// created here. "" as for roamingDataDir.
std::string localDataDir();

struct TempDir {
  std::string path;     // never empty
  std::string problem;  // why the private folder was not used; "" when it was
};

// The private temporary folder "$XDG_CACHE_HOME/Quorvane/tmp" (cache default "<home>/.cache"),
// created 0700 level by level. Its "Quorvane" and "tmp" levels must be real folders (not links)
// owned by this user and not writable by group or others; read or search bits for others are
// removed. When that cannot be had, `problem` says why and `path` is a fresh folder made by mkdtemp
// under $TMPDIR (else /tmp), the same one for the rest of the process. When not even that can be
// made, `path` is "/dev/null/quorvane-tmp": nothing can be created under it, so callers fail
// instead of writing to an unsafe place. Checked again on every call; any thread may call.
TempDir privateTempDir();

// The folder for files without a name (O_TMPFILE), which no other user can open wherever they lie:
// the private temporary folder when it can be had, else $TMPDIR (else /tmp) itself. It never makes
// the fallback folder above, which would outlive the process.
std::string unnamedFileDir();

}  // namespace platform::folders
