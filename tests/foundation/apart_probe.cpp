// A program that runs apart from the machine as the launcher-running tests do, then does one thing
// and says what it saw on stdout. Arguments starting with "--gtest" are passed over.
//   apart_probe ids                     prints "parent <id> uid <id> gid <id>", then its PID
//                                       namespace ("pid:[<inode>]") on a line of its own
//   apart_probe find <name>             prints the ids of the processes named <name>, one per line
//   apart_probe end <name>              ends every process named <name>; prints how many it ended
//   apart_probe leave <program> [args]  starts <program> (it inherits every descriptor) and exits 0
//   apart_probe exit <code>             exits with <code>
//   apart_probe raise <signal>          ends by <signal>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/process_control.h"
#include "support/process_namespaces.h"

int main(int argc, char** argv) {
  testing_support::runApartFromTheMachine(argc, argv);
  std::vector<char*> words;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest", 7) != 0) words.push_back(argv[i]);
  }
  if (words.empty()) return 2;
  const std::string command = words[0];
  if (command == "ids") {
    char space[64] = {};
    (void)!::readlink("/proc/self/ns/pid", space, sizeof space - 1);
    std::printf("parent %d uid %d gid %d\n%s\n", static_cast<int>(::getppid()), static_cast<int>(::getuid()),
                static_cast<int>(::getgid()), space);
    return 0;
  }
  if (words.size() < 2) return 2;
  if (command == "find") {
    for (const std::uint32_t pid : findProcessesByName(words[1], true)) std::printf("%u\n", pid);
    return 0;
  }
  if (command == "end") {
    int ended = 0;
    for (const std::uint32_t pid : findProcessesByName(words[1], true)) ended += killProcess(pid) ? 1 : 0;
    std::printf("%d\n", ended);
    return 0;
  }
  if (command == "leave") {
    words.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execv(words[1], words.data() + 1);
      ::_exit(127);
    }
    return child > 0 ? 0 : 1;
  }
  if (command == "exit") return std::atoi(words[1]);
  if (command == "raise") {
    ::raise(std::atoi(words[1]));
    return 3;
  }
  return 2;
}
