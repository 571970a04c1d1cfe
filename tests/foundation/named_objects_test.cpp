// Named mutexes and events between real processes (fork): "created new", timed locks, holders that
// end or are killed, manual-reset events, the objects' folder, names, and descriptors that a
// started program must not inherit.
#include "foundation/named_objects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/named.h"
#include "support/fake_clock.h"
#include "support/forked_child.h"
#include "support/private_mount.h"
#include "support/scoped_home.h"

namespace {

using testing_support::ScopedFakeClock;
using testing_support::ScopedHome;

using Child = testing_support::ForkedChild;

TEST(NamedObjects, CreatedNewMeansNoProcessHoldsTheName) {
  ScopedHome home;
  Child holder([](Child& self) {
    auto mutex = createNamedMutex("single");
    auto event = createNamedEvent("single");
    if (!mutex || !event) return 1;
    self.send(mutex->isCreatedNew() && event->isCreatedNew() ? 'n' : 'o');
    self.receive();  // holds both open, never locking, until told to end
    return 0;
  });
  ASSERT_EQ(holder.receive(), 'n');
  {
    auto mutex = createNamedMutex("single");
    auto event = createNamedEvent("single");
    ASSERT_TRUE(mutex && event);
    EXPECT_FALSE(mutex->isCreatedNew());
    EXPECT_FALSE(event->isCreatedNew());
    EXPECT_EQ(mutex->lock(100), 0);  // open is not locked
    mutex->unlock();
  }
  holder.send('x');
  EXPECT_EQ(holder.wait(), 0);

  // The holder has ended: its file is still there, but the name is free.
  auto first = createNamedMutex("single");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isCreatedNew());
  // A second create in the same process finds the first.
  auto second = createNamedMutex("single");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->isCreatedNew());
  auto event = createNamedEvent("single");
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->isCreatedNew());
}

TEST(NamedObjects, AskingWhetherAMutexIsOpenDoesNotOpenIt) {
  ScopedHome home;
  EXPECT_FALSE(isNamedMutexOpen("watched"));  // never made
  Child holder([](Child& self) {
    auto mutex = createNamedMutex("watched");
    if (!mutex) return 1;
    self.send(mutex->isCreatedNew() ? 'n' : 'o');
    self.receive();
    return 0;
  });
  ASSERT_EQ(holder.receive(), 'n');
  EXPECT_TRUE(isNamedMutexOpen("watched"));
  holder.send('x');
  EXPECT_EQ(holder.wait(), 0);
  // Its file is left behind, but nobody holds it; the question left it free for a new holder.
  EXPECT_FALSE(isNamedMutexOpen("watched"));
  auto next = createNamedMutex("watched");
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->isCreatedNew());
  EXPECT_TRUE(isNamedMutexOpen("watched"));
  EXPECT_FALSE(isNamedMutexOpen("../watched"));
}

TEST(NamedObjects, ObjectsOfEndedProcessesStartAfresh) {
  ScopedHome home;
  Child holder([](Child&) {
    auto mutex = createNamedMutex("gone");
    auto event = createNamedEvent("gone");
    if (!mutex || !event || mutex->lock(0) != 0 || !event->set()) return 1;
    ::_exit(0);  // ends owning the mutex, with the event signalled
  });
  ASSERT_EQ(holder.wait(), 0);
  auto mutex = createNamedMutex("gone");
  auto event = createNamedEvent("gone");
  ASSERT_TRUE(mutex && event);
  EXPECT_TRUE(mutex->isCreatedNew());
  EXPECT_TRUE(event->isCreatedNew());
  EXPECT_FALSE(event->wait(10));
  EXPECT_EQ(mutex->lock(100), 0);
  EXPECT_FALSE(mutex->wasAbandoned());
}

