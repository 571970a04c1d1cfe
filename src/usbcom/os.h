// The HID library's thin layer over the system: locks (re-entrant, a one-count semaphore, a named
// mutex of this user's session), a worker thread that is never left running unjoined, a bounded
// message queue, host files, time, sleep and pseudo-random numbers, coloured console lines, and the
// two checksums of the device protocols. Waits and sleeps run on the process clock
// (foundation::clock()), so tests drive them with a fake clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

#include "foundation/files.h"

class winSimpleMutexImpl;

namespace NS_USBCOM {

// A lock that its owning thread may take again (each take needs its own Unlock).
class OSLockObject {
 public:
  virtual ~OSLockObject() = default;
  // Time-out in ms; the base lock cannot be taken: false.
  virtual bool Lock(int timeoutMs) { (void)timeoutMs; return false; }
  virtual bool Unlock() { return false; }
};

// Its lock is made with the object and cannot fail, so it has no failure to trace.
class OSCritical : public OSLockObject {
 public:
  // Waits without limit whatever the time-out; true.
  bool Lock(int timeoutMs = -1) override;
  bool Unlock() override;
  // The same, for std::lock_guard.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// A semaphore of this process with one count at most, starting at 0. Lock is Wait and Unlock is
// Post. Made with `create` false it has no semaphore: every operation gives false.
class OSSemaphore : public OSLockObject {
 public:
  explicit OSSemaphore(bool create);
  ~OSSemaphore() override;
  OSSemaphore(const OSSemaphore&) = delete;
  OSSemaphore& operator=(const OSSemaphore&) = delete;

  bool Lock(int timeoutMs) override { return Wait(timeoutMs); }
  bool Unlock() override { return Post(); }
  // Takes a pending count without waiting; true (also when none was pending).
  virtual bool Reset();
  // Takes the count, waiting at most `timeoutMs` ms of the process clock (negative: without limit,
  // 0: only looks). True when it was taken.
  virtual bool Wait(int timeoutMs);
  // Gives the count; false when it is already given.
  virtual bool Post();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A named mutex of this user's session (foundation/named_objects.h: "Local\mutex_" + name; no
// '/', '\' or ".." in the name), shared with this user's other processes. Ownership belongs to
// the object, not to a thread, and counts: each Wait needs its own Post. One thread uses an object
// at a time. Without a mutex (before Create or after Close) Wait and Post give false.
//
// Linux has no security attributes: the per-user folder of the named objects decides who may use
// the mutex, so Create takes none, and a rebuilt mutex is as open as the first one.
class OSMutex : public OSSemaphore {
 public:
  OSMutex();
  // Create(name); see IsOpen for the outcome.
  explicit OSMutex(const std::string& name);
  ~OSMutex() override;  // Close

  // Fails: a mutex has no event state to reset.
  bool Reset() override;
  // Takes the mutex, waiting at most `timeoutMs` ms of the process clock (negative: without limit;
  // 0 looks for about a millisecond). When its previous owner ended without giving it up, the
  // mutex is closed, made again and waited for once more with the same time-out. True when taken.
  bool Wait(int timeoutMs) override;
  // Gives up one take; false when this object holds none.
  bool Post() override;

  // Opens the mutex `name`, creating it when no process has it open; not taken. False when this
  // object holds a mutex already or the name cannot be used.
  virtual bool Create(const std::string& name);
  // Opens the mutex `name` only when some process has it open. False when it has not, or this
  // object holds a mutex already.
  virtual bool Open(const std::string& name);
  // Gives up every take and closes the mutex; true.
  virtual bool Close();

  bool IsOpen() const { return mutex_ != nullptr; }
  const std::string& Name() const { return name_; }

 private:
  std::unique_ptr<winSimpleMutexImpl> mutex_;
  std::string name_;  // of the last Create or Open that succeeded; a rebuild uses it
  int takes_ = 0;
};

// A worker thread named `name` (at most 15 characters show). Start runs the body repeatedly while
// running: the body function when one was given, else Main(); it ends when the body returns false
// or a close clears the running flag. The thread is never terminated nor detached: a thread still
// held is joined by the next Start, a hard close or the destructor, so the body must return within
// a bounded time once IsRunning() turns false.
class OSThread {
 public:
  explicit OSThread(std::string name) : name_(std::move(name)) {}
  // Clears the running flag and joins a thread still held. Destroying the object from its own
  // thread is a fault of the caller and ends the program.
  virtual ~OSThread();
  OSThread(const OSThread&) = delete;
  OSThread& operator=(const OSThread&) = delete;

