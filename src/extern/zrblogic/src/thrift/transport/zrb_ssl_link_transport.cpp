#include "thrift/transport/zrb_ssl_link_transport.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include <thrift/transport/TTransportException.h>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/task_thread.h"
#include "thrift/transport/loopback_pair.h"
#include "thrift/transport/tls_socket.h"

using apache::thrift::transport::TTransportException;

namespace {

constexpr const char* kTag = "NHLP";
constexpr std::size_t kProxyReadBytes = 1024;
// Bytes the proxy holds for the link at most; beyond it the TLS writer waits on the pair.
constexpr std::size_t kQueueLimitBytes = 1 << 20;
constexpr int kProxyPollMs = 100;
constexpr int kProxyFullPollMs = 20;
constexpr int kSendWaitMs = 200;
constexpr int kDeliverSliceMs = 50;

}  // namespace

// The wake-up pairs of one connection. Shared by the transport, its threads and the receive
// callback, so a wake-up racing close writes into a pair that is still open, never into a
// descriptor number that has been reused.
struct LinkWakeUps {
  std::shared_ptr<LoopbackPair> interruptPair = std::make_shared<LoopbackPair>();  // end 0: TLS listener
  std::shared_ptr<LoopbackPair> stopPair = std::make_shared<LoopbackPair>();       // end 0: proxy

  std::atomic<bool> interrupted{false};  // set by interrupt() and by a receive that had to give up

  bool wakeTls() { return sendWakeUp(interruptPair->end(1)); }
  bool wakeProxy() { return sendWakeUp(stopPair->end(1)); }
  // Ends every wait of the connection: the TLS socket's (INTERRUPTED) and the proxy's.
  void interrupt() {
    interrupted = true;
    if (!wakeTls()) {
      logWrite('I', kTag, "interrupt failed! %d", errno);
      logWrite('I', kTag, "interrupt tls socket failed!");
    }
    if (!wakeProxy()) {
      logWrite('I', kTag, "interrupt failed! %d", errno);
      logWrite('I', kTag, "interrupt proxy socket failed!");
    }
  }
};

