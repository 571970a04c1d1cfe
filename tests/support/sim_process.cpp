/*
 * Starts the simulator with fork and exec, then tries its control socket until it answers, the
 * child ends or the time is up. Commands go out as single JSON lines, and readLine gathers
 * received bytes in pending_ until a full line is there. Failures after the start come back as a
 * reply with "ok" false, while those at the start throw. stop() serves both the destructor and a
 * failed start.
 */
#include "support/sim_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "control.h"

namespace testing_support {
namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kReplyTimeoutMs = 20000;
constexpr int kReapTimeoutMs = 10000;

Json::Value failure(const std::string& why) {
  Json::Value reply;
  reply["ok"] = false;
  reply["error"] = why;
  return reply;
}


}  // namespace

SimProcess::SimProcess(std::string program, std::string folder, std::vector<std::string> arguments)
    : program_(std::move(program)), folder_(std::move(folder)) {
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + folder_ + ": " + std::strerror(errno));
  }
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole string is the name.
  const std::string name = program_.substr(program_.rfind('/') + 1);
  // Built before the fork: the child may not allocate.
  std::vector<char*> argv = {program_.data(), const_cast<char*>("--folder"), folder_.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec. The simulator dies with the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent id reveals that.
    if (::getppid() != parent) ::_exit(127);
    ::close_range(3, ~0U, 0);
    ::execv(program_.c_str(), argv.data());
    ::_exit(127);
  }

  const std::string controlPath = folder_ + "/control.sock";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while ((control_ = zsim::connectToControl(controlPath)) < 0) {
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
    // waitpid has reaped the child, so its id may be given to another process. Clearing it keeps
    // stop() from killing that one.
    if (ended) pid_ = -1;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      // A constructor that throws gets no destructor call, so the child has to be ended here.
      stop();
      throw std::runtime_error(name + (ended ? " ended at start" : " did not open its control socket"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::stop() {
  if (control_ >= 0) ::close(control_);
  control_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    for (int waited = 0; waited < kReapTimeoutMs; waited += 10) {
      const pid_t reaped = ::waitpid(pid_, nullptr, WNOHANG);
      // A result of 0 means the child has not ended yet; ECHILD means there is nothing left to
      // reap.
      if (reaped == pid_ || (reaped < 0 && errno == ECHILD)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }
}

std::optional<std::string> SimProcess::readLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      // Whatever follows the newline stays for the next call: from "a\nb" this returns "a" and
      // keeps "b".
      pending_.erase(0, end + 1);
      return line;
    }
    // Counted from one fixed deadline, so a reply that trickles in cannot extend the wait. A line
    // already in pending_ is returned above without looking at the time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd entry{control_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return std::nullopt;
    // After a time-out or an interrupted poll no event is set, and the loop goes back to check the
    // deadline.
    if (!(entry.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[65536];
    const ssize_t got = ::recv(control_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

Json::Value SimProcess::command(const Json::Value& request) {
  if (control_ < 0) return failure("not connected");
  Json::StreamWriterBuilder writer;
  // An empty indentation makes the writer put the whole object on one line, as a newline ends a
  // command.
  writer["indentation"] = "";
  const std::string line = Json::writeString(writer, request) + "\n";
  // send may take only part of the line, so it goes on from the first unsent byte.
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t put = ::send(control_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return failure(std::string("send failed: ") + std::strerror(errno));
    sent += static_cast<std::size_t>(put);
  }
  const std::optional<std::string> reply = readLine(kReplyTimeoutMs);
  if (!reply) return failure("no reply from " + program_);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  if (!reader->parse(reply->data(), reply->data() + reply->size(), &parsed, &errors) || !parsed.isObject()) {
    return failure("unreadable reply: " + *reply);
  }
  return parsed;
}

Json::Value SimProcess::command(const char* name) {
  Json::Value request;
  request["cmd"] = name;
  return command(request);
}

}  // namespace testing_support
