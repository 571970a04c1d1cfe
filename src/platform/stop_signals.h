// The requests to end that a session sends a program: SIGTERM (logout, `systemctl --user stop`),
// SIGINT (Ctrl+C) and SIGHUP (the terminal went). Once installed, these signals no longer kill the
// process: the handler only notes the first one and makes a descriptor readable, and whoever owns
// the process's loop watches that descriptor and stops the program its own way (never inside the
// handler). Children started later get the default handling back at their exec.
#pragma once

namespace platform::stop_signals {

// Installs the handlers once per process; later calls do nothing. False (errno set) when the
// notice pipe or a handler cannot be set up: the signals then keep their default action.
bool install();

// Readable (and staying readable) once a stop signal arrived. The same descriptor before and
// after install(), so a watch may start first; -1 only when the pipe cannot be made.
int fd();

// The first stop signal that arrived, 0 while none did.
int received();

}  // namespace platform::stop_signals
