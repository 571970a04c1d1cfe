// The start every simulator program shares: its private folder and its stop signals.
#pragma once

#include <string>

namespace zsim {

// Creates `folder` (0700; an existing one is kept), sets the umask to 077, ignores SIGPIPE and
// turns SIGTERM and SIGINT into a signalfd, blocked before any thread starts so only that
// descriptor sees them. The descriptor (close-on-exec, non-blocking), or -1 after a message on
// stderr naming `program`.
int prepareSimulatorProcess(const char* program, const std::string& folder);

}  // namespace zsim
