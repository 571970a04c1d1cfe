// The HID library's thin layer over the system: a re-entrant lock, a worker thread that is always
// joined, a bounded message queue, host files, time, sleep and pseudo-random numbers, and the two
// checksums of the device protocols. Waits and sleeps run on the process clock
// (foundation::clock()), so tests drive them with a fake clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NS_USBCOM {

// A lock that its owning thread may take again (each take needs its own Unlock).
class OSLockObject {
 public:
  virtual ~OSLockObject() = default;
  // Time-out in ms; the base lock cannot be taken: false.
  virtual bool Lock(int timeoutMs) { (void)timeoutMs; return false; }
  virtual bool Unlock() { return false; }
};

class OSCritical : public OSLockObject {
 public:
  // Waits without limit whatever the time-out; true.
  bool Lock(int timeoutMs = -1) override;
  bool Unlock() override;

 private:
  std::recursive_mutex mutex_;
};

// A worker thread named `name` (at most 15 characters show). Start runs the body repeatedly while
// running: the body function when one was given, else Main(); it ends when the body returns false
// or CloseThread clears the running flag. CloseThread always joins: the body must return within a
// bounded time once IsRunning() turns false.
class OSThread {
 public:
  explicit OSThread(std::string name) : name_(std::move(name)) {}
  virtual ~OSThread();  // CloseThread
  OSThread(const OSThread&) = delete;
  OSThread& operator=(const OSThread&) = delete;

  // Closes any previous thread first. False when the thread could not be created.
  bool Start();
  bool Start(std::function<bool()> body);
  // Clears the running flag and joins. Never called from the thread itself (that would deadlock;
  // it is refused and gives false). True otherwise.
  bool CloseThread();
  bool IsRunning() const { return running_.load(); }
  bool HasThread() const { return thread_.joinable(); }

 protected:
  virtual bool Main() { return false; }
  virtual void OnStart() {}
  virtual void OnStop() {}

 private:
  void Run();

  std::string name_;
  std::function<bool()> body_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// A bounded queue of byte messages for any number of senders and receivers. It holds `capacity`
// messages of at most size + 15 bytes each (longer ones are cut). Time-outs in ms: negative waits
// without limit, 0 does not wait, positive waits at most once that long.
class OSMessageQ {
 public:
  OSMessageQ(int capacity, int size);

  // Bytes queued (min(length, maximum)); 0 when the queue stayed full.
  int Send(const void* data, int length, int timeoutMs);
  // Bytes copied of the oldest message (min(its length, capacity); the rest of it is lost); 0 when
  // the queue stayed empty.
  int Recv(void* buffer, int capacity, int timeoutMs);
  int Pending();
  int Remaining();
  // Drops every queued message.
  void Reset();
  int MaxMessageSize() const { return maxMessage_; }

 private:
  const int capacity_;
  const int maxMessage_;
  std::mutex mutex_;
  std::condition_variable space_;
  std::condition_variable data_;
  std::deque<std::vector<std::uint8_t>> messages_;
};

// A host file over the C library's buffered stream, opened close-on-exec (created files 0600).
// Every operation on a closed file gives 0 or false.
class OSFile {
 public:
  OSFile() = default;
  ~OSFile() { Close(); }
  OSFile(const OSFile&) = delete;
  OSFile& operator=(const OSFile&) = delete;

  // `mode` as for fopen ("rb", "wb", ...). '\' in the path counts as '/'. Paths of 512 bytes or more
  // are refused. True when it opened.
  bool Open(const std::string& path, const char* mode);
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  std::size_t Read(void* buffer, std::size_t n);
  std::size_t Write(const void* buffer, std::size_t n);
  // Length of the stream in bytes (the position is kept); -1 on failure.
  long long Size();
  bool Flush();

 private:
  std::FILE* file_ = nullptr;
};

// A host file written in full or not at all: the bytes go to "<path>.part" beside it, which
// Commit() moves over `path`. Without a successful Commit() the partial file is removed and
// whatever was at `path` stays, so a failed copy never costs the user a file they had.
class OSFileReplacement {
 public:
  OSFileReplacement() = default;
  ~OSFileReplacement();
  OSFileReplacement(const OSFileReplacement&) = delete;
  OSFileReplacement& operator=(const OSFileReplacement&) = delete;

  // The same path rules as OSFile::Open. True when the partial file was made.
  bool Open(const std::string& path);
  std::size_t Write(const void* buffer, std::size_t n);
  // Flushes, closes and moves the partial file over the target. False leaves the target as it was.
  bool Commit();

 private:
  OSFile file_;
  std::string target_;
  std::string partial_;
};

// Seconds since 1970 of the local wall clock and the current millisecond × 1000.
void osGetTimeOfDay(long long& seconds, long& microseconds);
// A monotonic microsecond counter, cut to 32 bits.
std::uint32_t osGetMicroseconds();
// Milliseconds of the process clock (monotonic).
std::int64_t osGetMs();
// Sleeps on the process clock.
void osSleepMs(int ms);
// Pseudo-random 0..32767 and its seed (process-wide, thread-safe).
int osRand();
void osSrand(unsigned seed);
// CRC-32 (IEEE 802.3, reflected 0xEDB88320), chained: start with 0; osCrc32("123456789", 9, 0) is
// 0xCBF43926.
std::uint32_t osCrc32(const void* data, std::size_t length, std::uint32_t crc);
// CRC-16, polynomial 0x1021 not reflected, the start value taken as is; the result is the inverse
// of the register.
std::uint16_t osCrc16(const void* data, std::size_t length, std::uint16_t crc);

}  // namespace NS_USBCOM
