// Sockets over the device link, against a fake link that records every call and delivers blocks
// through the callback and context the socket handed to it, as the link library's thread would.
#include "net/socket_zrb20.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"

namespace {

using namespace std::chrono_literals;
using testing_support::LogCapture;
using testing_support::ScopedFakeClock;
using testing_support::ScopedHome;

using Callback = void (*)(void*, const std::uint8_t*, int);

// Turns a hang into a failure; never a speed bound.
constexpr auto kWatchdog = 30s;
constexpr int kGenerousMs = 10000;
constexpr int kPort = 9090;
constexpr std::uint32_t kFirstHandle = 7;

struct Created {
  int port;
  int role;
  int priority;
  void* context;
  Callback callback;
  bool local;
};

struct Sent {
  std::uint32_t handle;
  std::string bytes;
  int port;
};

struct Destroyed {
  std::uint32_t handle;
  int port;
  bool operator==(const Destroyed&) const = default;
};

// The link, faked: one at a time, reached from the plain function pointers through `current`.
// Sockets call it from the test's thread; blocks are delivered from whichever thread the test picks.
class FakeLink {
 public:
  FakeLink() { current = this; }
  ~FakeLink() { current = nullptr; }
  FakeLink(const FakeLink&) = delete;
  FakeLink& operator=(const FakeLink&) = delete;

  LinkSocketCalls calls() const { return {&create, &send, &destroy, nullptr}; }

