/*
 * Callers' threads turn a log call into finished text with a time and thread id and put it in an
 * in-memory queue; a single storage thread takes the records out and does the file, socket and
 * stderr output. The queue has its own mutex and works without the storage, so records made before
 * the storage starts wait there. A second mutex coordinates sleeping, draining and stopping, and a
 * third serialises configuring, starting and stopping; they nest in the order control_,
 * wakeMutex_, queue mutex. A channel gets a file only once openLogChannel has configured it, which
 * is possible only while the storage is stopped.
 */
#include "foundation/log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "foundation/app_folders.h"
#include "foundation/config_store.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/task_thread.h"

namespace {

constexpr int kChannels = 10;
constexpr int kMessageBuffer = 2048;
constexpr int kMessageLimit = 2045;  // bytes formatted, terminator included
constexpr int kHeaderBuffer = 512;

int channelSlot(int channel) { return channel >= 0 && channel < kChannels ? channel : 0; }

int processId() {
  static const int pid = static_cast<int>(::getpid());
  return pid;
}

// The queue of records. Made at first use and never destroyed, so that logging stays safe during
// the process's exit, after the storage has stopped.
class LogQueue {
 public:
  static LogQueue& instance() {
    static LogQueue* queue = new LogQueue;
    return *queue;
  }

  void setEnabled(bool enabled) { enabled_ = enabled; }
  void setMaxRecords(int maxRecords) { maxRecords_ = maxRecords; }

  void push(LogRecord record) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const int limit = maxRecords_;
    // The record that is popped already had its number, so the loss shows as a gap. With a limit
    // of 1024 and 1024 records queued, one goes, one comes, and the size stays 1024.
    if (limit > 0 && records_.size() >= static_cast<std::size_t>(limit)) {
      records_.pop_front();
      ++dropped_;
    }
    // Numbering and insertion share one lock, so within a channel the numbers rise in queue order.
    record.seq = ++counters_[channelSlot(record.channel)];
    records_.push_back(std::move(record));
  }

  // A pending drop notice is delivered without taking a queued record. A result of 0 therefore
  // still means that `out` was filled; only -1 means there was nothing.
  int pop(LogRecord& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dropped_ > 0) {
      // Say how many records were lost before the next one. The notice is not a numbered record
      // (sequence 0), so the gap in the numbers stays visible.
      out = LogRecord{};
      out.channel = 1;
      out.level = 'W';
      out.tag = "LOG";
      out.message = formatToString("log queue full: %llu records dropped\r\n",
                                   static_cast<unsigned long long>(dropped_));
      getLocalTime(out.time);
      out.threadId = currentThreadId();
      dropped_ = 0;
      return static_cast<int>(records_.size());
    }
    if (records_.empty()) return -1;
    out = std::move(records_.front());
    records_.pop_front();
    return static_cast<int>(records_.size());
  }

  bool empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unreported drop count is content too, because pop would still deliver its notice.
    return records_.empty() && dropped_ == 0;
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> enabled_{true};
  std::atomic<int> maxRecords_{kLogQueueLimitBeforeStart};
  std::deque<LogRecord> records_;
  std::array<std::uint64_t, kChannels> counters_{};
  std::uint64_t dropped_ = 0;
};

// One channel's limits and its current file. A `maxBytes` of 0 marks a channel that was never
// configured; rotate opens no file for it.
struct LogChannel {
  std::uint32_t maxBytes = 0;
  int maxFiles = 0;
  std::uint32_t curSize = 0;
  int curIndex = 0;
  std::string dir;
  std::string name;
  FILE* file = nullptr;

  std::string fileName(int index) const { return formatToString("%s%s-%d.log", dir.c_str(), name.c_str(), index); }
};

// The storage: channel files, the UDP copy and the storage thread. Never destroyed (see LogQueue);
// stopped and flushed by an exit handler instead.
class LogStorage {
 public:
  static LogStorage& instance() {
    static LogStorage* storage = [] {
      auto* made = new LogStorage;
      // The handler is registered with the first use of the storage, which can be the first log
      // call, since enqueueing also wakes the storage.
      std::atexit([] { LogStorage::instance().shutDown(); });
      return made;
    }();
    return *storage;
  }

