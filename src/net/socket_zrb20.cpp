#include "net/socket_zrb20.h"

#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "foundation/clock.h"
#include "foundation/log.h"

namespace {

constexpr const char* kTag = "ZRBNET";
// The cookie while the socket may receive; 0 after close.
constexpr std::uint32_t kLiveCookie = 0x5A524232;
constexpr const char* kLocalAddress = "127.0.0.1";
// Bytes a socket queues for its reader at most: the device's peer cannot make us hold more. A
// reader that falls this far behind gets the end of the stream instead.
constexpr std::size_t kMaxQueuedBytes = 16u * 1024 * 1024;

}  // namespace

struct SocketZRB20Impl::ReceiveState {
  // One received block; a block without bytes marks the end of stream and stays queued.
  struct Block {
    std::vector<char> bytes;
    std::size_t consumed = 0;
    bool endOfStream() const { return bytes.empty(); }
  };

  std::mutex lock;  // guards blocks and the writes of interrupted
  std::condition_variable readable;
  std::deque<Block> blocks;
  std::size_t queuedBytes = 0;  // bytes in blocks, taken or not
  bool overflowed = false;
  std::atomic<bool> interrupted{false};
  std::atomic<std::uint32_t> cookie{0};
  std::atomic<int> port{0};  // for the callback's log line
};

namespace {

using ReceiveState = SocketZRB20Impl::ReceiveState;
using Block = ReceiveState::Block;

// Ids of live sockets: the callback finds its socket's receive state only through here, under the
// registry's lock, so a late block for a destroyed socket finds nothing.
class Registry {
 public:
  std::uint64_t add(const std::shared_ptr<ReceiveState>& state) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t id = nextId_++;
    states_.emplace(id, state);
    return id;
  }
  void remove(std::uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    states_.erase(id);
  }
  std::shared_ptr<ReceiveState> find(std::uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = states_.find(id);
    return it == states_.end() ? nullptr : it->second.lock();
  }

 private:
  std::mutex lock_;
  std::uint64_t nextId_ = 1;  // never reused, so an old context never names a newer socket
  std::unordered_map<std::uint64_t, std::weak_ptr<ReceiveState>> states_;
};

// Never destroyed: the link library's thread may deliver a block while the process exits.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

void* contextOf(std::uint64_t id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

void zrb20RecvCallback(void* context, const std::uint8_t* data, int length) {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(context));
  std::shared_ptr<ReceiveState> state = registry().find(id);
  const std::uint32_t cookie = state ? state->cookie.load() : 0;
  if (cookie != kLiveCookie) {
    logWrite('I', kTag, "on zrb20 recv error: magic num verify failed! %x, %p", cookie, context);
    return;
  }
  Block block;
  if (length < 1) {
    logWrite('I', kTag, "zrb20 socket close! port=%d len = %d", state->port.load(), length);
  } else if (data == nullptr) {
    return;  // bytes announced but none given: nothing to queue (an empty block would end the stream)
  } else {
    block.bytes.assign(data, data + length);
  }
  {
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->interrupted.load() || state->overflowed) return;  // nobody will read it
    if (state->queuedBytes + block.bytes.size() > kMaxQueuedBytes) {
      logWrite('I', kTag, "zrb20 socket port=%d: reader too slow, %zu bytes queued, stream ended",
               state->port.load(), state->queuedBytes);
      state->overflowed = true;
      block.bytes.clear();  // the end-of-stream marker
    }
    state->queuedBytes += block.bytes.size();
    state->blocks.push_back(std::move(block));
  }
  state->readable.notify_all();
}

// Copies up to `wanted` queued bytes into `out` (caller holds the receive lock). Stops at the end
// of stream, which stays at the front so that the next take returns 0.
int take(ReceiveState& state, char* out, int wanted) {
  std::deque<Block>& blocks = state.blocks;
  int copied = 0;
  while (wanted > 0 && !blocks.empty() && !blocks.front().endOfStream()) {
    Block& block = blocks.front();
    const std::size_t left = block.bytes.size() - block.consumed;
    const std::size_t n = left < static_cast<std::size_t>(wanted) ? left : static_cast<std::size_t>(wanted);
    std::memcpy(out + copied, block.bytes.data() + block.consumed, n);
    block.consumed += n;
    copied += static_cast<int>(n);
    wanted -= static_cast<int>(n);
    if (block.consumed == block.bytes.size()) {
      state.queuedBytes -= block.bytes.size();
      blocks.pop_front();
    }
  }
  return copied;
}

}  // namespace

SocketZRB20Impl::SocketZRB20Impl(int role, LinkSocketCalls calls)
    : role_(role), calls_(calls), state_(std::make_shared<ReceiveState>()), id_(registry().add(state_)) {}

