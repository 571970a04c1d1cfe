// The launcher's entry. Until the window exists, the window roles run headless: the process waits
// for the loader to finish (exit status 0) or to fail for good (non-zero).
#include <string>

#include "foundation/app_folders.h"
#include "foundation/strings.h"
#include "loader/headless_run.h"
#include "loader/loader_entry.h"
#include "loader/upgrade_app.h"
#include "platform/folders.h"

namespace {

// The application roots under the user's data folders; left at their defaults when no home
// folder is known.
void setApplicationRoots() {
  const std::string roaming = platform::folders::roamingDataDir();
  if (!roaming.empty()) setAppNameW(utf8ToWide(roaming + "/Quorvane/Quorvane Zorbelle"), u"Quorvane Zorbelle.exe");
  const std::string local = platform::folders::localDataDir();
  if (!local.empty()) setNewAppNameW(utf8ToWide(local + "/Quorvane Zub"), u"Quorvane Zub.exe");
}

std::string joinArguments(int argc, char** argv) {
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += ' ';
    cmd += argv[i];
  }
  return cmd;
}

}  // namespace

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
