/*
 * Serves line-based JSON requests over a Unix stream socket, driven by the event loop. Each
 * accepted connection gets a Client entry with an input and an output buffer. Received bytes are
 * cut into lines, a line is parsed and dispatched by its "cmd" to a registered command, and the
 * reply joins the output buffer, which is sent as far as the socket takes it; the rest follows on
 * POLLOUT. Watches hold a pointer to the server, so the loop has to outlive it. connectToControl
 * is the separate, blocking client end.
 */
#include "control.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

namespace zsim {
namespace {

Json::Value failure(const std::string& why) {
  Json::Value reply;
  reply["ok"] = false;
  reply["error"] = why;
  return reply;
}

// Empty indentation makes jsoncpp write one line, and newlines inside strings come out escaped, so
// the appended one alone ends the reply.
std::string oneLine(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value) + "\n";
}

}  // namespace

// closeClient erases its entry, so the loop takes the first entry afresh each time instead of
// holding an iterator.
ControlServer::~ControlServer() {
  while (!clients_.empty()) closeClient(clients_.begin()->first);
  if (listenFd_ >= 0) {
    loop_.unwatch(listenFd_);
    ::close(listenFd_);
    ::unlink(path_.c_str());
  }
}

std::string ControlServer::listen(const std::string& path) {
  const std::string temporary = path + ".listen";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The 8 is ".listen" plus its ending 0. With Linux's 108-byte sun_path, a path of 99 bytes
  // passes (107) and one of 100 is refused (108).
  if (path.size() + 8 >= sizeof address.sun_path) return "control socket path too long: " + path;
  std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
  ::unlink(temporary.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::rename(temporary.c_str(), path.c_str()) != 0) {
    // The text is built before the cleanup below, since close and unlink may overwrite errno.
    const std::string problem = "cannot listen at " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return problem;
  }
  listenFd_ = fd;
  path_ = path;
  loop_.watch(listenFd_, POLLIN, [this](short) { onListen(); });
  return {};
}

void ControlServer::onListen() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  clients_[fd] = Client{};
  loop_.watch(fd, POLLIN, [this, fd](short revents) { onClient(fd, revents); });
}

void ControlServer::onClient(int fd, short revents) {
  auto found = clients_.find(fd);
  if (found == clients_.end()) return;
  Client& client = found->second;

  if (revents & POLLIN) {
    char buffer[65536];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // A read of 0 bytes is the peer's end of stream. EAGAIN and EINTR only mean nothing was read
    // this time, so the connection stays.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return closeClient(fd);
    if (got > 0) client.input.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = client.input.find('\n')) != std::string::npos;) {
      const std::string line = client.input.substr(0, end);
      client.input.erase(0, end + 1);
      if (client.skippingLongLine) {
        client.skippingLongLine = false;  // the rest of a line answered already
        continue;
      }
      // However the reads split it, a line over the bound gets the same one answer.
      client.output += line.size() > kMaxLine ? oneLine(failure("request line too long")) : handle(line);
    }
    // What is left here has no newline yet. Once over the bound it is answered and thrown away,
    // and the flag makes the loop above discard the remainder up to the next newline without a
    // second answer.
    if (client.input.size() > kMaxLine) {
      if (!client.skippingLongLine) client.output += oneLine(failure("request line too long"));
      client.skippingLongLine = true;
      client.input.clear();
    }
  } else if (revents & (POLLHUP | POLLERR)) {
    return closeClient(fd);
  }

  while (!client.output.empty()) {
    const ssize_t put = ::send(fd, client.output.data(), client.output.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put < 0 && (errno == EAGAIN || errno == EINTR)) break;
    if (put < 0) return closeClient(fd);
    client.output.erase(0, static_cast<std::size_t>(put));
  }
  // Checked after sending, so only bytes the socket would not take count against the bound.
  if (client.output.size() > kMaxOutput) return closeClient(fd);  // not reading its replies
  // POLLOUT is asked for only while output waits; an idle socket is nearly always writable, and
  // poll would return at once on every round.
  loop_.setEvents(fd, client.output.empty() ? POLLIN : POLLIN | POLLOUT);
}

std::string ControlServer::handle(const std::string& line) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value request;
  std::string errors;
  if (!reader->parse(line.data(), line.data() + line.size(), &request, &errors) || !request.isObject()) {
    return oneLine(failure("not a JSON object"));
  }
  if (!request["cmd"].isString()) return oneLine(failure("no \"cmd\""));
  const auto command = commands_.find(request["cmd"].asString());
  if (command == commands_.end()) return oneLine(failure("unknown command " + request["cmd"].asString()));
  // Runs only for a known command, so a rejected line does not trigger it.
  if (before_) before_();
  Json::Value reply;
  try {
    reply = command->second(request);
  } catch (const std::exception& error) {  // a malformed field (jsoncpp throws on bad conversions)
    return oneLine(failure(std::string("bad request: ") + error.what()));
  }
  // A command with nothing to report may return a null value; it becomes an object so that "ok"
  // can be set.
  if (!reply.isObject()) reply = Json::Value(Json::objectValue);
  reply["ok"] = !reply.isMember("error");
  return oneLine(reply);
}

// Destroys the Client, so a caller holding a reference to it must return right after. The watch
// goes before the close, while the number still belongs to this connection.
void ControlServer::closeClient(int fd) {
  loop_.unwatch(fd);
  ::close(fd);
  clients_.erase(fd);
}

int connectToControl(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace zsim
