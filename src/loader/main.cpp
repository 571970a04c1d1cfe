// The launcher's entry. Until the window exists, the window roles run headless: the process waits
// for the loader to finish (exit status 0) or to fail for good (non-zero).
#include <string>

#include "loader/headless_run.h"
#include "loader/loader_entry.h"
#include "loader/upgrade_app.h"

int main(int argc, char** argv) {
  setApplicationRoots();
  const std::string cmd = joinArguments(argc, argv);
  int status = 0;
  {
    HeadlessRun run(&isRetryingUpgrade);
    run.listen();
    if (initLoader(cmd)) status = run.wait();
  }
  uninitLoader();
  return status;
}
