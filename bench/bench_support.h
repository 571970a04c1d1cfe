// What the benchmark programs share: the run (a figure that could not be taken fails it), scratch
// folders that go when the run ends, the end of a run whose set-up failed, bounded polling, and
// the programs a benchmark starts and stops. bench_main.cpp is the main of the programs that need
// no set-up of their own around the run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Runs the benchmarks the command line selects and prints their figures as BENCHMARK_MAIN does.
// Returns 1, after listing on the error output each benchmark that could not take its figure and
// why, when any could not, or when a set-up failed (setupFailed, or any exception out of a
// benchmark); else 0.
int runBenchmarks(int argc, char** argv);

// Ends the run: throws what runBenchmarks reports as "set-up failed: <why>". Objects on the way
// are destroyed, so the scratch folders and simulators they own go.
[[noreturn]] void setupFailed(const std::string& why);

// A fresh folder "zorbelle-bench-XXXXXX" in the temporary folder ($TMPDIR, else /tmp), removed with
// everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();  // setupFailed when it cannot be made
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The whole file; "" when it cannot be read.
std::string readText(const std::string& path);

// The last `count` lines of `text`.
std::string lastLines(const std::string& text, int count);

// Polls `ready` every `period` until it holds; false when `bound` passed first.
bool pollUntil(const std::function<bool()>& ready, std::chrono::microseconds period, std::chrono::seconds bound);

// Starts `exe` with `args` after it, in `workDir`, with this process's environment and without a
// shell; the child's id, or -1 when it could not start.
pid_t startProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir);

// Ends the child `pid` (SIGTERM, and SIGKILL when it has not ended within 10 s) and reaps it.
// Nothing for ids below 1.
void stopProgram(pid_t pid);

}  // namespace bench
