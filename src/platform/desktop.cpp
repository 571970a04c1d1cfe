/*
 * Sends requests to open a target or show a file through one replaceable program-starting backend,
 * and implements the scripted backend that answers without running anything. The openers build an
 * argument vector and pass it to whichever backend is current at that moment. The scripted one
 * records the vector, pairs it with the next queued result, and hands watched programs a shared
 * gate that decides when they can be collected. One mutex guards the queue, the record and the
 * current gate.
 */
#include "platform/desktop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/posix_handles.h"

namespace platform::desktop {

Backend& linuxBackend();  // linux/desktop_spawn.cpp

namespace {

// Null selects the Linux backend. The pointer is borrowed: a backend set here must outlive its
// use.
std::atomic<Backend*> g_backend{nullptr};

// Cuts at the last slash: "/a/b" gives "/a", "/b" gives "/", "b" gives ".", and "/a/" gives "/a".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Backend& backend() {
  Backend* current = g_backend.load();
  return current ? *current : linuxBackend();
}

void setBackend(Backend* backend) { g_backend.store(backend); }

// Raised (readable) once the answers of the programs started under it may be taken.
struct ScriptedBackend::Gate {
  Gate() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  // The counter is never read back, so once opened the descriptor stays readable for every program
  // sharing the gate.
  void open() {
    const std::uint64_t one = 1;
    (void)!::write(fd.get(), &one, sizeof one);
  }
  bool isOpen() const {
    pollfd descriptor{fd.get(), POLLIN, 0};
    return ::poll(&descriptor, 1, 0) > 0;
  }
  UniqueFd fd;
};

class ScriptedBackend::Program : public WatchedProgram {
 public:
  Program(RunResult result, std::shared_ptr<Gate> gate, std::shared_ptr<std::atomic<int>> endedUnanswered)
      : result_(std::move(result)), gate_(std::move(gate)), endedUnanswered_(std::move(endedUnanswered)) {}
  ~Program() override {
    // Counts a program destroyed before any collect() returned true, even if its gate had opened
    // by then. The counter is shared, so a program may outlive the backend.
    if (!collected_) ++*endedUnanswered_;
  }
  int outputFd() const override { return -1; }
  int endFd() const override { return gate_->fd.get(); }
  bool collect() override {
    collected_ = collected_ || gate_->isOpen();
    return collected_;
  }
  const RunResult& result() const override { return result_; }

 private:
  RunResult result_;
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<std::atomic<int>> endedUnanswered_;
  bool collected_ = false;
};

ScriptedBackend::ScriptedBackend()
    : gate_(std::make_shared<Gate>()), endedUnanswered_(std::make_shared<std::atomic<int>>(0)) {
  gate_->open();
}

ScriptedBackend::~ScriptedBackend() = default;

RunResult ScriptedBackend::next(const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> lock(mutex_);
  runs_.push_back(argv);
  if (scripted_.empty()) return defaultResult;
  RunResult result = scripted_.front();
  scripted_.pop_front();
  return result;
}

std::unique_ptr<WatchedProgram> ScriptedBackend::startWatched(const std::vector<std::string>& argv,
                                                              std::size_t maxOutput) {
  // next() takes and releases the mutex itself. The mutex is not recursive, so the lock below must
  // come after this call.
  RunResult result = next(argv);
  if (!result.started) return nullptr;
  result.finished = true;
  if (result.output.size() > maxOutput) {
    result.output.resize(maxOutput);
    result.truncated = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return std::make_unique<Program>(std::move(result), gate_, endedUnanswered_);
}

bool ScriptedBackend::start(const std::vector<std::string>& argv) { return next(argv).started; }

void ScriptedBackend::script(RunResult result) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_.push_back(std::move(result));
}

std::vector<std::vector<std::string>> ScriptedBackend::runs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runs_;
}

void ScriptedBackend::holdAnswers() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new gate leaves programs started earlier on their open one. A gate still closed is kept,
  // since releaseAnswers() opens only the current gate and programs on a replaced one would never
  // answer.
  if (gate_->isOpen()) gate_ = std::make_shared<Gate>();
}

void ScriptedBackend::releaseAnswers() {
  std::lock_guard<std::mutex> lock(mutex_);
  gate_->open();
}

int ScriptedBackend::endedUnanswered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endedUnanswered_->load();
}

bool openTarget(const std::string& target) {
  return backend().start({"xdg-open", target});
}

std::string fileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, so bytes from 0x80 up index the table with 0 to 15 instead of a negative number. A
  // space (0x20) becomes "%20", and 0xC3 becomes "%C3".
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '_' || c == '~' || c == '-';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

bool showItem(const std::string& path) {
  const std::vector<std::string> argv{"dbus-send",
                                      "--session",
                                      "--print-reply",
                                      "--dest=org.freedesktop.FileManager1",
                                      "/org/freedesktop/FileManager1",
                                      "org.freedesktop.FileManager1.ShowItems",
                                      "array:string:" + fileUri(path),
                                      "string:"};
  // Whether a file manager answers is known only after a bus round trip: not waited for.
  return backend().start(argv) || openTarget(folderOf(path));
}

}  // namespace platform::desktop
