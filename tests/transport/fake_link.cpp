/*
 * Stands in for the link's socket calls with real TCP connections to the loopback address. Each
 * link has a reader thread that passes received bytes to the callback, and a pipe that wakes this
 * thread when the link is destroyed. A table under one mutex maps handles to links; send and
 * destroy take a shared pointer from it and then work without the lock.
 */
#include "transport/fake_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "foundation/task_thread.h"

namespace transport_testing {

struct FakeLink::Socket {
  int fd = -1;
  int stopPipe[2] = {-1, -1};
  void* context = nullptr;
  void (*callback)(void*, const std::uint8_t*, int) = nullptr;
  std::thread reader;

  void read() {
    setCurrentThreadName("fakeLinkRecv");
    // The fixed seed repeats the same read sizes on each run. Sizes from 1 to 4096 cut the stream
    // at odd places, so the receiver has to reassemble messages.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> size(1, 4096);
    std::uint8_t buffer[4096];
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      // Checked before the data, so a stop takes effect even when bytes are waiting.
      if (fds[1].revents != 0) return;
      const ssize_t got = recv(fd, buffer, static_cast<std::size_t>(size(random)), 0);
      // The peer's close and a read error look the same to the callback: null data with length 0.
      if (got <= 0) {
        callback(context, nullptr, 0);
        return;
      }
      callback(context, buffer, static_cast<int>(got));
    }
  }
};

FakeLink& FakeLink::instance() {
  static FakeLink link;
  return link;
}

LinkSocketCalls FakeLink::calls() { return LinkSocketCalls{create, send, destroy, nullptr}; }

int FakeLink::open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(sockets_.size());
}

void FakeLink::breakAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs on the caller's thread with the mutex held, so a callback must not call send or destroy
  // from here.
  for (auto& [handle, socket] : sockets_) socket->callback(socket->context, nullptr, 0);
}

std::uint32_t FakeLink::create(int port, int, int, void* context, void (*callback)(void*, const std::uint8_t*, int),
                               bool) {
  FakeLink& link = instance();
  auto socket = std::make_shared<Socket>();
  socket->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      pipe2(socket->stopPipe, O_CLOEXEC) != 0) {
    ::close(socket->fd);
    return 0;
  }
  socket->context = context;
  socket->callback = callback;
  // The lambda holds its own shared pointer, which keeps the Socket alive while the thread runs.
  // Data can reach the callback before create returns the handle.
  socket->reader = std::thread([socket] { socket->read(); });
  std::lock_guard<std::mutex> lock(link.mutex_);
  const std::uint32_t handle = ++link.lastHandle_;
  link.sockets_[handle] = socket;
  ++link.created_;
  return handle;
}

int FakeLink::send(std::uint32_t handle, const void* data, int length, int) {
  FakeLink& link = instance();
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard<std::mutex> lock(link.mutex_);
    auto found = link.sockets_.find(handle);
    if (found == link.sockets_.end()) return -19;
    socket = found->second;
  }
  if (link.sendDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(link.sendDelayMs_));
  if (link.failSends_) return -5;
  int sent = 0;
  // A stream socket may take only part of the data, so the rest is sent again from where it
  // stopped.
  while (sent < length) {
    const ssize_t n = ::send(socket->fd, static_cast<const char*>(data) + sent, static_cast<std::size_t>(length - sent),
                             MSG_NOSIGNAL);
    if (n <= 0) return -5;
    sent += static_cast<int>(n);
  }
  return 0;
}

void FakeLink::destroy(std::uint32_t handle, int) {
  FakeLink& link = instance();
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard<std::mutex> lock(link.mutex_);
    auto found = link.sockets_.find(handle);
    if (found == link.sockets_.end()) return;
    socket = found->second;
    // Once erased, the handle is unknown to a second destroy, so the teardown below runs once.
    link.sockets_.erase(found);
    ++link.destroyed_;
  }
  (void)!::write(socket->stopPipe[1], "x", 1);
  // The descriptors are closed only after the reader has ended. The reader's own callback must not
  // call destroy, as the thread would join itself.
  socket->reader.join();
  ::close(socket->fd);
  ::close(socket->stopPipe[0]);
  ::close(socket->stopPipe[1]);
}

}  // namespace transport_testing
