/*
 * Wraps the Google Benchmark run so that a failed benchmark shows in the exit status, and supplies
 * the file, polling and child-process helpers the benchmarks use. runBenchmarks passes the results
 * through a reporter that forwards them to the normal display and keeps the error messages, which
 * are listed once the run is over. A set-up failure travels as an exception from the benchmark up
 * to runBenchmarks.
 */
#include "bench_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <benchmark/benchmark.h>

// Passed to posix_spawn, so a variable the benchmark unsets beforehand is also gone for the child.
extern char** environ;

namespace bench {
namespace {

// The library's banner for a build of its own without NDEBUG: it speaks of the library's code,
// not of the code measured, and would stand among the figures of every program.
constexpr const char* kDebugBanner = "***WARNING*** Library was built as DEBUG";

// Hands everything to the display the command line chose, without the debug banner, and keeps the
// failed runs.
class FailureKeepingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit FailureKeepingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

  bool ReportContext(const Context& context) override {
    std::ostringstream captured;
    std::ostream& errors = display_->GetErrorStream();
    display_->SetErrorStream(&captured);
    const bool go = display_->ReportContext(context);
    // The display must get its own stream back before returning, because `captured` is a local
    // that dies here.
    display_->SetErrorStream(&errors);
    std::istringstream lines(captured.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(kDebugBanner, 0) != 0) errors << line << '\n';
    }
    errors.flush();
    return go;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) failures_.push_back(run.benchmark_name() + ": " + run.error_message);
    }
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }

  const std::vector<std::string>& failures() const { return failures_; }

 private:
  benchmark::BenchmarkReporter* display_;
  std::vector<std::string> failures_;
};

}  // namespace

int runBenchmarks(int argc, char** argv) {
  // Initialize takes the flags it knows out of argv, so whatever is left counts as unrecognized.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FailureKeepingReporter reporter(benchmark::CreateDefaultDisplayReporter());
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "set-up failed: %s\n", failure.what());
    return 1;
  }
  benchmark::Shutdown();
  for (const std::string& failure : reporter.failures()) std::fprintf(stderr, "no figure: %s\n", failure.c_str());
  return reporter.failures().empty() ? 0 : 1;
}

void setupFailed(const std::string& why) { throw std::runtime_error(why); }

ScratchFolder::ScratchFolder() {
  // An empty TMPDIR counts as unset; otherwise the folder would land in the root directory.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorbelle-bench-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) setupFailed("no scratch folder like " + pattern);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string lastLines(const std::string& text, int count) {
  std::size_t start = text.size();
  for (int lines = 0; start > 0 && lines <= count; --start) {
    if (text[start - 1] == '\n') ++lines;
  }
  return text.substr(start);
}

bool pollUntil(const std::function<bool()>& ready, std::chrono::microseconds period, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  // `ready` is tested before the clock, so it runs at least once, and once more after the last
  // sleep.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(period);
  }
  return true;
}

pid_t startProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly; the -1 given for a failure is an id stopProgram
  // ignores.
  return error == 0 ? pid : -1;
}

void stopProgram(pid_t pid) {
  // kill treats 0 and negative ids as process groups, and -1 as every process it may signal.
  if (pid < 1) return;
  ::kill(pid, SIGTERM);
  // With WNOHANG, waitpid gives 0 while the child runs and its id once reaped, so success here
  // needs no further wait.
  const auto ended = [pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; };
  if (!pollUntil(ended, std::chrono::milliseconds(10), std::chrono::seconds(10))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace bench
