// The desktop's own programs, for what the window hands to the user's session: opening a web
// address or file with its default handler, showing a file in the file manager, choosing files
// and folders. Programs run from argument vectors (looked up in PATH), never through a shell, so
// a target is always one argument whatever it holds.
//
// Linux backend: posix_spawnp with stdin and stderr on /dev/null and no descriptor from 3 up; a
// watched program's standard output read through a pipe, bounded, and its end seen through a
// process descriptor, so the caller's loop waits for both without blocking; every child reaped,
// the ones not watched once they have ended (never blocking). A scripted backend records the
// argument vectors and answers from a script (tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::desktop {

struct RunResult {
  bool started = false;   // false: the program is missing or cannot run
  bool finished = false;  // it ended (its status below)
  int exitStatus = -1;    // the exit code; -1 when it ended by a signal
  std::string output;     // standard output, at most the bound asked for
  bool truncated = false; // output went past the bound (the rest was read and dropped)
};

// A program the caller waits for without blocking (a chooser the user answers): the caller's
// loop watches its two descriptors and collects what they bring.
class WatchedProgram {
 public:
  // A program still running is ended (SIGTERM, then SIGKILL after 500 ms) and reaped.
  virtual ~WatchedProgram() = default;
  // Readable when output (or its end) may be collected; -1 once the output has ended.
  virtual int outputFd() const = 0;
  // Readable once the program has ended; -1 when the end is seen through the output alone.
  virtual int endFd() const = 0;
  // Takes what is there without blocking; true once the program ended and `result()` is complete.
  virtual bool collect() = 0;
  virtual const RunResult& result() const = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Starts argv[0] with argv, keeping at most `maxOutput` bytes of its standard output (the rest
  // is read and dropped). Null when the program is missing or cannot run.
  virtual std::unique_ptr<WatchedProgram> startWatched(const std::vector<std::string>& argv,
                                                      std::size_t maxOutput) = 0;
  // Starts argv[0] with argv (output to /dev/null) and returns at once: false when the program is
  // missing or cannot run. The child is reaped once it has ended, by a later call or at exit.
  virtual bool start(const std::vector<std::string>& argv) = 0;
  // Reaps the children that have ended, without waiting for the others.
  virtual void reapFinished() = 0;
};

// The current backend: the Linux one unless a test set another (null: back to Linux).
Backend& backend();
void setBackend(Backend* backend);

// Records every run and answers from a queue of scripted results (a default result when empty). A
// watched program's answer is ready at once, or, while answers are held, once they are released.
class ScriptedBackend : public Backend {
 public:
  ScriptedBackend();
  ~ScriptedBackend() override;

  // Null when the next scripted result did not start.
  std::unique_ptr<WatchedProgram> startWatched(const std::vector<std::string>& argv, std::size_t maxOutput) override;
  // Answers with the next scripted result's `started`.
  bool start(const std::vector<std::string>& argv) override;
  void reapFinished() override {}

  void script(RunResult result);
  std::vector<std::vector<std::string>> runs() const;
  // While held, watched programs started from now on answer only at releaseAnswers().
  void holdAnswers();
  void releaseAnswers();
  // Watched programs ended by their owner before they answered (what closing a chooser does).
  int endedUnanswered() const;

  RunResult defaultResult{true, true, 0, "", false};

 private:
  struct Gate;
  class Program;
  RunResult next(const std::vector<std::string>& argv);

  mutable std::mutex mutex_;
  std::deque<RunResult> scripted_;
  std::vector<std::vector<std::string>> runs_;
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<std::atomic<int>> endedUnanswered_;
};

// ---- What the window asks for ----

// Both start their program and return at once (the UI thread never waits for a handler); false
// only when the program could not start.

// "xdg-open" with `target` as its one argument.
bool openTarget(const std::string& target);
// The file manager's ShowItems on the session bus (the file's URI, percent-encoded); openTarget
// of the file's folder when dbus-send cannot start.
bool showItem(const std::string& path);
// "file://" + the absolute path, every byte outside [A-Za-z0-9/._~-] percent-encoded.
std::string fileUri(const std::string& path);

}  // namespace platform::desktop
