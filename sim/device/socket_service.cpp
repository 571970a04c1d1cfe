/*
 * Carries stream sockets between the frame link and TCP ports on the loopback address. An open
 * message starts a non-blocking connect, and its answer waits until the connect succeeds, fails or
 * times out. From then on link data is queued per socket and written out as TCP accepts it, while
 * TCP data goes back as frames until the link falls behind. Steps find their socket by handle and
 * look it up afresh, because flush, readTcp and answerOpen can close it and erase its entry.
 */
#include "socket_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gadget/usbhdr.h"
#include "wire_util.h"

namespace zsim {
namespace {

constexpr std::uint32_t kSockEvent = 40;

}  // namespace

SocketService::SocketService(EventLoop& loop, LinkService& service, std::function<std::size_t()> backlog)
    : loop_(loop), service_(service), backlog_(std::move(backlog)) {
  service_.addHandler([this](const Message& message) { return onMessage(message); });
}

SocketService::~SocketService() {
  while (!sockets_.empty()) close(sockets_.begin()->first);
}

void SocketService::addCommands(ControlServer& control) {
  control.add("sockmap", [this](const Json::Value& request) {
    for (const char* key : {"type", "port", "tcp_port"}) {
      if (!request[key].isIntegral() || request[key].asInt64() < 0 || request[key].asInt64() > 0xFFFF) {
        return errorReply(std::string("\"") + key + "\" must be an integer from 0 to 65535");
      }
    }
    const auto key = std::make_pair(request["type"].asUInt(), request["port"].asUInt());
    if (request["tcp_port"].asUInt() == 0) {
      overrides_.erase(key);
    } else {
      overrides_[key] = request["tcp_port"].asUInt();
    }
    return Json::Value(Json::objectValue);
  });
  control.add("sockets", [this](const Json::Value&) {
    Json::Value reply;
    reply["open"] = Json::Value(Json::arrayValue);
    for (const auto& [handle, socket] : sockets_) {
      Json::Value entry;
      entry["handle"] = handle;
      entry["port"] = socket.port;
      entry["kind"] = socket.kind;
      entry["tcp_port"] = socket.tcpPort;
      reply["open"].append(entry);
    }
    return reply;
  });
}

bool SocketService::onMessage(const Message& message) {
  switch (message.type) {
    case USBHDR_SOCKOPEN:
      open(message);
      return true;
    case USBHDR_SOCKCLOSE: {
      const std::uint32_t handle = wordAt(message.payload, 0);
      // Looked up before close() erases it: the answer carries 0 for a handle that was there and 1
      // for one that was not.
      const bool known = sockets_.count(handle) != 0;
      close(handle);
      Bytes answer(264, 0);
      putWord(answer, 0, known ? 0 : 1);
      service_.answer(message, std::move(answer));
      return true;
    }
    case USBHDR_SOCKDATA: {
      const auto found = sockets_.find(message.handle);
      if (found == sockets_.end() || !found->second.connected) return true;  // dropped, as a device does
      Socket& socket = found->second;
      // Counts only unsent bytes: 1000 queued with 400 already written weigh 600. Beyond the limit
      // the socket is ended, so the stream never continues with a gap in it.
      if (socket.out.size() - socket.outOffset + message.payload.size() > kMaxPendingOut) {
        end(message.handle, ENOBUFS);
        return true;
      }
      socket.out.insert(socket.out.end(), message.payload.begin(), message.payload.end());
      flush(message.handle);
      return true;
    }
    default:
      return false;
  }
}

// Stores the socket under a new handle before any answer, since answerOpen finds the request
// there. The handle is used up even when the open fails.
void SocketService::open(const Message& message) {
  Socket socket;
  socket.request = message;
  socket.port = wordAt(message.payload, 8);
  socket.kind = wordAt(message.payload, 12);
  const std::uint32_t type = wordAt(message.payload, 20);
  const auto override = overrides_.find({type, socket.port});
  socket.tcpPort = override != overrides_.end() ? override->second : socket.port;
  const std::uint32_t handle = nextHandle_++;
  if (socket.tcpPort == 0 || socket.tcpPort > 0xFFFF) {
    sockets_[handle] = std::move(socket);
    return answerOpen(handle, EINVAL);
  }
  socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(socket.tcpPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int connected = socket.fd < 0 ? -1 : ::connect(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int why = connected == 0 ? 0 : (socket.fd < 0 ? errno : errno);
  sockets_[handle] = std::move(socket);
  // EINPROGRESS is the usual outcome, not an error. An immediate success is also left to the
  // POLLOUT watch below, so success is answered along one path, in onSocket.
  if (connected != 0 && why != EINPROGRESS) return answerOpen(handle, static_cast<std::uint32_t>(why));
  Socket& stored = sockets_[handle];
  loop_.watch(stored.fd, POLLOUT, [this, handle](short revents) { onSocket(handle, revents); });
  stored.timer = loop_.after(kConnectMs, [this, handle] {
    const auto found = sockets_.find(handle);
    if (found == sockets_.end() || found->second.connected) return;
    // This timer is spent; 0 means none, so close() does not cancel it.
    found->second.timer = 0;
    answerOpen(handle, ETIMEDOUT);
  });
}

// Answers the open; with an error the socket is forgotten.
void SocketService::answerOpen(std::uint32_t handle, std::uint32_t error) {
  auto found = sockets_.find(handle);
  if (found == sockets_.end()) return;
  Bytes answer(264, 0);
  putWord(answer, 0, error == 0 ? handle : 0);
  putWord(answer, 8, found->second.port);
  putWord(answer, 12, found->second.kind);
  putWord(answer, 16, error);
  // Copied because close() erases the entry that holds it.
  const Message request = found->second.request;
  if (error != 0) {
    close(handle);
  } else {
    found->second.connected = true;
    if (found->second.timer) loop_.cancel(found->second.timer);
    found->second.timer = 0;
  }
  service_.answer(request, std::move(answer));
  if (error == 0) updateEvents(handle);
}

void SocketService::onSocket(std::uint32_t handle, short revents) {
  auto found = sockets_.find(handle);
  if (found == sockets_.end()) return;
  Socket& socket = found->second;
  // While connecting, SO_ERROR holds the result: a refused connection gives ECONNREFUSED, and 0
  // with POLLOUT means it is up.
  if (!socket.connected) {
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
    if (soError == 0 && !(revents & (POLLOUT | POLLHUP | POLLERR))) return;
    answerOpen(handle, static_cast<std::uint32_t>(soError));
    return;
  }
  if (revents & POLLOUT) flush(handle);
  // flush may have ended the socket, hence the second lookup. POLLHUP and POLLERR also go to the
  // read, which returns what is still buffered, then end of stream or the error.
  if (sockets_.count(handle) && (revents & (POLLIN | POLLHUP | POLLERR))) readTcp(handle);
}

void SocketService::readTcp(std::uint32_t handle) {
  auto found = sockets_.find(handle);
  if (found == sockets_.end()) return;
  Socket& socket = found->second;
  if (backlog_ && backlog_() >= kMaxBacklog) {
    // The host is behind: stop reading until the link drains.
    socket.reading = false;
    updateEvents(handle);
    // Resumes without testing the backlog; the next readTcp does that and pauses again if needed.
    // The socket may be closed by then, so it is looked up by handle.
    loop_.after(2, [this, handle] {
      const auto again = sockets_.find(handle);
      if (again == sockets_.end()) return;
      again->second.reading = true;
      updateEvents(handle);
    });
    return;
  }
  Bytes data(kReadChunk);
  const ssize_t got = ::read(socket.fd, data.data(), data.size());
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // A read of 0 is the peer's orderly close and is reported as error 0.
  if (got <= 0) return end(handle, got == 0 ? 0 : static_cast<std::uint32_t>(errno));
  data.resize(static_cast<std::size_t>(got));
  Message message;
  message.type = USBHDR_SOCKDATA;
  message.sid = service_.nextSid();
  message.flags = USBHDR_FLAG_CHECKS;
  message.handle = handle;
  message.payload = std::move(data);
  service_.link().send(message);
}

void SocketService::flush(std::uint32_t handle) {
  auto found = sockets_.find(handle);
  if (found == sockets_.end()) return;
  Socket& socket = found->second;
  // Sends until the queue is empty or TCP takes no more: of 1000 bytes, 600 may go now, outOffset
  // stays at 600 and POLLOUT brings the rest. MSG_NOSIGNAL turns a broken connection into EPIPE
  // instead of a signal that would by default kill the process.
  while (socket.outOffset < socket.out.size()) {
    const ssize_t wrote = ::send(socket.fd, socket.out.data() + socket.outOffset, socket.out.size() - socket.outOffset,
                                 MSG_NOSIGNAL);
    if (wrote < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      return end(handle, static_cast<std::uint32_t>(errno));
    }
    socket.outOffset += static_cast<std::size_t>(wrote);
  }
  if (socket.outOffset == socket.out.size()) {
    socket.out.clear();
    socket.outOffset = 0;
  }
  updateEvents(handle);
}

// POLLOUT is asked for only while bytes wait, since an idle socket is nearly always writable and
// would keep waking the loop. A connecting socket keeps the watch set by open.
void SocketService::updateEvents(std::uint32_t handle) {
  const auto found = sockets_.find(handle);
  if (found == sockets_.end() || !found->second.connected) return;
  const Socket& socket = found->second;
  short events = 0;
  if (socket.reading) events |= POLLIN;
  if (socket.outOffset < socket.out.size()) events |= POLLOUT;
  loop_.setEvents(socket.fd, events);
}

// Closes first, then tells the host. The handle is gone on return, so callers must not touch the
// socket afterwards.
void SocketService::end(std::uint32_t handle, std::uint32_t error) {
  close(handle);
  // The SOCK event: id, size, error, link 0 (ended), extra.
  Message event;
  event.type = USBHDR_EVENT;
  event.sid = service_.nextSid();
  event.handle = handle;
  event.payload.assign(20, 0);
  putWord(event.payload, 0, kSockEvent);
  putWord(event.payload, 4, 20);
  putWord(event.payload, 8, error);
  service_.link().send(event);
}

// Sends nothing over the link, unlike end(), and ignores an unknown handle. The descriptor leaves
// the loop before it is closed, as the system may give its number to the next socket.
void SocketService::close(std::uint32_t handle) {
  const auto found = sockets_.find(handle);
  if (found == sockets_.end()) return;
  if (found->second.timer) loop_.cancel(found->second.timer);
  if (found->second.fd >= 0) {
    loop_.unwatch(found->second.fd);
    ::close(found->second.fd);
  }
  sockets_.erase(found);
}

}  // namespace zsim