SocketZRB20Impl::~SocketZRB20Impl() {
  // From here on a late block finds no receive state.
  registry().remove(id_);
  std::lock_guard<std::mutex> guard(handleLock_);
  const std::uint32_t handle = handle_.load();
  if (handle != 0) {
    logWrite('I', kTag, "zrb socket not close:%d, %ul", localPort_, handle);
    state_->cookie = 0;
    calls_.destroy(handle, port_);
    handle_ = 0;
  }
}

bool SocketZRB20Impl::isOpen() { return handle_.load() != 0 && !state_->interrupted.load(); }

bool SocketZRB20Impl::open() {
  {
    std::lock_guard<std::mutex> guard(handleLock_);
    // A second open, also one racing a create in progress, would leak a link socket.
    if (handle_.load() != 0 || opening_) return false;
    opening_ = true;
    state_->port = port_;
    state_->cookie = kLiveCookie;
  }
  // Not under the lock: the link may take its time, and close() must not wait for it.
  const std::uint32_t handle =
      calls_.create(port_, role_, priority_, contextOf(id_), zrb20RecvCallback, address_ == kLocalAddress);
  std::lock_guard<std::mutex> guard(handleLock_);
  opening_ = false;
  if (handle != 0 && closedWhileOpening_) {
    // close() ran while the link socket was being made: it must not outlive that close.
    closedWhileOpening_ = false;
    state_->cookie = 0;
    calls_.destroy(handle, port_);
    return false;
  }
  handle_ = handle;
  return handle != 0;
}

void SocketZRB20Impl::close() {
  interrupt();
  std::lock_guard<std::mutex> guard(handleLock_);
  if (opening_) closedWhileOpening_ = true;
  const std::uint32_t handle = handle_.load();
  if (handle != 0) {
    state_->cookie = 0;
    calls_.destroy(handle, port_);
  }
  handle_ = 0;
}

void SocketZRB20Impl::setLocalAddress(std::string ip, int port) {
  localAddress_ = std::move(ip);
  localPort_ = port;
}

void SocketZRB20Impl::setAddress(std::string ip, int port) {
  address_ = std::move(ip);
  port_ = port;
}

SocketZRB20Impl::WaitResult SocketZRB20Impl::waitLocked(std::unique_lock<std::mutex>& lock, int ms) {
  // interrupt() sets the flag under this same lock, so it cannot slip between check and wait.
  foundation::waitFor(lock, state_->readable, ms >= 1 ? ms : -1, [this] {
    return !state_->blocks.empty() || handle_.load() == 0 || state_->interrupted.load();
  });
  if (state_->interrupted.load() || handle_.load() == 0) return WaitResult::closed;
  return state_->blocks.empty() ? WaitResult::timeout : WaitResult::ready;
}

int SocketZRB20Impl::read(char* buffer, unsigned size, int ms) {
  if (!isOpen()) return 0;
  if (ms < 1) ms = recvTimeoutMs_;
  const int wanted = size > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  const std::int64_t startMs = getTickMs();
  WaitResult answer;
  {
    std::unique_lock<std::mutex> lock(state_->lock);
    answer = waitLocked(lock, ms);
    if (answer == WaitResult::ready && !readFully_) return take(*state_, buffer, wanted);
    int got = 0;
    while (answer == WaitResult::ready) {
      const int n = take(*state_, buffer + got, wanted - got);
      if (n == 0) return 0;
      got += n;
      if (got == wanted) return got;
      answer = waitLocked(lock, ms);
    }
  }
  logWrite('I', kTag, "zrb20 wait data %s! %lldms, port:%d", answer == WaitResult::closed ? "interrupt" : "timeout",
           static_cast<long long>(getTickMs() - startMs), port_);
  return 0;
}

unsigned SocketZRB20Impl::write(const char* data, unsigned length) {
  std::lock_guard<std::mutex> guard(handleLock_);
  const std::uint32_t handle = handle_.load();
  if (handle == 0) {
    logWrite('I', kTag, "zrb20SocketWarp::write error");
    return 0;
  }
  // The link takes an int length; an empty block is not sent.
  if (length == 0 || length > static_cast<unsigned>(INT_MAX)) return 0;
  if (calls_.send(handle, data, static_cast<int>(length), port_) != 0) return 0;
  return length;
}

void SocketZRB20Impl::interrupt() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->interrupted = true;
  }
  state_->readable.notify_all();
}

bool SocketZRB20Impl::waitReadable(int ms) {
  std::unique_lock<std::mutex> lock(state_->lock);
  return waitLocked(lock, ms) == WaitResult::ready;
}