  // Closes any previous thread (hard) first, then starts one with `stackSize` bytes of stack (0:
  // the system's default; a smaller size than the system allows is raised to it, any other rounded
  // up to whole pages). False when the thread could not be made, also when the system cannot give
  // that stack (never started with another one).
  bool Start(std::size_t stackSize = 0);
  bool Start(std::function<bool()> body);
  // Hard (the default): clears the running flag and joins, however long the body takes; true.
  // Closes on several threads at once join the thread once and all return when it has ended.
  // Soft: clears the running flag and waits up to 1000 ms of the process clock for the thread to
  // end, tracing the wait's result (0, or ETIMEDOUT); a thread that ended is joined (true); one
  // that did not stays held (false; HasThread() stays true) and is joined later as above. On the
  // thread itself both only clear the running flag and give false (a join there would never
  // return); a Linux thread is never terminated.
  bool CloseThread(bool soft = false);
  // Waits up to 500 ms of the process clock for the thread to end. True when it has ended (it is
  // still held until a close joins it); false without a thread or when it still runs.
  bool WaitExit();
  // Sets the thread's level to `percent` (clamped to 0..100) x 17 / 100. False without a thread.
  // Linux lets an unprivileged thread only lower its scheduling, and every level here asks for at
  // least the normal one, so the level is recorded for GetPriority, not applied.
  bool SetPriority(int percent);
  // The level x 50; 0 without a thread.
  int GetPriority() const;

  bool IsRunning() const { return running_.load(); }
  bool HasThread() const { return hasThread_; }

 protected:
  virtual bool Main() { return false; }
  virtual void OnStart() {}
  virtual void OnStop() {}

 private:
  static void* Entry(void* self);
  void Run();
  // Waits for the thread's end up to `timeoutMs` (negative: without limit). True when it ended.
  bool WaitEnded(int timeoutMs);
  // Joins and forgets the thread; false on the thread itself.
  bool Join();

  std::string name_;
  std::function<bool()> body_;
  std::atomic<bool> running_{false};
  pthread_t thread_{};
  std::atomic<bool> hasThread_{false};  // also read by the thread itself and by waiters
  int level_ = 0;
  std::mutex joinMutex_;  // one join of the thread, however many closes run at once
  std::mutex exitMutex_;  // guards ended_ and tid_
  std::condition_variable exitSignal_;
  bool ended_ = false;
  unsigned tid_ = 0;  // the kernel's id of the thread, for the traces
};

// A bounded queue of byte messages for any number of senders and receivers. It holds `capacity`
// messages of at most size + 15 bytes each (longer ones are cut). Time-outs in ms: negative waits
// without limit, 0 does not wait, positive waits at most once that long.
class OSMessageQ {
 public:
  // `flag` is kept for the caller (Flag()); nothing in the queue depends on it.
  OSMessageQ(int capacity, int size, int flag = 0);

  // Bytes queued (min(length, maximum)); 0 when the queue stayed full, or once `ended` (when given)
  // is true: it is looked at when the wait wakes, so the caller that makes it true calls WakeSenders.
  int Send(const void* data, int length, int timeoutMs, const std::function<bool()>& ended = nullptr);
  void WakeSenders();
  // Bytes copied of the oldest message (min(its length, capacity); the rest of it is lost); 0 when
  // the queue stayed empty.
  int Recv(void* buffer, int capacity, int timeoutMs);
  // Takes the oldest message without waiting, copied as Recv copies it; -1 when none is queued (a
  // look and a take in one step: another receiver cannot take the message in between).
  int TryRecv(void* buffer, int capacity);
  int Pending();
  int Remaining();
  // Drops every queued message.
  void Reset();
  // Forgets wake-ups that no waiter took, keeping the messages. A wait here looks at the queue
  // itself rather than at a count of wake-ups, so none is ever left over: there is nothing to do.
  void ClearSignals() {}
  int MaxMessageSize() const { return maxMessage_; }
  int Flag() const { return flag_; }

 private:
  // With mutex_ held and a message queued.
  int TakeOldest(void* buffer, int capacity);

