/*
 * Exercises the toolkit's log hooks, critical section, thread-alive query and string scanner
 * against literal expected results. The log tests work on hooks that outlive a single call, so a
 * capture has to be in scope before the messages it should collect, and a hook a test installs is
 * taken out again at its end. The lock and thread tests start real threads and join them before
 * the final checks.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/task_thread.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xcritical_section.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xscan.h"
#include "xwindow/kernel/xthread_util.h"

namespace {

using testing_support::ToolkitLogCapture;

TEST(LogHook, MessagesReachTheSinkFormattedWithTheirLevel) {
  ToolkitLogCapture log;
  xLog(xLogError, "OnTimeOut(%u) id isn't match(%u).", 7u, 9u);
  xLog(xLogInfo, "plain");
  ASSERT_EQ(log.lines().size(), 2u);
  // Levels are compared as plain numbers, which pins the values behind xLogError (1) and xLogInfo
  // (3).
  EXPECT_EQ(log.lines()[0].level, 1);
  EXPECT_EQ(log.lines()[0].text, "OnTimeOut(7) id isn't match(9).");
  EXPECT_EQ(log.lines()[1].level, 3);
}

TEST(LogHook, WithoutASinkMessagesAreDropped) {
  { ToolkitLogCapture log; }
  xLog(xLogWarning, "nobody hears %s", "this");  // must not crash
  // Opened after the message, this capture must stay empty: a dropped line is not kept for a later
  // sink.
  ToolkitLogCapture log;
  EXPECT_TRUE(log.lines().empty());
}

int g_secondaryCalls = 0;
void countSecondary(int, const char*, va_list) { ++g_secondaryCalls; }

TEST(LogHook, TheSecondaryHookIsStoredButNeverCalled) {
  ToolkitLogCapture log;
  setSecondaryLogHook(countSecondary);
  xLog(xLogError, "one");
  EXPECT_EQ(secondaryLogHook(), &countSecondary);
  EXPECT_EQ(g_secondaryCalls, 0);
  EXPECT_EQ(log.count("one"), 1);
  setSecondaryLogHook(nullptr);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  xCriticalSection section;
  section.init();
  ASSERT_TRUE(section.lock());
  ASSERT_TRUE(section.lock());
  std::atomic<bool> otherGotIt{false};
  std::thread other([&] {
    std::lock_guard<xCriticalSection> guard(section);
    otherGotIt = true;
  });
  // Two locks need two unlocks; this one only takes the hold count from 2 to 1.
  section.unlock();
  // Still held once: the other thread waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(otherGotIt);
  section.unlock();
  // Joining first makes the last check certain and leaves no thread using the section when it is
  // destroyed.
  other.join();
  EXPECT_TRUE(otherGotIt);
  section.destroy();
}

// The system keeps an ended thread's task a moment after the join returns: waits (a hang guard)
// until the task is gone from the process's list.
bool waitUntilTaskGone(std::uint32_t id) {
  const std::string task = "/proc/self/task/" + std::to_string(id);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::access(task.c_str(), F_OK) == 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ThreadAlive, OwnThreadsWhileTheyRun) {
  EXPECT_TRUE(isThreadAlive(currentThreadId()));
  EXPECT_FALSE(isThreadAlive(0));
  std::atomic<std::uint32_t> id{0};
  std::thread worker([&] { id = currentThreadId(); });
  worker.join();
  // The join guarantees that id is stored, but the query could still find the ending task without
  // this wait.
  ASSERT_TRUE(waitUntilTaskGone(id));
  EXPECT_FALSE(isThreadAlive(id));
  // A process's id is not a thread of this one unless it is this process.
  EXPECT_FALSE(isThreadAlive(1));
}

TEST(Scan, ReadsNumbersByFormat) {
  int number = 0;
  unsigned color = 0;
  EXPECT_EQ(xScanString("42px", "%d", &number), 1);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(xScanString("#80ff0010", "#%x", &color), 1);
  EXPECT_EQ(color, 0x80ff0010u);
  int a = 0, b = 0;
  EXPECT_EQ(xScanString("3,4", "%d,%d", &a, &b), 2);
  EXPECT_EQ(b, 4);
  // Text that does not match gives 0 conversions, while empty or null input gives -1, like
  // sscanf's EOF on an empty string.
  EXPECT_EQ(xScanString("abc", "%d", &number), 0);
  EXPECT_EQ(xScanString("", "%d", &number), -1);
  EXPECT_EQ(xScanString(nullptr, "%d", &number), -1);
}

}  // namespace
