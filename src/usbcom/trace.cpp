/*
 * Formats each trace line into a fixed buffer on the stack and hands it to the installed sink, or
 * to standard output when there is none. The level and the time flag are atomics that print()
 * reads without a lock; the mutex guards only the sink pointer. TraceHandlerInstall() has to set
 * the sink first, because setSink() resets the other two.
 */
#include "usbcom/trace.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace NS_USBCOM {

TraceHandler& TraceHandler::instance() {
  static TraceHandler handler;
  return handler;
}

void TraceHandler::setSink(TraceSink sink) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  sink_ = sink ? std::make_shared<const TraceSink>(std::move(sink)) : nullptr;
  timePrefix_.store(false);
  level_.store(6);
}

void TraceHandler::print(int level, const char* format, ...) {
  if (level > level_.load()) return;
  char buffer[1024];
  std::memset(buffer, 0, sizeof buffer);
  int prefix = 0;
  if (timePrefix_.load()) {
    timeval now{};
    gettimeofday(&now, nullptr);
    // Seconds modulo 1000, then milliseconds, then microseconds: 1700000123 s and 45678 us at
    // level 5 give "[T:123.045.678+5]".
    prefix = std::snprintf(buffer, sizeof buffer, "[T:%03d.%03d.%03d+%d]", static_cast<int>(now.tv_sec % 1000),
                           static_cast<int>(now.tv_usec / 1000), static_cast<int>(now.tv_usec % 1000), level);
    if (prefix < 0) prefix = 0;
  }
  va_list args;
  va_start(args, format);
  const int body = std::vsnprintf(buffer + prefix, sizeof buffer - static_cast<std::size_t>(prefix), format, args);
  va_end(args);
  buffer[sizeof buffer - 1] = '\0';
  // A line that cannot be formatted is told as the prefix's length minus one: without a prefix,
  // the largest unsigned value, which no line can have.
  const unsigned length = body < 0 ? static_cast<unsigned>(prefix) - 1u : static_cast<unsigned>(prefix + body);
  // This copy keeps the sink alive during the call, even if another thread replaces it meanwhile.
  std::shared_ptr<const TraceSink> sink;
  {
    std::lock_guard<std::mutex> guard(sinkMutex_);
    sink = sink_;
  }
  if (!sink) {
    std::printf("%s\n", buffer);
    std::fflush(stdout);
    return;
  }
  (*sink)(level, buffer, length);
}

bool TraceHandlerInstall(TraceSink sink, int level, bool timePrefix) {
  TraceHandler& handler = TraceHandler::instance();
  handler.setSink(std::move(sink));
  handler.setTimePrefix(timePrefix);
  handler.setLevel(level);
  USBCOM_TRACE(5, "NS_USBCOM::TraceHandlerInstall", "trace handler install, level:%d, time:%d", level,
               timePrefix ? 1 : 0);
  return true;
}

}  // namespace NS_USBCOM
