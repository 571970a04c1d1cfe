/*
 * Gathers trace lines through a sink that captures the object itself, which is why the destructor
 * puts an empty sink in its place. Sink and readers share one mutex, so lines may arrive from
 * another thread while a test counts them.
 */
#include "usbcom/trace_capture.h"

#include "usbcom/trace.h"

namespace usbcom_testing {

TraceCapture::TraceCapture(int level) {
  NS_USBCOM::TraceHandlerInstall(
      [this](int, const char* text, unsigned) {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.emplace_back(text);
      },
      level, false);
  // The install can trace a line of its own; drop it so a test starts with none.
  clear();
}

TraceCapture::~TraceCapture() {
  NS_USBCOM::TraceHandler::instance().setSink([](int, const char*, unsigned) {});
  NS_USBCOM::TraceHandler::instance().setLevel(0);
}

std::vector<std::string> TraceCapture::lines() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_;
}

int TraceCapture::count(const std::string& needle) const {
  std::lock_guard<std::mutex> guard(mutex_);
  int n = 0;
  for (const std::string& line : lines_) n += line.find(needle) != std::string::npos ? 1 : 0;
  return n;
}

void TraceCapture::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  lines_.clear();
}

}  // namespace usbcom_testing
