// The launcher looks for running sharing applications machine-wide, by executable name: tests
// give them names of their own process, so an application that another test (an end-to-end run)
// starts under the real names is never taken for theirs.
#pragma once

#include <unistd.h>

#include <string>

#include "foundation/app_folders.h"
#include "foundation/strings.h"

namespace loader_test {

inline void useOwnSharingAppNames() {
  std::string own = "-";
  own += std::to_string(::getpid());
  own += ".exe";
  setAppNameW(utf8ToWide(getAppRootPath()), utf8ToWide("Quorvane Zorbelle" + own));
  setNewAppNameW(utf8ToWide(getNewAppRootPath()), utf8ToWide("Quorvane Zub" + own));
}

}  // namespace loader_test
