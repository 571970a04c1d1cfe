#include "platform/desktop.h"

#include <atomic>

namespace platform::desktop {

Backend& linuxBackend();  // linux/desktop_spawn.cpp

namespace {

std::atomic<Backend*> g_backend{nullptr};

// xdg-open and dbus-send hand over and return; a handler that keeps them longer is left running.
constexpr int kHandOverWaitMs = 10000;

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

RunResult ScriptedBackend::run(const std::vector<std::string>& argv, std::size_t maxOutput, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  runs_.push_back(argv);
  RunResult result = defaultResult;
  if (!scripted_.empty()) {
    result = scripted_.front();
    scripted_.pop_front();
  }
  if (result.output.size() > maxOutput) {
    result.output.resize(maxOutput);
    result.truncated = true;
  }
  return result;
}

void ScriptedBackend::script(RunResult result) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_.push_back(std::move(result));
}

std::vector<std::vector<std::string>> ScriptedBackend::runs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runs_;
}

bool openTarget(const std::string& target) {
  const RunResult result = backend().run({"xdg-open", target}, 0, kHandOverWaitMs);
  return result.started && (!result.finished || result.exitStatus == 0);
}

std::string fileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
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
  const RunResult result = backend().run(argv, 0, kHandOverWaitMs);
  if (result.started && result.finished && result.exitStatus == 0) return true;
  return openTarget(folderOf(path));
}

}  // namespace platform::desktop