  // Delivers one block to the socket of the `which`-th create.
  void deliver(const std::string& bytes, std::size_t which = 0) {
    const Created& c = created.at(which);
    c.callback(c.context, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  // Tells that socket its link socket closed.
  void endStream(std::size_t which = 0) {
    const Created& c = created.at(which);
    c.callback(c.context, nullptr, 0);
  }

  bool refuseCreate = false;
  std::function<void()> duringCreate;  // runs inside create, as another thread might meanwhile
  int sendResult = 0;
  std::uint32_t nextHandle = kFirstHandle;
  std::vector<Created> created;
  std::vector<Sent> sent;
  std::vector<Destroyed> destroyed;

 private:
  static std::uint32_t create(int port, int role, int priority, void* context, Callback callback, bool local) {
    current->created.push_back({port, role, priority, context, callback, local});
    if (current->duringCreate) current->duringCreate();
    return current->refuseCreate ? 0 : current->nextHandle++;
  }
  static int send(std::uint32_t handle, const void* data, int length, int port) {
    current->sent.push_back({handle, std::string(static_cast<const char*>(data), length), port});
    return current->sendResult;
  }
  static void destroy(std::uint32_t handle, int port) { current->destroyed.push_back({handle, port}); }

  static inline FakeLink* current = nullptr;
};

std::unique_ptr<SocketZRB20Impl> openSocket(FakeLink& link, int port = kPort) {
  auto socket = std::make_unique<SocketZRB20Impl>(0, link.calls());
  socket->setAddress("10.0.0.2", port);
  EXPECT_TRUE(socket->open());
  return socket;
}

// Runs `read` on its own thread.
std::future<int> readAsync(SocketZRB20Impl& socket, unsigned size, int ms) {
  return std::async(std::launch::async, [&socket, size, ms] {
    std::vector<char> buffer(size);
    return socket.read(buffer.data(), size, ms);
  });
}

// Waits for a reader under the watchdog; on a hang, interrupts again so the thread can be joined.
int finish(std::future<int>& reader, SocketZRB20Impl& socket) {
  if (reader.wait_for(kWatchdog) != std::future_status::ready) {
    ADD_FAILURE() << "reader still waiting";
    socket.interrupt();
  }
  return reader.get();
}

// std::nullopt is the link's end of stream.
using LinkBlock = std::optional<std::string>;

struct TakeCase {
  const char* name;
  std::vector<LinkBlock> blocks;
  bool readFully;
  std::vector<unsigned> sizes;
  std::vector<std::string> expected;  // per read; its length is the result
};

TEST(SocketZRB20, ReadsTakeQueuedBlocksInOrder) {
  const std::vector<TakeCase> cases = {
      {"three blocks of 4, reads of 6: the second block keeps 2 bytes",
       {"abcd", "efgh", "ijkl"}, false, {6, 6}, {"abcdef", "ghijkl"}},
      {"smaller reads split one block", {"abcdef"}, false, {2, 3, 1}, {"ab", "cde", "f"}},
      {"data then end of stream: 0 from then on", {"abcd", std::nullopt}, false, {10, 10, 10}, {"abcd", "", ""}},
      {"readFully gathers blocks", {"abcd", "efghij"}, true, {10}, {"abcdefghij"}},
      {"readFully leaves the rest queued", {"abcd", "efgh", "ijkl"}, true, {6, 6}, {"abcdef", "ghijkl"}},
      // Callers treat a 0 as end of stream, so the partial bytes are not reported.
      {"readFully meeting end of stream returns 0", {"ab", std::nullopt}, true, {4, 4}, {"", ""}},
  };
  ScopedHome home;
  LogCapture log(home.path("log"));
  for (const TakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLink link;
    auto socket = openSocket(link);
    socket->setReadFully(c.readFully);
    for (const LinkBlock& block : c.blocks) {
      if (block) {
        link.deliver(*block);
      } else {
        link.endStream();
      }
    }
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // Guard bytes after the room given to read catch a write past it.
      std::vector<char> buffer(c.sizes[i] + 4, '#');
      const int got = socket->read(buffer.data(), c.sizes[i], kGenerousMs);
      ASSERT_EQ(got, static_cast<int>(c.expected[i].size())) << "read " << i;
      EXPECT_EQ(std::string(buffer.data(), got), c.expected[i]) << "read " << i;
      EXPECT_EQ(std::string(buffer.end() - 4, buffer.end()), "####") << "read " << i;
    }
    socket->close();
  }
  log.stop();
  // Every answer came from queued blocks: nothing waited for the time-out.
  EXPECT_FALSE(log.contains("zrb20 wait data"));
  EXPECT_TRUE(log.contains("zrb20 socket close! port=9090 len = 0"));
}

// The "zrb20 wait data" line logged for `port` ("" when none yet).
std::string waitDataLine(const LogCapture& log, int port) {
  const std::string tail = "ms, port:" + std::to_string(port);
  if (!log.waitForLine(tail)) return "";
  for (const std::string& line : log.lines()) {
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return line;
  }
  return "";
}

TEST(SocketZRB20, TimedOutReadReturnsZeroAndLogs) {
  ScopedHome home;
  LogCapture log(home.path("log"));
  {
    // Given no time-out, read uses the receive time-out; on the fake clock its length is exact.
    ScopedFakeClock clock;
    FakeLink link;
    auto socket = openSocket(link, 9091);
    socket->setRecvTimeout(50);
    auto reader = readAsync(*socket, 8, 0);
    ASSERT_TRUE(clock.waitForBlocked(1));
    clock.advance(49);
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout) << "returned before its time-out";
    clock.advance(1);
    EXPECT_EQ(finish(reader, *socket), 0);
    EXPECT_TRUE(socket->isOpen());
    EXPECT_NE(waitDataLine(log, 9091).find("I/ZRBNET"), std::string::npos);
    EXPECT_NE(waitDataLine(log, 9091).find(": zrb20 wait data timeout! 50ms, port:9091"), std::string::npos);
  }
  {
    // readFully: 4 of 8 bytes came, then nothing (a short real time-out); the 4 are not reported.
    FakeLink link;
    auto socket = openSocket(link, 9092);
    socket->setReadFully(true);
    link.deliver("abcd");
    char buffer[8];
    EXPECT_EQ(socket->read(buffer, sizeof buffer, 50), 0);
    EXPECT_TRUE(socket->isOpen());
    EXPECT_NE(waitDataLine(log, 9092).find("zrb20 wait data timeout! "), std::string::npos);
  }
}

TEST(SocketZRB20, InterruptEndsAnUnlimitedRead) {
  ScopedHome home;
  LogCapture log(home.path("log"));
  FakeLink link;
  auto socket = openSocket(link);
  {
    ScopedFakeClock clock;  // only to know when the reader waits
    auto reader = readAsync(*socket, 8, 0);
    ASSERT_TRUE(clock.waitForBlocked(1));
    socket->interrupt();
    EXPECT_EQ(finish(reader, *socket), 0);
  }
  EXPECT_FALSE(socket->isOpen());
  link.deliver("late");
  char buffer[8];
  EXPECT_EQ(socket->read(buffer, sizeof buffer, 0), 0);  // stays unusable
  EXPECT_TRUE(log.waitForLine("zrb20 wait data interrupt! "));
}

// A clock whose waits hold the caller's lock for a while between checking `ready` and waiting,
// and say when that moment has come: an interrupt that lands there must still wake the wait.
class SlowToWaitClock : public foundation::Clock {
 public:
  SlowToWaitClock() { foundation::setClock(this); }
  ~SlowToWaitClock() override { foundation::setClock(nullptr); }
  std::int64_t nowMs() override { return 0; }
  void sleepMs(int) override {}
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t,
                 const std::function<bool()>& ready) override {
    while (!ready()) {
      if (!announced_.exchange(true)) checked_.set_value();
      std::this_thread::sleep_for(50ms);
      cv.wait(lock);
    }
    return true;
  }
  std::future<void> checked() { return checked_.get_future(); }