  const int capacity_;
  const int maxMessage_;
  const int flag_;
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
  // Open(path, mode); see IsOpen for the outcome.
  OSFile(const std::string& path, const char* mode) { Open(path, mode); }
  OSFile(const std::u16string& path, const std::u16string& mode) { Open(path, mode); }
  ~OSFile() { Close(); }
  OSFile(const OSFile&) = delete;
  OSFile& operator=(const OSFile&) = delete;

  // Origins of Seek.
  static constexpr std::uint32_t kFromStart = 0x80000000u;
  static constexpr std::uint32_t kFromHere = 0x80000001u;
  static constexpr std::uint32_t kToEnd = 0x80000002u;
  static constexpr int kLongLine = 4096;

  // `mode` as for fopen ("rb", "wb", ...). '\' in the path counts as '/'. Paths of 512 bytes or more
  // are refused. True when it opened.
  bool Open(const std::string& path, const char* mode);
  // The same with a UTF-16 path and mode; paths of 512 units or more are refused.
  bool Open(const std::u16string& path, const std::u16string& mode);
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  std::size_t Read(void* buffer, std::size_t n);
  std::size_t Write(const void* buffer, std::size_t n);
  // kFromStart: to `offset` from the start; kToEnd: to the end (`offset` is not used); any other
  // origin: by `offset` from the current position. True when it moved.
  bool Seek(std::uint32_t origin, long long offset);
  bool Skip(long long offset) { return Seek(kFromHere, offset); }
  // The position in bytes; -1 when closed or unknown.
  long long Tell();
  // One line as fgets reads it (its LF kept, at most n - 1 bytes, NUL-terminated). True when
  // something was read; false for a buffer with no room for a byte (n below 2).
  bool GetLine(char* buffer, int n);
  // One line of at most kLongLine - 1 bytes into `line`, read as above.
  bool GetLine(std::string& line);
  // Formatted text; the characters written, 0 when closed or on failure.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // `text` unchanged; true when all of it was written.
  bool PutText(const std::string& text);
  // Length of the stream in bytes (the position is kept); -1 on failure.
  long long Size();
  bool Flush();

 private:
  bool OpenConverted(std::string path, const char* mode);

  std::FILE* file_ = nullptr;
};

// A host file written in full or not at all, through foundation's FileReplacement: the bytes go to
// a copy of their own that Commit() puts in the file's place, so a failed copy never costs the
// user a file they had (but see Commit), and two at once never share one (of two that rename, the
// first committed stands: the other's Commit finds another file at the path and fails; a file
// written in place keeps the last). A link is followed; a folder, FIFO, device node or socket is
// refused by Open(); a new file gets 0666 less the umask, as a file opened "wb" does; a former
// file keeps its permission bits (without setuid, setgid and sticky), owner and access ACL.
// Another user's file in a sticky folder others may write (as /tmp) is refused (see
// foundation/files.h).
class OSFileReplacement {
 public:
  OSFileReplacement() = default;
  OSFileReplacement(const OSFileReplacement&) = delete;
  OSFileReplacement& operator=(const OSFileReplacement&) = delete;

  // The same path rules as OSFile::Open (a "\" is taken as "/", 500 characters at most). True when
  // the copy was made.
  bool Open(const std::string& path);
  // `n`, or 0 when not all could be written.
  std::size_t Write(const void* buffer, std::size_t n);
  // Puts the copy in the file's place. False leaves the file as it was, unless an in-place write
  // was cut short (part old, part new; see foundation/files.h).
  bool Commit();
  // Why Open, Write or Commit failed, naming the path.
  std::string Error() const;

 private:
  FileReplacement file_;
  std::string refusal_;  // a path refused before it reached file_
};

// Seconds since 1970 of the local wall clock and the current millisecond × 1000.
void osGetTimeOfDay(long long& seconds, long& microseconds);
// A monotonic microsecond counter, cut to 32 bits.
std::uint32_t osGetMicroseconds();
// Milliseconds of the process clock (monotonic).
std::int64_t osGetMs();
// Sleeps on the process clock.
void osSleepMs(int ms);
// Formatted text to standard output: bright green (notice) or bright red (error) on a terminal,
// after which the terminal's own colours are set back; plain text elsewhere.
void osPrintNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void osPrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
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
