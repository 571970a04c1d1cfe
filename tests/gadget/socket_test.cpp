// Link sockets against the device simulator, which carries them to TCP servers in this process.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gadget/comb.h"
#include "gadget/ghigh.h"
#include "gadget/gmem.h"
#include "gadget/gprim.h"
#include "gadget/hwork.h"
#include "gadget/usbhdr.h"
#include "held_callback.h"
#include "link_fixture.h"
#include "support/tcp_server.h"

namespace {

using gadget_testing::cmd;
using gadget_testing::eventually;
using gadget_testing::kBound;
using gadget_testing::LinkFixture;

using testing_support::TcpServer;

// What a socket's receive callback was given.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::string data;
  std::vector<int> ends;  // the lengths of the (null, length) calls
  static void callback(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<Received*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (data) {
      self->data.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    } else {
      self->ends.push_back(length);
    }
    self->changed.notify_all();
  }
  bool waitForBytes(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kBound, [&] { return data.size() >= count; });
  }
  bool waitForEnd() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kBound, [&] { return !ends.empty(); });
  }
};

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

ghigh_open_args argsFor(int port, uint32_t kind = 1) { return ghigh_open_args{kind, static_cast<uint32_t>(port), 0, 1}; }
// The same, for passing straight to ghigh_create (valid until the next call on this thread).
const ghigh_open_args* argsPtr(int port, uint32_t kind = 1) {
  static thread_local ghigh_open_args args;
  args = argsFor(port, kind);
  return &args;
}

// Destroys a socket when a test ends early, before its receiver goes out of scope.
struct Closer {
  ghigh_sock& sock;
  ~Closer() { ghigh_destry(sock); }
};

class Sockets : public LinkFixture {
 protected:
  static void onEvent(void* context, const gbase_evt* event) {
    if (event->id == GG_EVENTID_SOK_CREATE_ERR) static_cast<std::atomic<int>*>(context)->fetch_add(1);
  }
  // Sends `data` in messages of `piece` bytes.
  static void sendAll(ghigh_sock sock, const std::string& data, size_t piece) {
    for (size_t offset = 0; offset < data.size(); offset += piece) {
      const size_t length = std::min(piece, data.size() - offset);
      ASSERT_EQ(ghigh_send(sock, reinterpret_cast<const uint8_t*>(data.data() + offset), static_cast<int>(length),
                           nullptr),
                0);
    }
  }
};

TEST_F(Sockets, OneMebibyteEchoesByteExact) {
  up();
  TcpServer server(true);
  Received received;
  ghigh_sock sock = 0;
  Closer closeSock{sock};
  ASSERT_EQ(ghigh_create(&sock, nullptr, nullptr, nullptr), GBASE_EINVAL);
  ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port()), &received, Received::callback), 0);
  ASSERT_NE(sock, 0u);
  const std::string data = randomBytes(1024 * 1024, 7);
  std::thread sender([&] { sendAll(sock, data, 4000); });
  ASSERT_TRUE(received.waitForBytes(data.size())) << received.data.size();
  sender.join();
  EXPECT_TRUE(received.data == data) << "the echo differs";
  ghigh_destry(sock);
  EXPECT_EQ(sim.command(cmd("sockets"))["open"].size(), 0u) << "SOCKCLOSE closed it on the device";
  EXPECT_EQ(ghigh_send(sock, reinterpret_cast<const uint8_t*>("x"), 1, nullptr), GBASE_EFAULT) << "a stale id";
  ghigh_destry(sock);  // a stale id again: nothing happens
  EXPECT_EQ(ghigh_send(sock + 1, reinterpret_cast<const uint8_t*>("x"), 1, nullptr), GBASE_EFAULT) << "foreign";
}

TEST_F(Sockets, ReceiveWithoutCallbackTakesWhatCame) {
  up();
  TcpServer server(true);
  ghigh_sock sock = 0;
  Closer closeSock{sock};
  ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port()), nullptr, nullptr), 0);
  uint8_t buffer[64];
  EXPECT_EQ(ghigh_recv(sock, buffer, sizeof buffer, 0), 0) << "nothing yet, no wait";
  const std::string data = randomBytes(3000, 3);
  sendAll(sock, data, 3000);
  std::string got;
  ASSERT_TRUE(eventually([&] {
    const int n = ghigh_recv(sock, buffer, sizeof buffer, 50);
    if (n > 0) got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    return got.size() >= data.size() || n < 0;
  }));
  EXPECT_TRUE(got == data);
  ghigh_destry(sock);
}