  bool openChannel(int channel, std::string name, int maxBytes, int maxFiles, std::string dir) {
    std::lock_guard<std::recursive_mutex> lock(control_);
    if (running_) return false;
    if (dir.empty()) dir = getLogDir();
    if (!pathIsDir(dir)) pathFileMkdir(dir);
    if (channel < 0 || channel >= kChannels) return false;
    if (maxBytes < 1) maxBytes = 10240;
    if (maxFiles < 1) maxFiles = 1;
    if (name.empty()) name = formatToString("log_%d_", channel);
    LogChannel& slot = channels_[channel];
    // fileName puts nothing between `dir` and `name`, so the separator has to be part of the
    // stored folder.
    const std::string joined = pathJoin(dir, "/");
    if (slot.file != nullptr && (joined != slot.dir || name != slot.name)) {
      // A channel moved to other files must not go on writing into the old one.
      std::fclose(slot.file);
      slot.file = nullptr;
      // Back at index 0, rotate searches the new set of files from its beginning.
      slot.curIndex = 0;
      slot.curSize = 0;
    }
    slot.dir = joined;
    slot.name = name;
    slot.maxBytes = static_cast<std::uint32_t>(maxBytes);
    slot.maxFiles = maxFiles;
    return true;
  }

  void start(std::string dir) {
    setLogQueueEnabled(true);
    setLogQueueMaxRecords(kLogQueueLimitRunning);
    std::lock_guard<std::recursive_mutex> lock(control_);
    if (running_) return;
    startDir_ = std::move(dir);
    {
      std::lock_guard<std::mutex> wake(wakeMutex_);
      // Set before the thread exists: run() leaves its loop when it finds the queue empty and
      // `running_` false. `idle_` is cleared because an earlier run ends with it true, which would
      // let flush succeed too early.
      running_ = true;
      idle_ = false;
    }
    // Read from the configuration only while unset, so a restart keeps the values found earlier.
    if (server_.empty()) server_ = getConfigStore().getConfigString("log", "server", "", false);
    if (port_ == 0) port_ = static_cast<int>(getConfigStore().getConfigLong("log", "port", 514, false));
    thread_ = IThreadImpl::create([this](IThreadShadow*) { run(); }, "log");
    if (!thread_->start()) {
      std::lock_guard<std::mutex> wake(wakeMutex_);
      running_ = false;
      thread_.reset();
    }
  }

  void stop() {
    // Disabling the queue comes first, so the storage thread has a bounded backlog to write before
    // it ends.
    setLogQueueEnabled(false);
    std::lock_guard<std::recursive_mutex> lock(control_);
    {
      std::lock_guard<std::mutex> wake(wakeMutex_);
      running_ = false;
      wakeCondition_.notify_all();
    }
    if (thread_) {
      // control_ is held while the thread is being ended, so nothing that runs on the storage
      // thread may take control_.
      thread_->stop();
      thread_.reset();
    }
  }

  void wake() {
    std::lock_guard<std::mutex> wake(wakeMutex_);
    wakeCondition_.notify_all();
  }

  bool flush(int timeoutMs) {
    std::unique_lock<std::mutex> wake(wakeMutex_);
    // Both conditions are needed: an empty queue alone could hide a record taken but not yet
    // written, and `idle_` stays true for a moment after a push, until the thread wakes. Records
    // that other threads add meanwhile prolong the wait. A stop ends it early, and the final check
    // of `running_` then gives false.
    return drainedCondition_.wait_for(wake, std::chrono::milliseconds(timeoutMs), [this] {
      return !running_ || (idle_ && LogQueue::instance().empty());
    }) && running_;
  }

  void shutDown() {
    stop();
    std::lock_guard<std::recursive_mutex> lock(control_);
    for (LogChannel& channel : channels_) {
      if (channel.file) {
        std::fclose(channel.file);
        channel.file = nullptr;
      }
    }
  }

 private:
  // The tracer check runs once, and its result decides the stderr echo for the rest of the
  // process. Nothing called here may log: that would re-enter instance() while its static is still
  // being initialised.
  LogStorage() : debuggerPresent_(isDebuggerPresent()) {}

