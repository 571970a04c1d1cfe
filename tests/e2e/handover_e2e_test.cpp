// A newer launcher on the device's drive takes over from the running daemon: the daemon gives its
// lock up, starts the drive's launcher, and ends only once that one holds the lock.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "e2e_fixture.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"

namespace {

using e2e::EndToEnd;

struct HandOverRecord {
  pid_t pid = 0;
  pid_t parent = 0;
  bool created = false;
  bool parentAlive = false;
};

// Gives nothing until the file ends in a newline, so a poll that catches a missing, empty or
// half-written record simply tries again instead of parsing a cut-off number.
std::optional<HandOverRecord> readRecord(const std::string& path) {
  const std::string text = readString(path);
  if (text.empty() || text.back() != '\n') return std::nullopt;
  HandOverRecord record;
  int created = 0, alive = 0;
  // All four fields must convert; "pid=12 parent=7 created=1\n" gives 3 and is refused. The flags
  // go through ints because %d cannot fill a bool.
  if (std::sscanf(text.c_str(), "pid=%d parent=%d created=%d parent_alive=%d", &record.pid, &record.parent, &created,
                  &alive) != 4) {
    return std::nullopt;
  }
  record.created = created == 1;
  record.parentAlive = alive == 1;
  return record;
}

class HandOver : public EndToEnd {};

TEST_F(HandOver, OldDaemonStopsOnlyAfterTheNewerLauncherFromTheDriveHoldsItsLock) {
  const std::string recordPath = home_.path("handover.txt");
  // Set before the daemon starts, since a Child gets its environment from the test's at that
  // moment.
  ASSERT_EQ(::setenv("ZORBELLE_HANDOVER_RECORD", recordPath.c_str(), 1), 0);
  std::unique_ptr<e2e::Child> daemon = runLauncher({"sys"});
  // The drive is plugged only after the log shows the daemon started, so the handover begins from
  // a running daemon.
  ASSERT_TRUE(e2e::waitUntil([&] {
    for (const std::string& file : listFilesInDir(logDir(), nullptr, false)) {
      if (readString(file).find("launcher started") != std::string::npos) return true;
    }
    return false;
  }));

  Json::Value plug;
  plug["cmd"] = "plug";
  plug["rc8"] = false;
  plug["volume"]["copies"]["Brellium.exe"] = ZRB_NEWER_LAUNCHER_EXE;
  device(plug);

  std::optional<HandOverRecord> record;
  // The lambda assigns the outer `record`, so the checks below read the same parse that ended the
  // wait.
  ASSERT_TRUE(e2e::waitUntil([&] { return (record = readRecord(recordPath)).has_value(); }));
  EXPECT_EQ(record->parent, daemon->pid()) << "the daemon started the drive's launcher";
  EXPECT_TRUE(record->created) << "the daemon had given its lock up";
  EXPECT_TRUE(record->parentAlive) << "the daemon waited for the newer one to hold the lock";

  // Empty if the daemon still runs after kBound; death by a signal would show as 128 plus its
  // number, failing the zero check.
  const std::optional<int> status = daemon->wait();
  ASSERT_TRUE(status.has_value()) << "the old daemon ends once the newer one holds the lock";
  EXPECT_EQ(*status, 0);
  ::kill(record->pid, SIGTERM);
  ::unsetenv("ZORBELLE_HANDOVER_RECORD");
}

}  // namespace