TEST_F(Sockets, TwoSocketsToOnePortEachGetTheirOwnData) {
  up();
  TcpServer server(true);
  Received first, second;
  ghigh_sock a = 0, b = 0;
  Closer closeA{a}, closeB{b};
  ASSERT_EQ(ghigh_create(&a, argsPtr(server.port()), &first, Received::callback), 0);
  ASSERT_EQ(ghigh_create(&b, argsPtr(server.port()), &second, Received::callback), 0);
  ASSERT_NE(a, b);
  const std::string forA = randomBytes(5000, 11), forB = randomBytes(7000, 12);
  sendAll(a, forA, 1000);
  sendAll(b, forB, 1000);
  ASSERT_TRUE(first.waitForBytes(forA.size()));
  ASSERT_TRUE(second.waitForBytes(forB.size()));
  EXPECT_TRUE(first.data == forA);
  EXPECT_TRUE(second.data == forB);
  ghigh_destry(a);
  // The other socket still works after the first is gone.
  sendAll(b, "tail", 4);
  ASSERT_TRUE(second.waitForBytes(forB.size() + 4));
  EXPECT_EQ(second.data.substr(forB.size()), "tail");
  ghigh_destry(b);
}

TEST_F(Sockets, RefusedOpenFailsAndTellsTheListeners) {
  up();
  std::atomic<int> refusals{0};
  ASSERT_EQ(gbase_evt_register(onEvent, &refusals), 0);
  int closedPort = 0;
  {
    TcpServer gone(false);
    closedPort = gone.port();
  }
  ghigh_sock sock = 0;
  Closer closeSock{sock};
  EXPECT_EQ(ghigh_create(&sock, argsPtr(closedPort), nullptr, nullptr), GBASE_EFAULT);
  EXPECT_TRUE(eventually([&] { return refusals.load() == 1; }));
  EXPECT_EQ(log.count("sock open failed(Address unreachable)"), 1);
  ghigh_open_args other = argsFor(closedPort);
  other.device = 16;
  EXPECT_EQ(ghigh_create(&sock, &other, nullptr, nullptr), GBASE_EFAULT);
}

// Listener and socket records come from the library's debug heap under the name of the call that
// made them, so heap_show lists each while it lives.
TEST_F(Sockets, ListenersAndSocketsAreListedByTheDebugHeapWhileTheyLive) {
  up();
  TcpServer server(true);
  ghigh_sock sock = 0;
  Closer closeSock{sock};
  static const gbase_evt_fn ignore = [](void*, const gbase_evt*) {};
  struct Case {
    const char* tag;
    std::function<void()> make;
    std::function<void()> unmake;
  };
  const Case cases[] = {
      {"hwork_event_register", [] { ASSERT_EQ(gbase_evt_register(ignore, nullptr), 0); },
       [] { gbase_evt_canceler(ignore); }},
      {"_ghigh_create", [&] { ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port()), nullptr, nullptr), 0); },
       [&] { ghigh_destry(sock); }},
  };
  // How many live blocks of this tag heap_show lists now.
  const auto listed = [&](const char* tag) {
    const std::string needle = std::string(",AT(") + tag + ",";
    const int before = log.count(needle);
    heap_show();
    return log.count(needle) - before;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const int before = listed(c.tag);  // the fixture's own listener is one
    c.make();
    EXPECT_EQ(listed(c.tag), before + 1);
    c.unmake();
    EXPECT_EQ(listed(c.tag), before);
  }
}

TEST_F(Sockets, PeerEndBreaksTheSocketAndSendsAreRefused) {
  up();
  TcpServer server(false);  // accepts and closes
  Received received;
  ghigh_sock sock = 0;
  Closer closeSock{sock};
  ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port()), &received, Received::callback), 0);
  ASSERT_TRUE(received.waitForEnd());
  EXPECT_EQ(received.ends, std::vector<int>{0});
  EXPECT_EQ(ghigh_send(sock, reinterpret_cast<const uint8_t*>("x"), 1, nullptr), GBASE_EIO);
  uint8_t buffer[4];
  EXPECT_EQ(ghigh_recv(sock, buffer, sizeof buffer, 0), GBASE_EIO);
  ghigh_destry(sock);
}