  void run() {
    setCurrentThreadName("log");
    openSocket();
    LogRecord record;
    for (;;) {
      while (popLogRecord(record) >= 0) write(record);
      std::unique_lock<std::mutex> wake(wakeMutex_);
      // Checked under the wake mutex: a record or a stop that comes now signals after this check.
      if (LogQueue::instance().empty()) {
        // Idle holds no record taken and not yet written: it ends under the mutex, before the
        // next pop.
        idle_ = true;
        drainedCondition_.notify_all();
        // Tested only with the queue found empty, so a stop still gets the whole backlog written.
        // A spurious wake-up does no harm: the loop just looks at the queue again.
        if (!running_) break;
        wakeCondition_.wait(wake);
        idle_ = false;
      }
    }
    const std::string exitLine = formatToString("[%d] %s", processId(), "Log module exit.\n");
    // Goes straight to the channel without a header, as the loop that empties the queue has ended.
    writeToChannel(channels_[1], exitLine.data(), exitLine.size(), "");
  }

  void openSocket() {
    if (socket_ > 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Only a numeric IPv4 address is accepted, not a host name. On any early return `socket_`
    // stays -1 and write() sends no datagrams.
    if (server_.empty() || ::inet_pton(AF_INET, server_.c_str(), &address.sin_addr) != 1) return;
    if (port_ <= 0 || port_ > 65535) return;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    destination_ = address;
  }

  void write(const LogRecord& record) {
    const std::string header = formatLogHeader(record);
    writeToChannel(channels_[channelSlot(record.channel)], record.message.data(), record.message.size(), header);
    if (socket_ > 0) {
      const std::string datagram = header + record.message;
      ::sendto(socket_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination_),
               sizeof destination_);
    }
    if (debuggerPresent_ && record.channel != 2 && record.channel != 5 && record.channel != 7) {
      std::fputs(header.c_str(), stderr);
      std::fwrite(record.message.data(), 1, record.message.size(), stderr);
    }
  }

  void writeToChannel(LogChannel& channel, const char* text, std::size_t length, const std::string& header) {
    // Files are opened at the first write. A channel that still has none afterwards drops the
    // text.
    if (channel.file == nullptr) rotate(channel);
    if (channel.file == nullptr) return;
    std::fwrite(header.data(), 1, header.size(), channel.file);
    std::fwrite(text, 1, length, channel.file);
    channel.curSize += static_cast<std::uint32_t>(header.size() + length);
    // The flush must come before rotate, which judges the file by its size on disk.
    std::fflush(channel.file);
    // Checked after writing, so records are never split and a file may exceed its limit by part of
    // one. With a limit of 10240, a size of 10200 and 100 new bytes, the file ends at 10300 and
    // the next one is opened.
    if (channel.curSize >= channel.maxBytes) rotate(channel);
  }

  void rotate(LogChannel& channel) {
    if (channel.maxBytes == 0 || channel.maxFiles == 0 || channel.dir.empty() || channel.name.empty()) return;
    bool append = false;
    // Looks from the current index for the first file that is missing or still has room. After a
    // restart this resumes a partly filled file instead of starting a new one.
    while (channel.curIndex < channel.maxFiles) {
      const std::string name = channel.fileName(channel.curIndex);
      if (!pathFileExist(name)) break;
      if (pathFileSize(name) < channel.maxBytes) {
        append = true;
        break;
      }
      ++channel.curIndex;
    }
    if (channel.file) {
      std::fclose(channel.file);
      channel.file = nullptr;
    }
    // Every file is full, so the oldest goes and the others move down one index. With three files,
    // 0 is removed, 1 becomes 0, 2 becomes 1, and writing continues in a new 2. The ascending
    // order matters: each rename needs its target name freed by the step before.
    if (channel.curIndex >= channel.maxFiles) {
      pathRemoveFile(channel.fileName(0));
      for (int i = 1; i < channel.maxFiles; ++i) pathRenameFile(channel.fileName(i), channel.fileName(i - 1));
      channel.curIndex = channel.maxFiles - 1;
    }
    channel.file = open_file(channel.fileName(channel.curIndex), "ab+");
    if (channel.file == nullptr) return;
    if (append) {
      // The size is taken from the position, which in append mode need not be at the end before
      // the first write.
      std::fseek(channel.file, 0, SEEK_END);
      channel.curSize = static_cast<std::uint32_t>(std::ftell(channel.file));
    } else {
      std::fseek(channel.file, 0, SEEK_SET);
      channel.curSize = 0;
    }
  }

  std::recursive_mutex control_;
  std::mutex wakeMutex_;
  std::condition_variable wakeCondition_;
  std::condition_variable drainedCondition_;
  bool running_ = false;  // written under both control_ and wakeMutex_
  bool idle_ = false;     // under wakeMutex_: the storage thread waits with every record written
  // Used without a lock: openChannel changes them only while `running_` is false, otherwise they
  // belong to the storage thread.
  std::array<LogChannel, kChannels> channels_;
  std::shared_ptr<IThreadImpl> thread_;
  std::string startDir_;
  std::string server_;
  int port_ = 0;
  sockaddr_in destination_{};
  int socket_ = -1;
  const bool debuggerPresent_;
};