TEST(NamedObjects, TimedLockAndAKilledHolder) {
  ScopedHome home;
  Child holder([](Child& self) {
    auto mutex = createNamedMutex("install");
    if (!mutex || mutex->lock(0) != 0) return 1;
    self.send('l');
    self.receive(600000);  // holds the lock until killed
    return 0;
  });
  ASSERT_EQ(holder.receive(), 'l');
  auto mutex = createNamedMutex("install");
  ASSERT_TRUE(mutex);
  EXPECT_EQ(mutex->lock(100), 2);
  EXPECT_FALSE(mutex->wasAbandoned());
  {
    // Timed waits run on the process clock: a long one passes at once on a fake clock.
    ScopedFakeClock clock;
    clock.setAutoAdvance(true);
    EXPECT_EQ(mutex->lock(15000), 2);
    auto event = createNamedEvent("never");
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->wait(15000));
  }

  holder.kill();
  EXPECT_EQ(mutex->lock(10000), 0);
  EXPECT_TRUE(mutex->wasAbandoned());

  // Ownership counts, and belongs to the object: another object of the same name is kept out.
  EXPECT_EQ(mutex->lock(100), 0);
  auto other = createNamedMutex("install");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->lock(50), 2);
  mutex->unlock();
  EXPECT_EQ(other->lock(50), 2);
  mutex->unlock();
  EXPECT_EQ(other->lock(50), 0);
  EXPECT_FALSE(other->wasAbandoned());  // released properly
  other->close();
  EXPECT_EQ(other->lock(50), 1);
  other->unlock();  // nothing happens
  EXPECT_EQ(mutex->lock(50), 0);
}

TEST(NamedObjects, PlainStartMutexOwnedThenReleased) {
  ScopedHome home;
  Child upgrade([](Child& self) {
    auto start = createPlainMutex("start", true);
    if (!start || !start->isCreatedNew()) return 1;
    self.send('o');
    self.receive();
    start->unlock();  // released, but held open while the role runs
    self.send('r');
    self.receive();
    return 0;
  });
  ASSERT_EQ(upgrade.receive(), 'o');
  {
    auto start = createPlainMutex("start", true);
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->isCreatedNew());  // an upgrade process runs
    EXPECT_EQ(start->lock(50), 2);        // and owns it
    // The prefixed mutex of the same word is another object.
    auto prefixed = createNamedMutex("start");
    ASSERT_TRUE(prefixed);
    EXPECT_TRUE(prefixed->isCreatedNew());
  }
  upgrade.send('g');
  ASSERT_EQ(upgrade.receive(), 'r');
  auto start = createPlainMutex("start", true);
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->isCreatedNew());
  EXPECT_EQ(start->lock(1000), 0);
  upgrade.send('x');
  EXPECT_EQ(upgrade.wait(), 0);
}

TEST(NamedObjects, ManualResetEventAcrossProcesses) {
  ScopedHome home;
  auto event = createNamedEvent("__AliveEchoReq_1");
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->isCreatedNew());
  EXPECT_FALSE(event->wait(20));

  Child waiter([](Child& self) {
    auto mine = createNamedEvent("__AliveEchoReq_1");
    if (!mine || mine->isCreatedNew()) return 1;
    self.send('w');
    if (!mine->wait(20000)) return 2;
    return mine->wait(1) && mine->wait(0) ? 0 : 3;  // still signalled: manual reset
  });
  ASSERT_EQ(waiter.receive(), 'w');
  EXPECT_TRUE(event->set());
  EXPECT_EQ(waiter.wait(), 0);
  EXPECT_TRUE(event->wait(1));
  EXPECT_TRUE(event->wait(0));
  EXPECT_TRUE(event->reset());
  EXPECT_FALSE(event->wait(20));

  // An untimed wait in another process wakes on set.
  Child untimed([](Child& self) {
    auto mine = createNamedEvent("__AliveEchoReq_1");
    if (!mine) return 1;
    self.send('w');
    return mine->wait(0) ? 0 : 2;
  });
  ASSERT_EQ(untimed.receive(), 'w');
  EXPECT_TRUE(event->set());
  EXPECT_EQ(untimed.wait(), 0);
}

TEST(NamedObjects, ProcessKilledInsideEventCallsLeavesItUsable) {
  ScopedHome home;
  auto event = createNamedEvent("busy");
  ASSERT_TRUE(event);
  for (int round = 0; round < 5; ++round) {
    Child busy([](Child& self) {
      auto mine = createNamedEvent("busy");
      if (!mine) return 1;
      self.send('b');
      for (;;) {
        mine->set();
        mine->wait(1);
        mine->reset();
        mine->wait(1);
      }
    });
    ASSERT_EQ(busy.receive(), 'b');
    ::usleep(static_cast<useconds_t>(1000 + round * 3000));
    busy.kill();

    EXPECT_TRUE(event->reset());
    EXPECT_FALSE(event->wait(10));
    Child waiter([](Child&) {
      auto mine = createNamedEvent("busy");
      return mine && mine->wait(20000) ? 0 : 1;
    });
    EXPECT_TRUE(event->set());
    EXPECT_EQ(waiter.wait(), 0);
    EXPECT_TRUE(event->wait(1));
  }
}

