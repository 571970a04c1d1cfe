// Stands in for a newer launcher found on the device's drive (its version note is higher than the
// project's). It pauses, takes the daemon's lock as a newer daemon would, records whether the
// daemon that started it was still running at that moment, and holds the lock until it is told to
// stop (SIGTERM) or a minute has passed. The record goes to $ZORBELLE_HANDOVER_RECORD:
//   "pid=<own id> parent=<starting daemon's id> created=<0|1> parent_alive=<0|1>\n"
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "foundation/files.h"
#include "foundation/named_objects.h"

int main() {
  const char* record = std::getenv("ZORBELLE_HANDOVER_RECORD");
  if (record == nullptr) return 2;
  const pid_t parent = ::getppid();

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  if (::sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return 1;

  // The old daemon must still be waiting for this lock when it is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::shared_ptr<IMutex> lock = createNamedMutex("demon_loader");
  const bool created = lock && lock->isCreatedNew();
  // A child is handed to another parent the moment its parent ends (a zombie still answers kill).
  const bool parentAlive = ::getppid() == parent;
  const std::string text = "pid=" + std::to_string(::getpid()) + " parent=" + std::to_string(parent) +
                           " created=" + (created ? "1" : "0") + " parent_alive=" + (parentAlive ? "1" : "0") + "\n";
  if (!replaceFileContents(record, text)) return 1;

  const timespec bound{60, 0};
  ::sigtimedwait(&stop, nullptr, &bound);
  return 0;
}
