// uim-xim with the Pinyin engine, in the zh_CN.UTF-8 locale the build compiled into its own folder
// (never the system's). Made before the backend opens (from the fixture's base, before the
// test's own members exist): it sets LOCPATH, LC_ALL and XMODIFIERS and the process's locale, and
// puts them back when it stops.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/scoped_home.h"

namespace testing_support {

struct UimServer {
  UimServer();
  ~UimServer() { stop(); }
  UimServer(const UimServer&) = delete;
  UimServer& operator=(const UimServer&) = delete;
  // Points LOCPATH at that locale and takes it; false when it cannot be taken.
  bool useLocale();
  // Starts uim-xim and waits until it names itself among the XIM servers; sets `ready`.
  void launch();
  // Stops uim-xim and the helper server it started, and puts the environment and locale back.
  void stop();

  ScopedHome home;
  pid_t pid = 0;
  bool ready = false;

 private:
  // uim-xim starts its helper server detached; while the test runs, this process is the one it
  // falls to, so it is stopped and reaped here.
  void stopHelperServers();

  int wasSubreaper_ = 0;
  bool subreaper_ = false;
  std::string savedLocale_;
  std::optional<ScopedEnv> locPath_;
  std::optional<ScopedEnv> lcAll_;
  std::optional<ScopedEnv> xModifiers_;
};

}  // namespace testing_support