TEST_F(Sockets, DestroyWhileAnotherThreadSendsIsSafe) {
  up();
  TcpServer server(true);
  Received received;
  ghigh_sock sock = 0;
  Closer closeSock{sock};
  ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port()), &received, Received::callback), 0);
  std::atomic<bool> refused{false};
  std::thread sender([&] {
    const std::string piece(3000, 'q');
    for (;;) {
      const int result = ghigh_send(sock, reinterpret_cast<const uint8_t*>(piece.data()), 3000, nullptr);
      if (result == GBASE_EFAULT) break;  // the id is gone
      EXPECT_TRUE(result == 0 || result == GBASE_EIO) << result;
    }
    refused = true;
  });
  ASSERT_TRUE(received.waitForBytes(30000));
  ghigh_destry(sock);
  sender.join();
  EXPECT_TRUE(refused.load());
}

TEST_F(Sockets, SequenceGapBreaksTheSocketWithLostData) {
  up();
  TcpServer server(true);
  Received received;
  ghigh_sock sock = 0;
  Closer closeSock{sock};
  ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port()), &received, Received::callback), 0);
  // The link's sequence is known only after the first checked frame from the device.
  sendAll(sock, "hi", 2);
  ASSERT_TRUE(received.waitForBytes(2));
  Json::Value skip = cmd("skip");
  skip["count"] = 3;
  send(skip);
  sendAll(sock, "hello", 5);
  ASSERT_TRUE(received.waitForEnd());
  EXPECT_EQ(received.ends, std::vector<int>{-1});
  EXPECT_EQ(ghigh_send(sock, reinterpret_cast<const uint8_t*>("x"), 1, nullptr), GBASE_EIO);
  ghigh_destry(sock);
}

TEST_F(Sockets, SendFramesCarryOneSidAndThousandByteChunks) {
  up();
  TcpServer server(true);
  Received received;
  ghigh_sock sock = 0;
  Closer closeSock{sock};
  ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port(), 2), &received, Received::callback), 0);
  sim.trace(true);
  static std::atomic<void*> doneContext{nullptr};
  static std::atomic<int> doneResult{0};
  const std::string data(2500, 'z');
  EXPECT_EQ(ghigh_send(sock, reinterpret_cast<const uint8_t*>(data.data()), 2500,
                       [](void* context, int result) {
                         doneContext = context;
                         doneResult = result;
                       }),
            0);
  EXPECT_EQ(doneContext.load(), &received) << "the completion gets the socket's context";
  EXPECT_GT(doneResult.load(), 0);
  EXPECT_EQ(ghigh_send(sock, reinterpret_cast<const uint8_t*>("z"), 0, nullptr), GBASE_EFAULT);
  ASSERT_TRUE(received.waitForBytes(2500));
  std::vector<int> chunks;
  std::set<int> sids;
  for (const Json::Value& entry : sim.trace()) {
    if (entry["dir"].asString() == "in" && entry["kind"].asString() == "frame" && entry["type"].asInt() == 4) {
      chunks.push_back(entry["chunk"].asInt());
      sids.insert(entry["sid"].asInt());
      EXPECT_EQ(entry["flags"].asInt(), 0x0008);
    }
  }
  EXPECT_EQ(chunks, (std::vector<int>{1000, 1000, 500}));
  EXPECT_EQ(sids.size(), 1u);
  ghigh_destry(sock);
}

// A receive on one socket that another socket's callback, or a listener, waits in. Once it has
// returned, the waiter closes both sockets, as their owner would when its receive fails.
struct WaitingReceive {
  std::atomic<ghigh_sock> first{0};
  std::atomic<ghigh_sock> from{0};
  std::atomic<bool> armed{false};
  std::atomic<bool> receiving{false};
  std::atomic<int> result{1};
  void receive() {
    if (!armed.exchange(false)) return;
    receiving = true;
    uint8_t buffer[16];
    result = ghigh_recv(from, buffer, sizeof buffer, 30000);  // longer than the test's bound
    ghigh_destry(from);
    ghigh_destry(first);
  }
  static void onData(void* context, const uint8_t* data, int length) {
    if (data && length > 0) static_cast<WaitingReceive*>(context)->receive();
  }
  static void onEvent(void* context, const gbase_evt* event) {
    if (event->id == GG_EVENTID_KEYPAD) static_cast<WaitingReceive*>(context)->receive();
  }
};

