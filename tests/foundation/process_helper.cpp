// A program for the process-control tests.
//   process_helper report <file> [words...]  writes what it was started with into <file> (relative
//                                            to its working folder) and exits 0
//   process_helper sleep <seconds>           sleeps, then exits 0
//   process_helper exit <code>               exits with <code> at once
//   process_helper exec-when <file> <program> [args...]
//                                            once <file> exists (looked for every 10 ms, for up to
//                                            60 s), becomes <program> in place with [args...]
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string openFds() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    list += std::string(list.empty() ? "" : ",") + entry->d_name;
  }
  ::closedir(dir);
  return list;
}

std::string disposition(int signal) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  if (action.sa_handler == SIG_DFL) return "default";
  if (action.sa_handler == SIG_IGN) return "ignore";
  return "handler";
}

std::string blockedSignals() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "exit") return std::atoi(argv[2]);
  if (mode == "sleep") {
    ::sleep(static_cast<unsigned>(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "exec-when") {
    if (argc < 4) return 2;
    for (int i = 0; i < 6000 && ::access(argv[2], F_OK) != 0; ++i) ::usleep(10000);
    ::execv(argv[3], argv + 3);
    return 4;
  }
  if (mode != "report") return 2;
  const std::string fds = openFds();  // before the report file is opened
  std::ofstream out(argv[2]);
  char cwd[4096] = {};
  out << "cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  out << "argv0=" << argv[0] << "\n";
  for (int i = 3; i < argc; ++i) out << "arg=" << argv[i] << "\n";
  out << "fds=" << fds << "\n";
  out << "sigpipe=" << disposition(SIGPIPE) << "\n";
  out << "sigusr2=" << disposition(SIGUSR2) << "\n";
  out << "blocked=" << blockedSignals() << "\n";
  out << "end\n";
  return out.good() ? 0 : 3;
}
