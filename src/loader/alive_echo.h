// Liveness echo between launcher processes. Each launcher process (all roles but "-x") answers
// probes on two named events carrying its process id: the prober sets "__AliveEchoReq_<pid>" and
// waits for "__Alive_<pid>". An installer uses it to tell a busy launcher from a hung one.
#pragma once

#include <cstdint>

// Starts this process's responder thread ("AliveEcho"); nothing when it runs already. When its
// events cannot be made it logs the failure and ends, and probes of this process time out.
void startAliveEcho();

// Stops the responder: wakes it and waits for its thread to end. Nothing when it is not running.
// When the responder cannot be woken (its event cannot be opened or set) the thread is left to end
// on the next request rather than blocking the caller. The responder may be started again after.
void stopAliveEcho();

// Asks process `pid` whether its responder answers, for up to `timeoutMs` milliseconds of the
// process clock (each round waits at most 100 ms for the answer). True as soon as it answers.
// False for pid 0, when the events cannot be made, and when nobody answers in time: an ended
// process, one without a responder, or a hung one — also when it answered an earlier probe, since
// the answer is cleared before each probe asks. A false result takes the whole time-out.
bool probeAlive(std::uint32_t pid, int timeoutMs);