 private:
  std::atomic<bool> announced_{false};
  std::promise<void> checked_;
};

TEST(SocketZRB20, InterruptBetweenCheckAndWaitIsNotLost) {
  FakeLink link;
  auto socket = openSocket(link);
  SlowToWaitClock clock;
  auto checked = clock.checked();
  auto reader = readAsync(*socket, 8, 0);
  ASSERT_EQ(checked.wait_for(kWatchdog), std::future_status::ready);
  socket->interrupt();
  EXPECT_EQ(finish(reader, *socket), 0);
}

TEST(SocketZRB20, BlocksFromTheLinkThreadWakeTheReader) {
  FakeLink link;
  auto socket = openSocket(link);
  EXPECT_FALSE(socket->waitReadable(20));
  auto reader = readAsync(*socket, 8, 0);
  std::thread linkThread([&] { link.deliver("abc"); });
  EXPECT_EQ(finish(reader, *socket), 3);
  linkThread.join();

  reader = readAsync(*socket, 8, 0);
  linkThread = std::thread([&] { link.endStream(); });
  EXPECT_EQ(finish(reader, *socket), 0);
  linkThread.join();
  EXPECT_TRUE(socket->waitReadable(kGenerousMs));  // the end of stream stays queued
}

TEST(SocketZRB20, OpenHandsItsSettingsToTheLink) {
  struct Case {
    int role;
    const char* address;
    int priority;
    bool local;
  };
  const std::vector<Case> cases = {
      {0, "127.0.0.1", 0, true},   {1, "127.0.0.1", 5, true}, {0, "localhost", 0, false},
      {0, "127.0.0.10", 0, false}, {1, "", 0, false},         {0, " 127.0.0.1", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    FakeLink link;
    SocketZRB20Impl socket(c.role, link.calls());
    socket.setAddress(c.address, 4242);
    socket.setPriority(c.priority);
    EXPECT_EQ(socket.type(), c.role);
    ASSERT_TRUE(socket.open());
    ASSERT_EQ(link.created.size(), 1u);
    EXPECT_EQ(link.created[0].port, 4242);
    EXPECT_EQ(link.created[0].role, c.role);
    EXPECT_EQ(link.created[0].priority, c.priority);
    EXPECT_EQ(link.created[0].local, c.local);
    socket.close();
  }
}

TEST(SocketZRB20, OpensOneLinkSocketAndClosesIt) {
  FakeLink link;
  auto socket = openSocket(link);
  EXPECT_TRUE(socket->isOpen());
  EXPECT_FALSE(socket->open());
  EXPECT_EQ(link.created.size(), 1u);
  socket->close();
  EXPECT_FALSE(socket->isOpen());
  EXPECT_EQ(link.destroyed, (std::vector<Destroyed>{{kFirstHandle, kPort}}));
  socket->close();
  EXPECT_EQ(link.destroyed.size(), 1u);

  link.refuseCreate = true;
  SocketZRB20Impl refused(0, link.calls());
  EXPECT_FALSE(refused.open());
  EXPECT_FALSE(refused.isOpen());
}

TEST(SocketZRB20, WriteHandsTheWholeBlockToTheLink) {
  ScopedHome home;
  LogCapture log(home.path("log"));
  FakeLink link;
  SocketZRB20Impl socket(0, link.calls());
  socket.setAddress("10.0.0.2", kPort);
  EXPECT_EQ(socket.write("hello", 5), 0u);
  EXPECT_TRUE(link.sent.empty());
  EXPECT_TRUE(log.waitForLine("zrb20SocketWarp::write error"));

  ASSERT_TRUE(socket.open());
  EXPECT_EQ(socket.write("hello", 5), 5u);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].handle, kFirstHandle);
  EXPECT_EQ(link.sent[0].bytes, "hello");
  EXPECT_EQ(link.sent[0].port, kPort);
  EXPECT_EQ(socket.write("", 0), 0u);
  EXPECT_EQ(link.sent.size(), 1u);

  link.sendResult = -1;
  EXPECT_EQ(socket.write("again", 5), 0u);
  EXPECT_TRUE(socket.isOpen());
  socket.close();
}