namespace {

// What the link's receive callback works on, found by id: a callback that comes late (after
// close) finds nothing instead of freed memory.
struct LinkReceiver {
  std::shared_ptr<LoopbackPair> dataPair;  // the callback writes end 1
  std::shared_ptr<LinkWakeUps> wakeUps;
  int port = 0;
  bool (*linkStopping)() = nullptr;
  // A block could not be delivered: the stream has a hole, so nothing after it may be written.
  std::atomic<bool> failed{false};
};

class ReceiverRegistry {
 public:
  std::uint64_t add(std::shared_ptr<LinkReceiver> receiver) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t id = ++lastId_;
    receivers_[id] = std::move(receiver);
    return id;
  }
  std::shared_ptr<LinkReceiver> find(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = receivers_.find(id);
    return found == receivers_.end() ? nullptr : found->second;
  }
  void remove(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    receivers_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::uint64_t lastId_ = 0;
  std::map<std::uint64_t, std::shared_ptr<LinkReceiver>> receivers_;
};

// Never destroyed: at exit the link's receive threads may still look a receiver up (the library
// stops them after this registry's destructor would run).
ReceiverRegistry& receivers() {
  static ReceiverRegistry* registry = new ReceiverRegistry;
  return *registry;
}

enum class Delivery { done, readerGone, stuck, linkStopping };

// Writes all of `data` into `fd`, waiting for room up to kDeliverBoundMs of the process clock, or
// until the link stops (it waits for this callback).
Delivery deliver(int fd, const std::uint8_t* data, int length, bool (*linkStopping)()) {
  const std::int64_t deadline = getTickMs() + ZRBSSLSocketTransport::kDeliverBoundMs;
  int written = 0;
  while (written < length) {
    const ssize_t n = send(fd, data + written, static_cast<std::size_t>(length - written), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      written += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Delivery::readerGone;
    if (getTickMs() >= deadline) return Delivery::stuck;
    if (linkStopping && linkStopping()) return Delivery::linkStopping;
    pollfd room{fd, POLLOUT, 0};
    (void)poll(&room, 1, kDeliverSliceMs);
  }
  return Delivery::done;
}

void onLinkReceive(void* context, const std::uint8_t* data, int length) {
  auto receiver = receivers().find(reinterpret_cast<std::uintptr_t>(context));
  if (!receiver || receiver->failed) return;
  if (data != nullptr && length > 0) {
    // A closed TLS side reads nothing more: its bytes have no reader left to lose.
    const Delivery delivery = deliver(receiver->dataPair->end(1), data, length, receiver->linkStopping);
    if (delivery == Delivery::stuck || delivery == Delivery::linkStopping) {
      // Later blocks after the lost one would reach the TLS side as a broken record: end the
      // connection instead, so the reader sees the interrupt.
      receiver->failed = true;
      logWrite('I', kTag, "link receive: %d bytes not delivered%s, interrupt. %d", length,
               delivery == Delivery::linkStopping ? " (the link stops)" : "", receiver->port);
      receiver->wakeUps->interrupt();
    }
    return;
  }
  // The link socket ended: no answer will come.
  receiver->wakeUps->wakeTls();
}

}  // namespace

// The proxy thread's and the send thread's shared state.
struct LinkPump {
  std::shared_ptr<LoopbackPair> dataPair;  // end 1
  std::shared_ptr<LinkWakeUps> wakeUps;
  LinkSocketCalls calls{};
  std::uint32_t handle = 0;
  int port = 0;
  ZRBSSLSocketTransport* transport = nullptr;  // outlives both threads: close joins them
  const std::atomic<bool>* closed = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<std::uint8_t>> queue;
  std::size_t queuedBytes = 0;
  bool stop = false;
  bool abandon = false;  // close gave up waiting: drop what the link has not taken yet
  bool done = false;  // the proxy thread has finished (and joined the send thread)
};

struct SSLLinkContext {
  std::shared_ptr<LinkWakeUps> wakeUps;
  std::shared_ptr<LoopbackPair> dataPair;
  std::uint32_t linkHandle = 0;
  int port = 0;
  std::shared_ptr<ZrbSSLSocket> tlsSocket;
  std::uint64_t receiverId = 0;
  std::shared_ptr<LinkPump> pump;
  std::thread proxyThread;
};

namespace {

void sendLoop(LinkPump& pump) {
  setCurrentThreadName("zrbTlsSend");
  logWrite('I', kTag, "zrb send proxy, %d", pump.port);
  for (;;) {
    std::deque<std::vector<std::uint8_t>> batch;
    {
      std::unique_lock<std::mutex> lock(pump.mutex);
      foundation::waitFor(lock, pump.changed, kSendWaitMs,
                          [&] { return pump.stop || pump.abandon || !pump.queue.empty(); });
      if (pump.abandon) break;
      if (pump.queue.empty()) {
        if (pump.stop) break;
        continue;
      }
      batch.swap(pump.queue);
    }
    std::size_t sent = 0;
    bool failed = false;
    bool abandoned = false;
    for (const auto& chunk : batch) {
      {
        // Each send may be a slow device write: a close that stopped waiting is noticed here.
        std::lock_guard<std::mutex> lock(pump.mutex);
        abandoned = pump.abandon;
      }
      if (abandoned) break;
      if (pump.calls.send(pump.handle, chunk.data(), static_cast<int>(chunk.size()), pump.port) != 0) {
        logWrite('I', kTag, "send failed, port:%d, interrupt...", pump.port);
        pump.transport->interrupt();
        logWrite('I', kTag, "interrupt finish");
        failed = true;
        break;
      }
      sent += chunk.size();
    }
    {
      std::lock_guard<std::mutex> lock(pump.mutex);
      pump.queuedBytes -= std::min(pump.queuedBytes, sent);
    }
    if (failed || abandoned) break;
  }
  logWrite('I', kTag, "zrb20Send finish, %d", pump.port);
}

void proxyLoop(const std::shared_ptr<LinkPump>& pumpRef) {
  LinkPump& pump = *pumpRef;
  setCurrentThreadName("zrbTlsProxy");
  logWrite('I', kTag, "zrb proxt start");
  std::thread sender;
  try {
    sender = std::thread([pumpRef] { sendLoop(*pumpRef); });
  } catch (const std::system_error& e) {
    logWrite('I', kTag, "send thread failed: %s", e.what());
    pump.transport->interrupt();
  }
  // At the end of the TLS side's bytes (its close), what is queued still goes to the link.
  bool forward = false;
  while (sender.joinable() && !pump.closed->load()) {
    bool room;
    {
      std::lock_guard<std::mutex> lock(pump.mutex);
      room = pump.queuedBytes < kQueueLimitBytes;
    }
    pollfd fds[2] = {{pump.wakeUps->stopPair->end(0), POLLIN | POLLPRI, 0},
                     {pump.dataPair->end(1), POLLIN | POLLPRI, 0}};
    const int n = poll(fds, room ? 2 : 1, room ? kProxyPollMs : kProxyFullPollMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      logWrite('I', kTag, "poll error! %d", errno);
      break;
    }
    if (n == 0) continue;
    if (fds[0].revents != 0) {
      logWrite('I', kTag, "interrupt, close. %d", pump.port);
      break;
    }
    std::uint8_t buffer[kProxyReadBytes];
    const ssize_t got = recv(pump.dataPair->end(1), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (got <= 0) {
      forward = true;
      break;
    }
    std::lock_guard<std::mutex> lock(pump.mutex);
    pump.queue.emplace_back(buffer, buffer + got);
    pump.queuedBytes += static_cast<std::size_t>(got);
    pump.changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(pump.mutex);
    pump.stop = true;
    if (!forward) {
      pump.queue.clear();
      pump.queuedBytes = 0;
    }
    pump.changed.notify_all();
  }
  logWrite('I', kTag, "wait socket send exit, %d", pump.port);
  if (sender.joinable()) sender.join();
  logWrite('I', kTag, "wait socket send ok, %d", pump.port);
  logWrite('I', kTag, "zrb proxy exit. %d", pump.port);
  std::lock_guard<std::mutex> lock(pump.mutex);
  pump.done = true;
  pump.changed.notify_all();
}

void throwNotOpen(const char* message, int code) {
  throw TTransportException(TTransportException::NOT_OPEN, message, code);
}

}  // namespace

ZRBSSLSocketTransport::ZRBSSLSocketTransport(const std::string&, int port, int, LinkSocketCalls calls)
    : port_(port), calls_(calls) {}

ZRBSSLSocketTransport::~ZRBSSLSocketTransport() {
  try {
    close();
  } catch (...) {
    logWrite('I', kTag, "transport close failed. %d", port_);
  }
}

bool ZRBSSLSocketTransport::isOpen() const { return context_ && context_->tlsSocket; }

void ZRBSSLSocketTransport::open() {
  if (context_) throw TTransportException(TTransportException::BAD_ARGS, "link transport already open");
  auto factory = getLinkTlsSocketFactory();
  if (!factory) throwNotOpen("get ssl factory failed", 0);

  auto context = std::make_unique<SSLLinkContext>();
  context->port = port_;
  context->wakeUps = std::make_shared<LinkWakeUps>();
  context->dataPair = std::make_shared<LoopbackPair>();
  if (!context->wakeUps->interruptPair->make()) throwNotOpen("socketpair failed ", errno);
  if (!context->wakeUps->stopPair->make() || !context->dataPair->make()) throwNotOpen("proxy socketpair failed ", errno);

  // The TLS socket's listener shares ownership of the interrupt pair.
  std::shared_ptr<THRIFT_SOCKET> listener(context->wakeUps->interruptPair,
                                          context->wakeUps->interruptPair->endStorage(0));
  context->tlsSocket = std::dynamic_pointer_cast<ZrbSSLSocket>(factory->createSocket(context->dataPair->end(0), listener));
  if (!context->tlsSocket) throwNotOpen("createSocket ssl socket failed ", errno);
  context->dataPair->release(0);  // the TLS socket closes it
  if (recvTimeoutMs_ > 0) context->tlsSocket->setRecvTimeout(recvTimeoutMs_);

  auto receiver = std::make_shared<LinkReceiver>();
  receiver->dataPair = context->dataPair;
  receiver->wakeUps = context->wakeUps;
  receiver->port = port_;
  receiver->linkStopping = calls_.stopping;
  context->receiverId = receivers().add(receiver);
  struct Unregister {
    std::uint64_t id;
    bool keep = false;
    ~Unregister() {
      if (!keep) receivers().remove(id);
    }
  } unregister{context->receiverId};

  context->linkHandle = calls_.create(port_, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(context->receiverId)),
                                      onLinkReceive, false);
  if (context->linkHandle == 0) throwNotOpen("create zrb socket failed ", -1);

