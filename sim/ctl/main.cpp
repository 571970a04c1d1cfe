// Sends commands to a simulator's control socket and prints the replies, for scripts.
//
//   sim-ctl <simulator folder> '<json command>'...
//
// Each command is one JSON object ({"cmd": "plug", ...}) sent as one line to
// "<folder>/control.sock"; each reply line is printed as it comes. Exit status 0 when every reply
// says "ok": true, 1 when one does not (the rest are not sent), 2 when the socket cannot be reached
// or a reply takes longer than 20 s.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <json/reader.h>
#include <json/value.h>

#include "control.h"

namespace {

constexpr int kReplyMs = 20000;
constexpr std::size_t kMaxReply = 64 * 1024 * 1024;


bool sendAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The next line from `fd` (without its newline) into `line`, keeping what follows in `pending`;
// false on time-out, end or error.
bool readLine(int fd, std::string& pending, std::string& line) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyMs);
  for (;;) {
    const std::size_t newline = pending.find('\n');
    if (newline != std::string::npos) {
      line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || pending.size() > kMaxReply) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

// The reply is a JSON object whose "ok" is true.
bool replyOk(const std::string& reply) {
  Json::Value value;
  return Json::Reader().parse(reply, value, false) && value.isObject() && value["ok"].asBool();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sim-ctl <simulator folder> '<json command>'...\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/control.sock";
  const int fd = zsim::connectToControl(path);
  if (fd < 0) {
    std::fprintf(stderr, "sim-ctl: cannot connect to %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
  }
  std::string pending;
  int status = 0;
  for (int i = 2; i < argc && status == 0; ++i) {
    std::string line;
    if (!sendAll(fd, std::string(argv[i]) + "\n") || !readLine(fd, pending, line)) {
      std::fprintf(stderr, "sim-ctl: no reply to %s\n", argv[i]);
      status = 2;
      break;
    }
    std::printf("%s\n", line.c_str());
    if (!replyOk(line)) status = 1;
  }
  ::close(fd);
  return status;
}
