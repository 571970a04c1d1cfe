#include "platform/desktop.h"

#include <atomic>

namespace platform::desktop {

Backend& linuxBackend();  // linux/desktop_spawn.cpp

namespace {

std::atomic<Backend*> g_backend{nullptr};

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

RunResult ScriptedBackend::next(const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> lock(mutex_);
  runs_.push_back(argv);
  if (scripted_.empty()) return defaultResult;
  RunResult result = scripted_.front();
  scripted_.pop_front();
  return result;
}

RunResult ScriptedBackend::run(const std::vector<std::string>& argv, std::size_t maxOutput, int) {
  RunResult result = next(argv);
  if (result.output.size() > maxOutput) {
    result.output.resize(maxOutput);
    result.truncated = true;
  }
  return result;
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

bool openTarget(const std::string& target) {
  return backend().start({"xdg-open", target});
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
  // Whether a file manager answers is known only after a bus round trip: not waited for.
  return backend().start(argv) || openTarget(folderOf(path));
}

}  // namespace platform::desktop
