// A stand-in for the sharing application. At start it records its process id, working folder and
// arguments as one JSON object ({"pid", "cwd", "exe", "args": [...]}) in the file named by
// ZORBELLE_STUB_RECORD, or else in "stub-record.json" beside its own executable; the file is
// written under a temporary name and renamed, so a reader sees all of it or nothing. Then it waits
// for SIGTERM or SIGINT, and ends by itself after 10 minutes so that nothing it was started for
// lingers. Exit status 0 when stopped, 2 when the record could not be written.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <json/value.h>
#include <json/writer.h>

#include "foundation/files.h"

namespace {

constexpr int kLifetimeSeconds = 600;

std::string ownExecutable() {
  char path[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string currentFolder() {
  char path[PATH_MAX] = {};
  return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

std::string recordPath(const std::string& exe) {
  const char* given = std::getenv("ZORBELLE_STUB_RECORD");
  if (given != nullptr && *given != '\0') return given;
  const std::size_t slash = exe.rfind('/');
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/stub-record.json";
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before anything else, so a stop sent right after the start is waited for, not lost.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, nullptr);

  const std::string exe = ownExecutable();
  Json::Value record;
  record["pid"] = static_cast<Json::Int>(::getpid());
  record["cwd"] = currentFolder();
  record["exe"] = exe;
  record["args"] = Json::Value(Json::arrayValue);
  for (int i = 1; i < argc; ++i) record["args"].append(argv[i]);
  const std::string path = recordPath(exe);
  if (!replaceFileContents(path, Json::writeString(Json::StreamWriterBuilder(), record) + "\n")) {
    std::fprintf(stderr, "stub-app: cannot write %s\n", path.c_str());
    return 2;
  }

  const std::time_t end = std::time(nullptr) + kLifetimeSeconds;
  for (;;) {
    const std::time_t left = end - std::time(nullptr);
    if (left <= 0) return 0;  // the lifetime is over
    const timespec wait{left, 0};
    const int got = sigtimedwait(&stops, nullptr, &wait);
    if (got == SIGTERM || got == SIGINT) return 0;
  }
}
