// Starting a program when the user logs on: one desktop entry per name in the user's autostart
// folder, "$XDG_CONFIG_HOME/autostart/<name>.desktop" (default "~/.config/autostart"). Paths are
// UTF-8. Results only: nothing here logs.
#pragma once

#include <string>
#include <vector>

namespace platform::autostart {

// The entry's file path; "" when no configuration folder is known or `name` is not a plain file
// name (empty, "/" or "\" in it, "." or "..").
std::string entryPath(const std::string& name);

// The entry's text: runs `exe` with `args`, each quoted and escaped, so a path holding blanks or
// quotes reaches the program as one argument.
std::string entryText(const std::string& name, const std::string& exe, const std::vector<std::string>& args);

// Makes `name` start `exe` with `args` at logon. The file is rewritten only when its text differs,
// through a temporary file in the same folder renamed into place (mode 0600; folders made 0700),
// so a failed write keeps the old entry. False, errno kept, when the path is unusable, `exe` or an
// argument holds a line end or NUL (EINVAL: it would break the entry), or a write or the rename
// fails. True when the entry holds the command afterwards (also when nothing had to be written).
bool setEntry(const std::string& name, const std::string& exe, const std::vector<std::string>& args);

}  // namespace platform::autostart