TEST(SocketZRB20, BlockAfterCloseIsDropped) {
  ScopedHome home;
  LogCapture log(home.path("log"));
  FakeLink link;
  auto socket = openSocket(link);
  socket->close();
  link.deliver("late");
  EXPECT_TRUE(log.waitForLine("on zrb20 recv error: magic num verify failed! 0, "));
  EXPECT_FALSE(socket->waitReadable(kGenerousMs));
}

// Run under AddressSanitizer: a late block must not touch the destroyed socket.
TEST(SocketZRB20, DestroyWithoutCloseClosesTheLinkSocket) {
  ScopedHome home;
  LogCapture log(home.path("log"));
  FakeLink link;
  auto forgotten = std::make_unique<SocketZRB20Impl>(0, link.calls());
  forgotten->setLocalAddress("", 5555);
  forgotten->setAddress("10.0.0.2", kPort);
  ASSERT_TRUE(forgotten->open());
  auto other = openSocket(link);

  forgotten.reset();
  EXPECT_EQ(link.destroyed, (std::vector<Destroyed>{{kFirstHandle, kPort}}));
  EXPECT_TRUE(log.waitForLine("zrb socket not close:5555, 7l"));
  link.deliver("late", 0);
  link.endStream(0);
  EXPECT_TRUE(log.waitForLine("on zrb20 recv error: magic num verify failed! 0, "));

  // The other socket's context still reaches it.
  link.deliver("ping", 1);
  char buffer[8];
  ASSERT_EQ(other->read(buffer, sizeof buffer, kGenerousMs), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  other->close();
}

}  // namespace

namespace {

TEST(SocketZRB20Limits, AReaderTooFarBehindGetsTheEndOfTheStream) {
  ScopedHome home;
  LogCapture log(home.path("log"));
  FakeLink link;
  auto socket = openSocket(link);
  const std::string block(1024 * 1024, 'x');
  for (int i = 0; i < 20; ++i) link.deliver(block);  // 4 MiB more than a socket holds

  std::vector<char> buffer(block.size());
  std::size_t total = 0;
  for (int n; (n = socket->read(buffer.data(), static_cast<unsigned>(buffer.size()), kGenerousMs)) > 0;) {
    total += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(total, 16u * 1024 * 1024) << "what fitted is delivered, then the stream ends";
  EXPECT_TRUE(log.waitForLine("reader too slow"));
}

TEST(SocketZRB20Limits, ACloseDuringOpenLeavesNoLinkSocketBehind) {
  FakeLink link;
  SocketZRB20Impl socket(0, link.calls());
  socket.setAddress("10.0.0.2", kPort);
  link.duringCreate = [&socket] { socket.close(); };
  EXPECT_FALSE(socket.open());
  EXPECT_FALSE(socket.isOpen());
  EXPECT_EQ(link.destroyed, (std::vector<Destroyed>{{kFirstHandle, kPort}}));
}

}  // namespace