// The library's stop breaks every endpoint before it waits for any callback or joins any thread:
// a receive that a callback of the first socket, or a listener on the event thread, waits in on a
// second socket (opened later, so the stop's close reaches it last) fails at once, and the stop
// returns.
class StopWhileReceiving : public Sockets {
 protected:
  void stopWhileWaitingIn(bool listener) {
    up();
    TcpServer server(true);
    WaitingReceive waiting;
    ghigh_sock first = 0, second = 0;
    ASSERT_EQ(ghigh_create(&first, argsPtr(server.port()), &waiting, WaitingReceive::onData), 0);
    ASSERT_EQ(ghigh_create(&second, argsPtr(server.port()), nullptr, nullptr), 0);
    waiting.first = first;
    waiting.from = second;
    // A listener is called once on this thread as it registers: it is armed only afterwards.
    if (listener) {
      ASSERT_EQ(gbase_evt_register(WaitingReceive::onEvent, &waiting), 0);
    }
    waiting.armed = true;
    if (listener) {
      Json::Value event = cmd("event");
      event["id"] = GG_EVENTID_KEYPAD;
      send(event);
    } else {
      sendAll(first, "x", 1);
    }
    ASSERT_TRUE(eventually([&] { return waiting.receiving.load(); }));

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      gbase_shutdown();
      stopped = true;
    });
    EXPECT_TRUE(eventually([&] { return stopped.load(); })) << "the stop waited for the receive's own time-out";
    stopper.join();
    EXPECT_EQ(waiting.result.load(), GBASE_EIO) << "the receive fails rather than timing out";
  }
};

TEST_F(StopWhileReceiving, ACallbacksReceiveOnAnotherSocketEndsAtOnce) { stopWhileWaitingIn(false); }

TEST_F(StopWhileReceiving, AListenersReceiveOnASocketEndsAtOnce) { stopWhileWaitingIn(true); }

// An owner that still holds its socket when the library stops and closes it afterwards, as an
// object that outlives the stop at process exit does: the close frees what the socket held (its
// receive list came from the stopped library's pool) and touches nothing the stop freed.
TEST_F(Sockets, ASocketReadInPartAndClosedAfterTheStopFreesItsDataAlone) {
  up();
  TcpServer server(true);
  ghigh_sock sock = 0;
  ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port()), nullptr, nullptr), 0);
  sendAll(sock, randomBytes(3000, 5), 3000);
  uint8_t buffer[100];
  int got = 0;
  ASSERT_TRUE(eventually([&] { return (got = ghigh_recv(sock, buffer, sizeof buffer, 50)) != 0; }));
  ASSERT_EQ(got, 100) << "the rest of the message stays in the receive list";
  gbase_shutdown();
  ghigh_destry(sock);
  EXPECT_EQ(ghigh_recv(sock, buffer, sizeof buffer, 0), GBASE_EFAULT) << "the id is gone with its socket";
}

// A message of `length` bytes for `user`, made by its table's reassembler from the library's pool
// (the receive-queue thread's work, kept from it by the device's receive lock).
void deliverFromThePool(hwork_dev* device, hwork_table* table, hwork_user* user, uint16_t sid, int length) {
  std::vector<uint8_t> frame(1024, 0x5A);
  usbhdr header{};
  header.version = USBHDR_VERSION;
  header.type = USBHDR_SOCKDATA;
  header.sid = sid;
  header.total = static_cast<uint32_t>(length);
  header.chunk = static_cast<uint16_t>(length);
  header.handle = 0x7001;
  usbhdr_write(frame.data(), &header);
  spin_lock(device->rx_lock);
  comb_msg* message = comb_process(table->comb, frame.data(), frame.size());
  spin_unlock(device->rx_lock);
  ASSERT_NE(message, nullptr);
  hwork_user_deliver(user, message);
}

// A socket endpoint with a callback whose second message waits behind the first, held inside the
// callback when the stop breaks the endpoint: the stop waits for the callback, the thread ends
// without taking the second message, and the owner, who still holds the endpoint, destroys and
// releases it after the stop.
TEST_F(Sockets, AnEndpointWithAQueuedMessageReleasedAfterTheStopFreesItAlone) {
  up();
  hwork_dev* device = hwork_dev_get(0);
  ASSERT_NE(device, nullptr);
  hwork_table* table = &device->tables[HWORK_TABLE_SOCKET];
  gadget_testing::HoldSteps steps;
  gadget_testing::HeldContext context{&steps};
  hwork_user* user = hwork_user_open_socket(table, 7001, &context, 0, 1, gadget_testing::HeldContext::callback);
  ASSERT_NE(user, nullptr);
  deliverFromThePool(device, table, user, 1, 10);
  ASSERT_TRUE(steps.waitInside());
  deliverFromThePool(device, table, user, 2, 20);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    gbase_shutdown();
    stopped = true;
  });
  EXPECT_TRUE(eventually([&] { return log.count("callback still running after") > 0; })) << "the stop waits for it";
  steps.letGo();
  stopper.join();
  EXPECT_EQ(context.messages, 1) << "the second message was never handed over";
  hwork_user_destroy_this(table, user);
  hwork_user_release(user);
  EXPECT_EQ(hwork_user_threads(), 0);
}