  bool refused;
  {
    // Decided under the lock interrupt() takes: an interrupt lands either before (refusal) or
    // after (it finds the wake-ups), never in between.
    std::lock_guard<std::mutex> lock(mutex_);
    refused = interruptBeforeOpen_;
    if (!refused) wakeUps_ = context->wakeUps;
  }
  if (refused) {
    logWrite('I', kTag, "interrupt before open, close socket");
    context->tlsSocket->close();  // ends a receive waiting for room, which the destroy waits for
    calls_.destroy(context->linkHandle, port_);
    throw TTransportException(TTransportException::INTERRUPTED, "socket Interrupt before open ", -1);
  }

  auto pump = std::make_shared<LinkPump>();
  pump->dataPair = context->dataPair;
  pump->wakeUps = context->wakeUps;
  pump->calls = calls_;
  pump->handle = context->linkHandle;
  pump->port = port_;
  pump->transport = this;
  pump->closed = &closed_;
  closed_ = false;
  try {
    context->proxyThread = std::thread([pump] { proxyLoop(pump); });
  } catch (const std::system_error& e) {
    context->tlsSocket->close();  // ends a receive waiting for room, which the destroy waits for
    calls_.destroy(context->linkHandle, port_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wakeUps_.reset();
    }
    throwNotOpen("proxy thread failed ", e.code().value());
  }
  context->pump = std::move(pump);
  unregister.keep = true;
  context_ = std::move(context);
}

void ZRBSSLSocketTransport::close() {
  if (!context_ || !context_->tlsSocket) return;
  SSLLinkContext& context = *context_;
  logWrite('I', kTag, "transport close start:%d", port_);
  if (context.wakeUps->interrupted) interrupted_ = true;  // also a receive that gave up
  if (!interrupted_) logWrite('I', kTag, "close before Interrupt, %d", port_);

  // The TLS close goes into the pair after the last record; closing the TLS side then lets the
  // proxy hand everything to the link and stop at the end of the bytes.
  context.tlsSocket->close();
  LinkPump& pump = *context.pump;
  std::size_t dropped = 0;
  bool flushed;
  {
    std::unique_lock<std::mutex> lock(pump.mutex);
    flushed = foundation::waitFor(lock, pump.changed, kCloseFlushMs, [&] { return pump.done; });
    if (!flushed) {
      // A slow link must not hold close: what it has not taken by now is given up.
      pump.abandon = true;
      dropped = pump.queuedBytes;
      pump.queue.clear();
      pump.queuedBytes = 0;
      pump.changed.notify_all();
    }
  }
  if (!flushed) logWrite('I', kTag, "close: link too slow, about %zu bytes not sent. %d", dropped, port_);
  closed_ = true;
  logWrite('I', kTag, "notify interrupt %d", port_);
  const bool tlsWoken = context.wakeUps->wakeTls();
  if (!tlsWoken) logWrite('I', kTag, "interrupt failed! %d", errno);
  logWrite('I', kTag, "notify interrupt socket:%d", tlsWoken ? 1 : 0);
  const bool proxyWoken = context.wakeUps->wakeProxy();
  if (!proxyWoken) logWrite('I', kTag, "interrupt failed! %d", errno);
  logWrite('I', kTag, "notify interrupt proxy:%d", proxyWoken ? 1 : 0);
  if (context.proxyThread.joinable()) context.proxyThread.join();

  // No receive callback after this; one already running finds its receiver gone or writes into
  // a pair that is still open.
  if (context.linkHandle != 0) calls_.destroy(context.linkHandle, port_);
  context.linkHandle = 0;
  receivers().remove(context.receiverId);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeUps_.reset();
  }
  context_.reset();
  logWrite('I', kTag, "transport close. %d", port_);
}