// Formats into the message buffer and normalises the line end to CR LF.
std::string formatMessage(const char* format, va_list args) {
  char buffer[kMessageBuffer] = {};
  const int n = std::vsnprintf(buffer, kMessageLimit, format, args);
  // Here `n` is the full length, so the upper bound admits only uncut text: at 2044 the last
  // terminator lands at index 2046 of 2048. "abc\n" has n = 4 and becomes "abc\r\n". Texts under
  // three bytes or cut by the limit are returned as they are.
  if (n >= 3 && n <= kMessageLimit - 1) {
    if (buffer[n - 2] == '\r') {
      // already CR LF (or CR followed by one more character)
    } else if (buffer[n - 1] == '\n') {
      buffer[n - 1] = '\r';
      buffer[n] = '\n';
      buffer[n + 1] = '\0';
    } else {
      buffer[n] = '\r';
      buffer[n + 1] = '\n';
      buffer[n + 2] = '\0';
    }
  }
  return std::string(buffer);
}

}  // namespace

void logWriteV(char level, int channel, const char* tag, const char* format, va_list args) {
  // Formatting happens in the caller's thread, so pointer arguments need not outlive the call.
  enqueueLogRecord(level, tag ? tag : "", formatMessage(format ? format : "", args), channel);
}

void logWrite(char level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logWriteV(level, 1, tag, format, args);
  va_end(args);
}

void loader_trace(int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logWriteV(static_cast<char>(level), 4, tag, format, args);
  va_end(args);
}

bool openLogChannel(int channel, std::string name, int maxBytes, int maxFiles, std::string dir) {
  return LogStorage::instance().openChannel(channel, std::move(name), maxBytes, maxFiles, std::move(dir));
}

void startLogStorage(std::string dir) { LogStorage::instance().start(std::move(dir)); }

bool flushLogStorage(int timeoutMs) { return LogStorage::instance().flush(timeoutMs); }

void stopLogStorage() { LogStorage::instance().stop(); }

void setLogQueueEnabled(bool enabled) { LogQueue::instance().setEnabled(enabled); }

void setLogQueueMaxRecords(int maxRecords) { LogQueue::instance().setMaxRecords(maxRecords); }

void enqueueLogRecord(char level, const char* tag, const std::string& message, int channel) {
  LogRecord record;
  record.channel = channel;
  record.level = level;
  record.tag = tag ? tag : "";
  record.message = message;
  // Taken before the queue's lock, so records of two threads may be numbered in a slightly
  // different order than their times.
  getLocalTime(record.time);
  record.threadId = currentThreadId();
  LogQueue::instance().push(std::move(record));
  // Must follow the push: the storage thread checks the queue under the mutex that wake() takes,
  // so it either sees the record or is already waiting when the signal comes.
  wakeLogStorage();
}

int popLogRecord(LogRecord& out) { return LogQueue::instance().pop(out); }

void wakeLogStorage() { LogStorage::instance().wake(); }

std::string formatLogHeader(const LogRecord& record) {
  char header[kHeaderBuffer];
  // Sequence number 42 prints as [0000042]; longer numbers are not cut to seven digits. A very
  // long tag uses up the buffer and cuts off what follows it.
  std::snprintf(header, sizeof header, "%.2d-%.2d %.2d:%.2d:%.2d.%.3d %c/%s(%d:%d)[%.7llu]: ", record.time.wMonth,
                record.time.wDay, record.time.wHour, record.time.wMinute, record.time.wSecond,
                record.time.wMilliseconds, record.level, record.tag.empty() ? "Who?" : record.tag.c_str(), processId(),
                static_cast<int>(record.threadId), static_cast<unsigned long long>(record.seq));
  return header;
}

bool isDebuggerPresent() {
  // /proc files report no size, so they are read line by line rather than whole.
  FILE* status = open_file("/proc/self/status", "r");
  if (status == nullptr) return false;
  bool traced = false;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // The ten characters compared are the label, and atoi skips the blank after it. A value of 0
    // means no tracer; any other is the tracer's process id.
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      traced = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(status);
  return traced;
}
