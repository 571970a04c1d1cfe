// uim-xim with the Pinyin engine, in a zh_CN.UTF-8 locale compiled into a folder of the test's
// own (never the system's). Made before the backend opens (from the fixture's base, before the
// test's own members exist): it sets LOCPATH, LC_ALL and XMODIFIERS for the process.
#pragma once

#include <sys/types.h>

#include "support/scoped_home.h"

namespace testing_support {

struct UimServer {
  UimServer() {
    if (makeLocale()) launch();
  }
  ~UimServer() { stop(); }
  bool makeLocale();
  // Starts uim-xim and waits until it names itself among the XIM servers; sets `ready`.
  void launch();
  void stop();

  ScopedHome home;
  pid_t pid = 0;
  bool ready = false;
};

}  // namespace testing_support