TEST(NamedObjects, BadNamesAreRefused) {
  ScopedHome home;
  for (const std::string& name : {std::string("a/b"), std::string(".."), std::string("x..y"),
                                  std::string("a\\b"), std::string(201, 'n'), std::string("nul\0x", 5)}) {
    EXPECT_FALSE(createNamedMutex(name)) << name;
    EXPECT_FALSE(createNamedEvent(name)) << name;
  }
  EXPECT_FALSE(createPlainMutex("../start", false));
  EXPECT_FALSE(createPlainMutex("", false));
  EXPECT_TRUE(createNamedMutex(std::string(188, 'n')));  // "mutex_" + 188 = 194 bytes, allowed
  EXPECT_FALSE(platform::named::isValidName("Local\\"));
  EXPECT_TRUE(platform::named::isValidName("Local\\mutex_ok"));
}

// In a child process: a tmpfs on /tmp of its own.
bool privateTmp() { return testing_support::privateMount("/tmp", "tmpfs", "mode=1777"); }

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(NamedObjects, FolderIsPrivateAndChecked) {
  ScopedHome home;
  const std::string folder = home.path("run/quorvane");
  ASSERT_TRUE(createNamedMutex("m"));
  EXPECT_EQ(platform::named::objectFolder(), folder);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder + "/mutex_m.mutex"), 0600u);

  // Loose permissions are tightened.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(createNamedEvent("e"));
  EXPECT_EQ(modeOf(folder), 0700u);

  // A link in the folder's place is not used.
  ASSERT_EQ(::mkdir(home.path("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::rename(folder.c_str(), home.path("moved").c_str()), 0);
  ASSERT_EQ(::symlink(home.path("elsewhere").c_str(), folder.c_str()), 0);
  EXPECT_FALSE(createNamedMutex("m"));
  EXPECT_EQ(platform::named::objectFolder(), "");

  // A link in an object's place is not followed either.
  ASSERT_EQ(::unlink(folder.c_str()), 0);
  ASSERT_EQ(::rename(home.path("moved").c_str(), folder.c_str()), 0);
  ASSERT_EQ(::symlink(home.path("elsewhere/target").c_str(), (folder + "/mutex_l.mutex").c_str()), 0);
  EXPECT_FALSE(createNamedMutex("l"));
  struct stat info {};
  EXPECT_NE(::lstat(home.path("elsewhere/target").c_str(), &info), 0);

  // Without an absolute runtime folder the objects go to a per-user folder under /tmp: looked at
  // in a child whose /tmp is a private tmpfs, so that the user's own folder there is never touched.
  enum : int { kFound = 0, kElsewhere = 1, kNotPrivate = 2, kNoPrivateTmp = 3 };
  Child child([](Child&) -> int {
    if (!privateTmp()) return kNoPrivateTmp;
    if (::setenv("XDG_RUNTIME_DIR", "relative", 1) != 0) return kElsewhere;
    const std::string fallback = "/tmp/quorvane-" + std::to_string(::geteuid());
    if (platform::named::objectFolder() != fallback) return kElsewhere;
    struct stat info {};
    return ::lstat(fallback.c_str(), &info) == 0 && (info.st_mode & 07777) == 0700u ? kFound : kNotPrivate;
  });
  const int found = child.wait();
  if (found == kNoPrivateTmp) GTEST_SKIP() << "mounting a tmpfs in a private mount namespace is not allowed here";
  EXPECT_EQ(found, kFound) << "1: another folder, 2: not private";
}

TEST(NamedObjects, StartedProgramsDoNotInheritObjects) {
  ScopedHome home;
  auto mutex = createNamedMutex("install");
  ASSERT_TRUE(mutex);
  ASSERT_EQ(mutex->lock(0), 0);
  auto event = createNamedEvent("e");
  ASSERT_TRUE(event);

  const pid_t program = ::fork();
  if (program == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(program, 0);
  // Give exec time to happen; until then the forked child shares the parent's handles.
  for (int i = 0; i < 2000; ++i) {
    char exe[64] = {};
    const std::string link = "/proc/" + std::to_string(program) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe - 1);
    if (n > 0 && std::string(exe).find("sleep") != std::string::npos) break;
    ::usleep(1000);
  }
  mutex.reset();
  event.reset();
  Child checker([](Child&) {
    auto again = createNamedMutex("install");
    auto e = createNamedEvent("e");
    if (!again || !e) return 1;
    if (!again->isCreatedNew() || !e->isCreatedNew()) return 2;
    return again->lock(100) == 0 ? 0 : 3;
  });
  EXPECT_EQ(checker.wait(), 0);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
}

}  // namespace