// A socket id from before a stop names nothing of a later start: with the device up again, its
// send writes nothing, its receive fails and its close sends no SOCKCLOSE, and a socket of the new
// start keeps working.
TEST_F(Sockets, AnIdFromBeforeAStopDoesNothingToTheDeviceOfTheNextStart) {
  up();
  TcpServer server(true);
  ghigh_sock old = 0;
  ASSERT_EQ(ghigh_create(&old, argsPtr(server.port()), nullptr, nullptr), 0);
  gbase_shutdown();

  connects = 0;
  ASSERT_EQ(gbase_init(), 0);
  ASSERT_EQ(gbase_evt_register(LinkFixture::onEvent, &connects), 0);
  ASSERT_TRUE(eventually([&] { return connects.load() > 0; })) << "the device still plugged comes up again";
  Received received;
  ghigh_sock sock = 0;
  Closer closeSock{sock};
  ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port()), &received, Received::callback), 0);
  const size_t closes = sim.receivedPayloads(USBHDR_SOCKCLOSE).size();
  const size_t sends = sim.receivedPayloads(USBHDR_SOCKDATA).size();

  EXPECT_LT(ghigh_send(old, reinterpret_cast<const uint8_t*>("stale"), 5, nullptr), 0);
  uint8_t buffer[16];
  EXPECT_LT(ghigh_recv(old, buffer, sizeof buffer, 0), 0);
  ghigh_destry(old);
  sendAll(sock, "fresh", 5);
  ASSERT_TRUE(received.waitForBytes(5)) << "the new socket still echoes";
  EXPECT_EQ(received.data, "fresh");
  EXPECT_EQ(sim.receivedPayloads(USBHDR_SOCKCLOSE).size(), closes) << "the old id's close reached the new device";
  EXPECT_EQ(sim.receivedPayloads(USBHDR_SOCKDATA).size(), sends + 1) << "the old id's send reached the new device";
  ghigh_destry(sock);
}

}  // namespace

namespace {

using gadget_testing::threadNames;

int countThreads(const std::string& name) {
  int count = 0;
  for (const std::string& each : threadNames()) count += each == name ? 1 : 0;
  return count;
}

TEST_F(Sockets, ExitWhileTheDeviceStreamsStopsTheQueueAndDetectOnly) {
  up();
  TcpServer server(true);
  Received received;
  ghigh_sock sock = 0;
  ASSERT_EQ(ghigh_create(&sock, argsPtr(server.port()), &received, Received::callback), 0);
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    const std::string piece = randomBytes(8000, 2);
    while (sending) ghigh_send(sock, reinterpret_cast<const uint8_t*>(piece.data()), 8000, nullptr);
  });
  ASSERT_TRUE(received.waitForBytes(100000)) << "the device streams echoes";
  EXPECT_EQ(countThreads("grecvq"), 1);
  EXPECT_EQ(countThreads("gdetect"), 1);

  gbase_exit();
  // Both were joined; a joined thread leaves the process's task list a moment after the join.
  EXPECT_EQ(log.count("left to end alone"), 0);
  EXPECT_TRUE(eventually([] { return countThreads("grecvq") == 0 && countThreads("gdetect") == 0; }))
      << countThreads("grecvq") << " grecvq, " << countThreads("gdetect") << " gdetect";
  // The device goes on streaming; readers drop what they read, nothing reaches the socket.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  size_t before;
  {
    std::lock_guard<std::mutex> lock(received.mutex);
    before = received.data.size();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(received.data.size(), before);
  }
  sending = false;
  sender.join();
  EXPECT_EQ(log.count("husb close start"), 1);

  EXPECT_EQ(gbase_init(), 0) << "still started";
  EXPECT_EQ(countThreads("gdetect"), 0) << "and nothing was started again";
  EXPECT_EQ(countThreads("grecvq"), 0);
  gbase_exit();  // a second stop does nothing
  ghigh_destry(sock);  // its owner's close: no answer comes any more, its endpoint thread ends
}

}  // namespace