void ZRBSSLSocketTransport::interrupt() {
  std::shared_ptr<LinkWakeUps> wakeUps;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!wakeUps_) {
      if (!interrupted_) {
        interruptBeforeOpen_ = true;
        logWrite('I', kTag, "interrupt skip, %d", port_);
      }
      return;
    }
    wakeUps = wakeUps_;
    interrupted_ = true;
  }
  wakeUps->interrupt();
}

ZrbSSLSocket& ZRBSSLSocketTransport::tls() {
  if (!context_ || !context_->tlsSocket) {
    throw TTransportException(TTransportException::NOT_OPEN, "Cannot close base TTransport.");
  }
  return *context_->tlsSocket;
}

bool ZRBSSLSocketTransport::peek() { return tls().peek(); }
uint32_t ZRBSSLSocketTransport::read(uint8_t* buf, uint32_t len) { return tls().read(buf, len); }
uint32_t ZRBSSLSocketTransport::readAll(uint8_t* buf, uint32_t len) { return tls().readAll(buf, len); }
void ZRBSSLSocketTransport::write(const uint8_t* buf, uint32_t len) { tls().write(buf, len); }
const uint8_t* ZRBSSLSocketTransport::borrow(uint8_t* buf, uint32_t* len) { return tls().borrow(buf, len); }
void ZRBSSLSocketTransport::consume(uint32_t len) { tls().consume(len); }
