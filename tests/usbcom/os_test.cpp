// The OS layer: the locks, the bounded queue, the worker thread, host files, coloured lines and
// the checksums.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/forked_child.h"
#include "support/replace_shapes.h"
#include "support/scoped_home.h"
#include "usbcom/os.h"
#include "usbcom/trace_capture.h"

namespace {

using NS_USBCOM::OSFile;
using NS_USBCOM::OSFileReplacement;
using NS_USBCOM::OSMessageQ;
using NS_USBCOM::OSMutex;
using NS_USBCOM::OSSemaphore;
using NS_USBCOM::OSThread;

// ---- locks ----

// One step on a lock: 'w' Wait(arg), 'p' Post, 'r' Reset, 'l' Lock(arg), 'u' Unlock; and for a
// mutex 'c' Create(name), 'o' Open(name), 'x' Close. `who` picks one of two objects.
struct LockStep {
  int who;
  char op;
  bool expected;
  int arg = 0;
  const char* name = "usbcom_test";
};

struct SemaphoreCase {
  const char* name;
  bool create;
  std::vector<LockStep> steps;
};

void PrintTo(const SemaphoreCase& c, std::ostream* os) { *os << c.name; }

class Semaphore : public ::testing::TestWithParam<SemaphoreCase> {};

TEST_P(Semaphore, Steps) {
  const SemaphoreCase& c = GetParam();
  OSSemaphore semaphore(c.create);
  int i = 0;
  for (const LockStep& step : c.steps) {
    SCOPED_TRACE(::testing::Message() << "step " << i++ << " " << step.op);
    bool result = false;
    switch (step.op) {
      case 'w': result = semaphore.Wait(step.arg); break;
      case 'p': result = semaphore.Post(); break;
      case 'r': result = semaphore.Reset(); break;
      case 'l': result = semaphore.Lock(step.arg); break;
      case 'u': result = semaphore.Unlock(); break;
      default: FAIL() << "unknown step";
    }
    EXPECT_EQ(result, step.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Semaphore,
    ::testing::Values(
        SemaphoreCase{"starts_empty", true, {{0, 'w', false}, {0, 'l', false}}},
        SemaphoreCase{"post_is_taken_once", true, {{0, 'p', true}, {0, 'w', true}, {0, 'w', false}}},
        SemaphoreCase{"one_count_at_most", true, {{0, 'p', true}, {0, 'p', false}, {0, 'w', true}, {0, 'w', false}}},
        SemaphoreCase{"reset_takes_the_pending_count", true,
                      {{0, 'r', true}, {0, 'p', true}, {0, 'r', true}, {0, 'w', false}}},
        SemaphoreCase{"lock_and_unlock_are_wait_and_post", true, {{0, 'u', true}, {0, 'l', true}, {0, 'l', false}}},
        SemaphoreCase{"without_a_semaphore_all_fail", false,
                      {{0, 'p', false}, {0, 'w', false}, {0, 'r', false}, {0, 'u', false}, {0, 'l', false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SemaphoreWait, RunsOnTheProcessClockAndWakesOnPost) {
  testing_support::ScopedFakeClock clock;
  OSSemaphore semaphore(true);
  auto timed = std::async(std::launch::async, [&] { return semaphore.Wait(20); });
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(20);
  EXPECT_FALSE(timed.get());
  auto untimed = std::async(std::launch::async, [&] { return semaphore.Wait(-1); });
  ASSERT_TRUE(clock.waitForBlocked(1));
  EXPECT_TRUE(semaphore.Post());
  EXPECT_TRUE(untimed.get());
}

struct MutexCase {
  const char* name;
  std::vector<LockStep> steps;
  const char* trace;  // a line the steps must trace; "" none
};

void PrintTo(const MutexCase& c, std::ostream* os) { *os << c.name; }

class Mutex : public ::testing::TestWithParam<MutexCase> {
 protected:
  testing_support::ScopedHome home;  // the named objects live under it
  usbcom_testing::TraceCapture trace;
};

TEST_P(Mutex, Steps) {
  const MutexCase& c = GetParam();
  OSMutex objects[2];
  int i = 0;
  for (const LockStep& step : c.steps) {
    SCOPED_TRACE(::testing::Message() << "step " << i++ << ": object " << step.who << " " << step.op);
    OSMutex& m = objects[step.who];
    bool result = false;
    switch (step.op) {
      case 'c': result = m.Create(step.name); break;
      case 'o': result = m.Open(step.name); break;
      case 'x': result = m.Close(); break;
      case 'w': result = m.Wait(step.arg); break;
      case 'p': result = m.Post(); break;
      case 'r': result = m.Reset(); break;
      case 'l': result = m.Lock(step.arg); break;
      case 'u': result = m.Unlock(); break;
      default: FAIL() << "unknown step";
    }
    EXPECT_EQ(result, step.expected);
  }
  if (*c.trace) {
    EXPECT_EQ(trace.count(c.trace), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mutex,
    ::testing::Values(
        MutexCase{"takes_count_and_keep_others_out",
                  {{0, 'c', true}, {0, 'w', true}, {0, 'l', true}, {1, 'c', true}, {1, 'w', false},
                   {0, 'p', true}, {1, 'w', false}, {0, 'u', true}, {1, 'w', true}, {0, 'p', false}},
                  ""},
        MutexCase{"without_a_mutex_all_fail", {{0, 'w', false}, {0, 'p', false}, {0, 'l', false}, {0, 'x', true}},
                  ""},
        MutexCase{"second_create_refused", {{0, 'c', true}, {0, 'c', false}}, "handle exist"},
        MutexCase{"unusable_name_refused", {{0, 'c', false, 0, "a/b"}}, "can't create mutex , invalid handle value"},
        MutexCase{"open_needs_a_holder",
                  {{0, 'o', false}, {1, 'c', true}, {0, 'o', true}, {0, 'o', false}, {1, 'w', true}, {0, 'w', false}},
                  ""},
        MutexCase{"close_gives_up_every_take",
                  {{0, 'c', true}, {0, 'w', true}, {0, 'w', true}, {0, 'x', true}, {1, 'c', true}, {1, 'w', true}},
                  ""},
        MutexCase{"reset_is_not_for_a_mutex", {{0, 'c', true}, {0, 'r', false}}, "ResetEvent handle"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MutexWait, AnOwnerThatDiedIsRebuiltAndTakenInTheSameWait) {
  testing_support::ScopedHome home;
  usbcom_testing::TraceCapture trace;
  using Child = testing_support::ForkedChild;
  Child holder([](Child& self) {
    OSMutex mutex("usbcom_abandon");
    self.send(mutex.Wait(0) ? 'y' : 'n');
    self.receive();  // holds it until killed
    return 0;
  });
  ASSERT_EQ(holder.receive(), 'y');
  OSMutex mutex("usbcom_abandon");
  EXPECT_FALSE(mutex.Wait(0));
  holder.kill();
  ASSERT_TRUE(mutex.Wait(10000));
  EXPECT_EQ(trace.count("rebuild mutex to ensure normal use"), 1);
  EXPECT_EQ(trace.count("mutex lock return[0] after rebuild"), 1);
  // The rebuilt mutex is the same name, held by this object alone.
  OSMutex other("usbcom_abandon");
  EXPECT_FALSE(other.Wait(0));
  EXPECT_TRUE(mutex.Post());
  EXPECT_TRUE(other.Wait(0));
  EXPECT_EQ(trace.count("rebuild mutex"), 1);  // a mutex given up properly is not rebuilt
}

TEST(OSMessageQ, HoldsItsCapacityAndCutsLongMessages) {
  OSMessageQ queue(10, 0x8000);
  const std::vector<std::uint8_t> big(40000, 0x5A);
  EXPECT_EQ(queue.Send(big.data(), 40000, 0), 0x8000 + 15);  // 32783: size + 15
  for (int i = 1; i < 10; ++i) EXPECT_EQ(queue.Send("abc", 3, 0), 3);
  EXPECT_EQ(queue.Remaining(), 0);
  EXPECT_EQ(queue.Send("abc", 3, 0), 0);  // full: the 11th is refused without waiting
  std::vector<std::uint8_t> out(50000);
  EXPECT_EQ(queue.Recv(out.data(), static_cast<int>(out.size()), 0), 32783);
  EXPECT_EQ(queue.Pending(), 9);
}

TEST(OSMessageQ, ShortBufferTakesThePrefixAndLosesTheRest) {
  OSMessageQ queue(4, 200);
  std::vector<std::uint8_t> message(100);
  for (int i = 0; i < 100; ++i) message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  queue.Send(message.data(), 100, 0);
  queue.Send("z", 1, 0);
  std::uint8_t out[16];
  EXPECT_EQ(queue.Recv(out, 16, 0), 16);
  EXPECT_EQ(std::memcmp(out, message.data(), 16), 0);
  EXPECT_EQ(queue.Recv(out, 16, 0), 1);  // the next message, not the other 84 bytes
  EXPECT_EQ(out[0], 'z');
}

// A take without a wait tells an empty queue (-1) from a message of no bytes (0, taken).
TEST(OSMessageQ, TryRecvTellsAnEmptyQueueFromAnEmptyMessage) {
  OSMessageQ queue(4, 200);
  std::uint8_t out[2];
  EXPECT_EQ(queue.TryRecv(out, 2), -1);
  EXPECT_EQ(queue.Send("", 0, 0), 0);
  queue.Send("xyz", 3, 0);
  EXPECT_EQ(queue.TryRecv(out, 2), 0);
  EXPECT_EQ(queue.TryRecv(out, 2), 2);  // cut as Recv cuts it
  EXPECT_EQ(out[1], 'y');
  EXPECT_EQ(queue.TryRecv(out, 2), -1);
  EXPECT_EQ(queue.Pending(), 0);
}

TEST(OSMessageQ, TimedReceiveRunsOnTheProcessClock) {
  testing_support::ScopedFakeClock clock;
  OSMessageQ queue(2, 16);
  std::uint8_t out[16];
  EXPECT_EQ(queue.Recv(out, 16, 0), 0);  // no wait at all
  std::atomic<int> result{-1};
  std::thread receiver([&] { result = queue.Recv(out, 16, 20); });
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(19);
  EXPECT_EQ(result.load(), -1);
  clock.advance(1);
  receiver.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(OSMessageQ, WaitingReceiverGetsALaterMessage) {
  OSMessageQ queue(2, 16);
  std::uint8_t out[16];
  std::thread sender([&] { queue.Send("hello", 5, 0); });
  EXPECT_EQ(queue.Recv(out, 16, -1), 5);
  sender.join();
}

class CountingThread : public NS_USBCOM::OSThread {
 public:
  CountingThread() : OSThread("count") {}
  ~CountingThread() override { CloseThread(); }
  std::atomic<int> rounds{0};
  std::atomic<int> starts{0}, stops{0};

 protected:
  bool Main() override {
    ++rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  void OnStart() override { ++starts; }
  void OnStop() override { ++stops; }
};

TEST(OSThread, RunsUntilClosedAndIsJoined) {
  CountingThread thread;
  ASSERT_TRUE(thread.Start());
  while (thread.rounds.load() < 3) std::this_thread::yield();
  EXPECT_TRUE(thread.CloseThread());
  EXPECT_FALSE(thread.HasThread());
  const int after = thread.rounds.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(thread.rounds.load(), after);
  EXPECT_EQ(thread.starts.load(), 1);
  EXPECT_EQ(thread.stops.load(), 1);
}

TEST(OSThread, BodyReturningFalseEndsTheThread) {
  NS_USBCOM::OSThread thread("once");
  std::atomic<int> calls{0};
  ASSERT_TRUE(thread.Start([&] {
    ++calls;
    return false;
  }));
  while (thread.IsRunning()) std::this_thread::yield();
  thread.CloseThread();
  EXPECT_EQ(calls.load(), 1);
}

TEST(OSMessageQ, ClearSignalsKeepsTheMessagesAndTheFlagIsKept) {
  testing_support::ScopedFakeClock clock;
  OSMessageQ queue(2, 16, 7);
  EXPECT_EQ(queue.Flag(), 7);
  queue.Send("a", 1, 0);
  std::uint8_t out[16];
  EXPECT_EQ(queue.Recv(out, 16, 0), 1);
  queue.Send("b", 1, 0);
  queue.ClearSignals();
  EXPECT_EQ(queue.Pending(), 1);
  EXPECT_EQ(queue.Recv(out, 16, 0), 1);
  EXPECT_EQ(out[0], 'b');
  // No wake-up is left over from the traffic before: an empty queue is waited on in full.
  auto waiting = std::async(std::launch::async, [&] { return queue.Recv(out, 16, 50); });
  ASSERT_TRUE(clock.waitForBlocked(1));
  queue.Send("c", 1, 0);
  EXPECT_EQ(waiting.get(), 1);
  EXPECT_EQ(out[0], 'c');
}

// A body that keeps running, whatever the running flag says, until the test lets it go. A close
// begun before the thread reached its body would find nothing to wait for, so the tests wait for
// `entered` first.
struct StubbornBody {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released{release.get_future().share()};
  bool operator()() {
    entered.set_value();
    released.wait();
    return false;
  }
  bool waitEntered() { return entered.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
};

// Lets a stubborn body go and moves the clock past every wait when a test leaves early, so that a
// failed assertion ends the test instead of leaving the thread's join or a close waiting forever.
// Made after the futures of those waits, so it goes before them.
struct LetGoOnExit {
  StubbornBody& body;
  testing_support::ScopedFakeClock& clock;
  bool done = false;
  void now() {
    if (done) return;
    done = true;
    body.release.set_value();
  }
  ~LetGoOnExit() {
    clock.advance(1000);
    now();
  }
};

// The results of the soft closes traced, each line checked to end in a thread id.
std::vector<std::string> softCloses(const usbcom_testing::TraceCapture& trace) {
  const std::string head = "[OSThread::CloseThread()]:Softly CloseThread, result:";
  std::vector<std::string> results;
  for (const std::string& text : trace.lines()) {
    if (text.find("Softly CloseThread") == std::string::npos) continue;
    const std::size_t comma = text.find(", handle:");
    const std::string id = comma == std::string::npos ? "" : text.substr(comma + 9);
    const bool wellFormed = text.rfind(head, 0) == 0 && !id.empty() && id[0] != '0' &&
                            id.find_first_not_of("0123456789") == std::string::npos;
    results.push_back(wellFormed ? text.substr(head.size(), comma - head.size()) : "malformed: " + text);
  }
  return results;
}

TEST(OSThread, SoftCloseWaitsASecondAndLeavesAThreadThatDidNotEnd) {
  testing_support::ScopedFakeClock clock;
  usbcom_testing::TraceCapture trace;
  StubbornBody body;
  {
    OSThread thread("stubborn");
    ASSERT_TRUE(thread.Start([&body] { return body(); }));
    std::future<bool> closing;
    LetGoOnExit letGo{body, clock};
    ASSERT_TRUE(body.waitEntered());
    closing = std::async(std::launch::async, [&] { return thread.CloseThread(true); });
    ASSERT_TRUE(clock.waitForBlocked(1));
    clock.advance(999);
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(1);
    EXPECT_FALSE(closing.get());
    EXPECT_TRUE(thread.HasThread());  // not terminated, not forgotten
    // The timed wait's own result, and the thread's id.
    EXPECT_EQ(softCloses(trace), std::vector<std::string>{std::to_string(ETIMEDOUT)});
    letGo.now();
    // The destructor joins it.
  }
  // A thread that ends in time is joined by the soft close.
  OSThread quick("quick");
  ASSERT_TRUE(quick.Start([] { return true; }));
  EXPECT_TRUE(quick.CloseThread(true));
  EXPECT_FALSE(quick.HasThread());
  EXPECT_EQ(softCloses(trace), (std::vector<std::string>{std::to_string(ETIMEDOUT), "0"}));
}

TEST(OSThread, WaitExitGivesHalfASecond) {
  testing_support::ScopedFakeClock clock;
  StubbornBody body;
  OSThread thread("waited");
  EXPECT_FALSE(thread.WaitExit());  // no thread
  ASSERT_TRUE(thread.Start([&body] { return body(); }));
  std::future<bool> waiting;
  LetGoOnExit letGo{body, clock};
  ASSERT_TRUE(body.waitEntered());
  waiting = std::async(std::launch::async, [&] { return thread.WaitExit(); });
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(500);
  EXPECT_FALSE(waiting.get());
  letGo.now();
  EXPECT_TRUE(thread.CloseThread());
  ASSERT_TRUE(thread.Start([] { return false; }));
  clock.setAutoAdvance(true);
  EXPECT_TRUE(thread.WaitExit());  // ended: true however the clock runs
  EXPECT_TRUE(thread.HasThread());  // still to be joined
}

// Notes the stack size its thread got.
class StackProbe : public OSThread {
 public:
  StackProbe() : OSThread("stack") {}
  ~StackProbe() override { CloseThread(); }
  std::atomic<std::size_t> size{0};

 protected:
  bool Main() override {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      std::size_t bytes = 0;
      pthread_attr_getstacksize(&attributes, &bytes);
      size = bytes;
      pthread_attr_destroy(&attributes);
    }
    return false;
  }
};

TEST(OSThread, StartsWithTheStackSizeAsked) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // One below and one above the default of 8 MiB, so that neither passes with the default; the
  // second is not a whole number of pages: it is rounded up to one.
  for (const std::size_t asked : {std::size_t{512 * 1024}, std::size_t{12 * 1024 * 1024 + 1}}) {
    SCOPED_TRACE(asked);
    StackProbe thread;
    ASSERT_TRUE(thread.Start(asked));
    ASSERT_TRUE(testing_support::eventually([&] { return !thread.IsRunning(); }));  // Main ran once
    EXPECT_TRUE(thread.CloseThread());
    const std::size_t expected = (asked + page - 1) / page * page;
    EXPECT_GE(thread.size.load(), expected - 4 * page);
    // The C library may hand out a stack of an ended thread up to four times the size asked.
    EXPECT_LE(thread.size.load(), 4 * expected);
  }
}

// A stack the system cannot give is refused, never swapped for the default one; the object can
// start again afterwards.
TEST(OSThread, RefusesAStackItCannotHave) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t most = SIZE_MAX;
  // The first three round up past the end of size_t; the last two are whole pages.
  for (const std::size_t asked : {most, most - 1, most - page + 2, most - page + 1, std::size_t{1} << 62}) {
    SCOPED_TRACE(asked);
    StackProbe thread;
    EXPECT_FALSE(thread.Start(asked));
    EXPECT_FALSE(thread.HasThread());
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_TRUE(thread.Start(std::size_t{0}));
    EXPECT_TRUE(thread.CloseThread());
  }
}

struct PriorityCase {
  const char* name;
  int percent;
  int stored;  // percent clamped x 17 / 100
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }

class Priority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(Priority, SetThenGet) {
  const PriorityCase& c = GetParam();
  StubbornBody body;
  OSThread thread("priority");
  EXPECT_FALSE(thread.SetPriority(c.percent));  // no thread yet
  EXPECT_EQ(thread.GetPriority(), 0);
  ASSERT_TRUE(thread.Start([&body] { return body(); }));
  EXPECT_TRUE(thread.SetPriority(c.percent));
  EXPECT_EQ(thread.GetPriority(), c.stored * 50);
  body.release.set_value();
}

INSTANTIATE_TEST_SUITE_P(Cases, Priority,
                         ::testing::Values(PriorityCase{"above_100_clamped", 150, 17},
                                           PriorityCase{"below_0_clamped", -5, 0}, PriorityCase{"half", 50, 8},
                                           PriorityCase{"just_under_one_step", 5, 0}, PriorityCase{"all", 100, 17}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- host files ----

struct FileCase {
  const char* name;
  std::function<bool(OSFile&)> steps;  // on a file holding "one\ntwo\nthree" open "r+b"
  std::string after;                    // the file's contents afterwards
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class File : public ::testing::TestWithParam<FileCase> {
 protected:
  std::string contents() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  testing_support::ScopedHome home;
  std::string path = home.path("file.txt");
};

TEST_P(File, Steps) {
  const FileCase& c = GetParam();
  std::ofstream(path, std::ios::binary) << "one\ntwo\nthree";
  OSFile file;
  ASSERT_TRUE(file.Open(path, "r+b"));
  EXPECT_TRUE(c.steps(file));
  file.Close();
  EXPECT_EQ(contents(), c.after);
}

const char* const kFileText = "one\ntwo\nthree";

INSTANTIATE_TEST_SUITE_P(
    Cases, File,
    ::testing::Values(
        FileCase{"seek_from_start", [](OSFile& f) { return f.Seek(OSFile::kFromStart, 4) && f.Tell() == 4; }, kFileText},
        FileCase{"seek_to_end_ignores_the_offset",
                 [](OSFile& f) { return f.Seek(OSFile::kToEnd, 100) && f.Tell() == 13; }, kFileText},
        FileCase{"other_origins_move_from_here",
                 [](OSFile& f) { return f.Seek(OSFile::kFromStart, 4) && f.Seek(0, 2) && f.Tell() == 6; }, kFileText},
        FileCase{"skip_moves_back_and_forth",
                 [](OSFile& f) { return f.Skip(8) && f.Skip(-3) && f.Tell() == 5; }, kFileText},
        FileCase{"get_line_keeps_the_lf_and_stops_at_n",
                 [](OSFile& f) {
                   char line[8];
                   if (!f.GetLine(line, sizeof line) || std::string(line) != "one\n") return false;
                   if (!f.GetLine(line, 3) || std::string(line) != "tw") return false;
                   if (f.GetLine(line, 1)) return false;  // no room for a byte: nothing read
                   std::string rest;
                   return f.GetLine(rest) && rest == "o\n" && f.GetLine(rest) && rest == "three" && !f.GetLine(rest);
                 },
                 kFileText},
        FileCase{"printf_and_put_text_write_at_the_position",
                 [](OSFile& f) {
                   return f.Seek(OSFile::kToEnd, 0) && f.Printf("|%d-%s", 7, "x") == 4 &&
                          f.PutText(std::string("a\0b", 3)) && f.Tell() == 20;
                 },
                 std::string("one\ntwo\nthree|7-xa\0b", 20)},
        FileCase{"closed_file_does_nothing",
                 [](OSFile& f) {
                   f.Close();
                   char line[8];
                   std::string text;
                   return !f.Seek(OSFile::kFromStart, 1) && f.Tell() == -1 && !f.Skip(1) && !f.GetLine(line, 8) &&
                          !f.GetLine(text) && f.Printf("%d", 1) == 0 && !f.PutText("x");
                 },
                 kFileText}),
    [](const auto& info) { return std::string(info.param.name); });

// A file made from a path opens it as Open would.
TEST(FileFromAPath, OpensAsOpenDoes) {
  testing_support::ScopedHome home;
  std::ofstream(home.path("there.txt")) << "text";
  std::u16string root;
  for (char ch : home.root()) root.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
  const struct {
    const char* name;
    std::function<std::unique_ptr<OSFile>()> make;
    bool open;
    const char* firstBytes;  // what a read of 4 bytes gives when open for reading; "" when not read
  } cases[] = {
      {"existing", [&] { return std::make_unique<OSFile>(home.path("there.txt"), "rb"); }, true, "text"},
      {"backslashes", [&] { return std::make_unique<OSFile>(home.root() + "\\there.txt", "rb"); }, true, "text"},
      {"missing", [&] { return std::make_unique<OSFile>(home.path("missing.txt"), "rb"); }, false, ""},
      {"created", [&] { return std::make_unique<OSFile>(home.path("new.txt"), "wb"); }, true, ""},
      {"tooLong", [&] { return std::make_unique<OSFile>(std::string(512, 'a'), "rb"); }, false, ""},
      {"wide", [&] { return std::make_unique<OSFile>(root + u"\\there.txt", u"rb"); }, true, "text"},
      {"wideMissing", [&] { return std::make_unique<OSFile>(root + u"/missing.txt", u"rb"); }, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<OSFile> file = c.make();
    EXPECT_EQ(file->IsOpen(), c.open);
    char text[8] = {};
    if (*c.firstBytes != '\0') {
      EXPECT_EQ(file->Read(text, 4), 4u);
    }
    EXPECT_STREQ(text, c.firstBytes);
  }
  EXPECT_TRUE(std::filesystem::exists(home.path("new.txt")));
}

TEST(FileLines, ALongLineComesInPiecesOf4095Bytes) {
  testing_support::ScopedHome home;
  const std::string path = home.path("long.txt");
  std::ofstream(path, std::ios::binary) << std::string(5000, 'x') << "\nend";
  OSFile file;
  ASSERT_TRUE(file.Open(path, "rb"));
  std::string line;
  ASSERT_TRUE(file.GetLine(line));
  EXPECT_EQ(line.size(), 4095u);
  ASSERT_TRUE(file.GetLine(line));
  EXPECT_EQ(line, std::string(905, 'x') + "\n");
}

TEST(FileWidePath, OpensWithBackslashesAndRefusesTooLongPaths) {
  testing_support::ScopedHome home;
  ASSERT_EQ(::mkdir(home.path("d\xC3\xA9").c_str(), 0700), 0);  // "dé"
  std::ofstream(home.path("d\xC3\xA9/f\xC3\xBCr.txt")) << "wide";
  std::u16string root;
  for (char ch : home.root()) root.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
  OSFile file;
  ASSERT_TRUE(file.Open(root + u"\\d\u00E9\\f\u00FCr.txt", u"rb"));
  char text[8] = {};
  EXPECT_EQ(file.Read(text, 4), 4u);
  EXPECT_STREQ(text, "wide");
  // 511 units is the most a wide path may have, however few bytes its UTF-8 form has.
  EXPECT_FALSE(file.Open(std::u16string(512, u'a'), u"rb"));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Open(root + u"/missing", u"rb"));
}

// ---- coloured lines ----

// Standard output pointed at a terminal (a pseudo-terminal the test reads) or a pipe while a call
// runs; what the call wrote.
std::string printedTo(bool terminal, const std::function<void()>& call) {
  int reader = -1, writer = -1;
  if (terminal) {
    reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (reader < 0 || ::grantpt(reader) != 0 || ::unlockpt(reader) != 0) return "no terminal";
    writer = ::open(::ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
    reader = ends[0];
    writer = ends[1];
  }
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(writer, 1);
  call();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(writer);
  std::string out;
  char buffer[256];
  pollfd p{reader, POLLIN, 0};
  while (::poll(&p, 1, 200) == 1) {
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(reader);
  return out;
}

// Two replacements of one host file at once, as two pulls into it: each streams into a copy of its
// own, and the file ends as the one committed first, whole; the other's commit then fails.
TEST(FileReplacement, TwoAtOnceEachHaveTheirOwnCopy) {
  testing_support::ScopedHome home;
  const std::string folder = home.path("pulls");
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/pulled.bin";
  const std::string first = "the first copy, the longer one", second = "the second";
  OSFileReplacement one, two;
  ASSERT_TRUE(one.Open(path));
  ASSERT_TRUE(two.Open(path));
  EXPECT_EQ(one.Write(first.data(), first.size()), first.size());
  EXPECT_EQ(two.Write(second.data(), second.size()), second.size());
  EXPECT_TRUE(one.Commit());
  EXPECT_FALSE(two.Commit());  // the path names another file than at its Open: the first one's
  EXPECT_EQ(two.Error(), path + " changed since it was opened: Resource temporarily unavailable");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), first);
  EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"pulled.bin"});
}

TEST(ColouredLines, BrightOnATerminalPlainElsewhere) {
  struct Case {
    bool terminal;
    bool error;
    std::string expected;
  };
  const Case cases[] = {
      // Then the terminal is back to its own colours: nothing is left grey after the program.
      {true, false, "\033[1;32mready 7\033[0m"},
      {true, true, "\033[1;31mready 7\033[0m"},
      {false, false, "ready 7"},
      {false, true, "ready 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.terminal ? "terminal " : "pipe ") << (c.error ? "error" : "notice"));
    const std::string out = printedTo(c.terminal, [&c] {
      if (c.error) {
        NS_USBCOM::osPrintError("ready %d", 7);
      } else {
        NS_USBCOM::osPrintNotice("ready %d", 7);
      }
    });
    EXPECT_EQ(out, c.expected);
  }
}

TEST(OsChecksums, KnownValuesAndChaining) {
  const char* text = "123456789";
  EXPECT_EQ(NS_USBCOM::osCrc32(text, 9, 0), 0xCBF43926u);
  EXPECT_EQ(NS_USBCOM::osCrc32(text + 4, 5, NS_USBCOM::osCrc32(text, 4, 0)), 0xCBF43926u);
  EXPECT_EQ(NS_USBCOM::osCrc32(text, 0, 0), 0u);
  // CRC-16/CCITT-FALSE of "123456789" (start 0xFFFF) is 0x29B1; the result is its inverse.
  EXPECT_EQ(NS_USBCOM::osCrc16(text, 9, 0xFFFF), static_cast<std::uint16_t>(~0x29B1));
}

TEST(OsRandom, SeedRepeatsTheSequenceWithinRange) {
  NS_USBCOM::osSrand(77);
  std::vector<int> first;
  for (int i = 0; i < 20; ++i) first.push_back(NS_USBCOM::osRand());
  NS_USBCOM::osSrand(77);
  for (int i = 0; i < 20; ++i) {
    const int value = NS_USBCOM::osRand();
    EXPECT_EQ(value, first[static_cast<std::size_t>(i)]);
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 32767);
  }
}

}  // namespace
