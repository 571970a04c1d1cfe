/*
 * Builds the HID library's system layer from pthreads, the C++ standard locks, C streams and the
 * foundation helpers. The semaphore, the thread and the queue each wait through
 * foundation::waitFor on a condition checked under their own mutex, so a stray wake-up does not
 * end a wait. A worker goes from Start through Entry to Run; a close clears running_, may wait for
 * ended_, and then joins. OSMutex keeps the semaphore's interface but none of its state, and works
 * on a named mutex instead. The files, clocks, random numbers and checksums stand apart from
 * these.
 */
#include "usbcom/os.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/checksums.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/named_objects.h"
#include "foundation/strings.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

bool OSCritical::Lock(int) {
  mutex_.lock();
  return true;
}

bool OSCritical::Unlock() {
  mutex_.unlock();
  return true;
}

// ---- OSSemaphore ----

struct OSSemaphore::State {
  std::mutex mutex;
  std::condition_variable given;
  // A bool, which is what limits the semaphore to one count.
  bool count = false;
};

OSSemaphore::OSSemaphore(bool create) {
  if (create) state_ = std::make_unique<State>();
}

OSSemaphore::~OSSemaphore() = default;

bool OSSemaphore::Reset() {
  if (!state_) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->count = false;
  return true;
}

bool OSSemaphore::Wait(int timeoutMs) {
  if (!state_) return false;
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!foundation::waitFor(lock, s.given, timeoutMs, [&s] { return s.count; })) return false;
  // Taken under the same lock that saw it, so two waiters cannot both pass on one Post.
  s.count = false;
  return true;
}

bool OSSemaphore::Post() {
  if (!state_) return false;
  State& s = *state_;
  std::lock_guard<std::mutex> guard(s.mutex);
  // Posts do not pile up: two in a row give true then false, and one Wait passes.
  if (s.count) return false;
  s.count = true;
  s.given.notify_one();
  return true;
}

// ---- OSMutex ----

OSMutex::OSMutex() : OSSemaphore(false) {}

// Inside a constructor this calls OSMutex's own Create, even when a derived class overrides it.
OSMutex::OSMutex(const std::string& name) : OSSemaphore(false) { Create(name); }

OSMutex::~OSMutex() { Close(); }

bool OSMutex::Reset() {
  USBCOM_TRACE(4, "OSMutex::Reset", "ResetEvent handle");
  return false;
}

bool OSMutex::Create(const std::string& name) {
  static constexpr const char* kFn = "OSMutex::Create";
  USBCOM_TRACE(6, kFn, "mutex create");
  if (mutex_) {
    USBCOM_TRACE(4, kFn, "handle exist");
    return false;
  }
  // Made in a local first, so a failed create leaves mutex_ empty and name_ as it was.
  auto made = std::make_unique<winSimpleMutexImpl>();
  if (!made->create(name)) {
    USBCOM_TRACE(4, kFn, "can't create mutex , invalid handle value\n");
    return false;
  }
  mutex_ = std::move(made);
  name_ = name;
  takes_ = 0;
  return true;
}

bool OSMutex::Open(const std::string& name) {
  // Looks before creating, because create() makes a mutex that nobody has open.
  if (mutex_ || !isNamedMutexOpen(name)) return false;
  auto made = std::make_unique<winSimpleMutexImpl>();
  // Created new: its last holder closed it since the look, so there was nothing to open.
  if (!made->create(name) || made->isCreatedNew()) return false;
  mutex_ = std::move(made);
  name_ = name;
  takes_ = 0;
  return true;
}

bool OSMutex::Close() {
  mutex_.reset();  // gives up every take with the handle
  takes_ = 0;
  return true;
}

bool OSMutex::Wait(int timeoutMs) {
  static constexpr const char* kFn = "OSMutex::Wait";
  if (!mutex_) return false;
  // The named lock waits without limit below 1 ms: a look gets one millisecond.
  const int ms = timeoutMs < 0 ? -1 : std::max(timeoutMs, 1);
  // The lock's abandoned mark stays once set: only its change tells of this wait.
  const bool markedBefore = mutex_->wasAbandoned();
  int result = mutex_->lock(ms);
  if (result != 0) return false;
  // A mark left by an earlier wait counts as a normal take. The rebuild below runs when the mark
  // appeared during this very lock().
  if (markedBefore || !mutex_->wasAbandoned()) {
    ++takes_;
    return true;
  }
  USBCOM_TRACE(4, kFn, "mutex lock return ERROR_WAIT_NO_CHILDREN, there may be a deadlock.");
  USBCOM_TRACE(4, kFn, "rebuild mutex to ensure normal use");
  const std::string name = name_;
  // Create refuses while a mutex is held, so the old one goes first. This also gives up the take
  // just won, which is why the lock has to be waited for again. If Create then fails, the object
  // is left without a mutex.
  Close();
  if (!Create(name)) return false;
  // Gets the full time-out again: a Wait(1000) that rebuilds may last close to 2000 ms. On failure
  // the new mutex stays open but not taken.
  result = mutex_->lock(ms);
  USBCOM_TRACE(4, kFn, "mutex lock return[%d] after rebuild", result);
  if (result != 0) return false;
  takes_ = 1;  // a new lock: this wait's take is its only one
  return true;
}

bool OSMutex::Post() {
  // The count keeps this object from unlocking a mutex it has not taken.
  if (!mutex_ || takes_ == 0) return false;
  mutex_->unlock();
  --takes_;
  return true;
}

// ---- OSThread ----

namespace {

constexpr int kSoftCloseMs = 1000;
constexpr int kWaitExitMs = 500;

}  // namespace

OSThread::~OSThread() {
  running_.store(false);
  // Join fails on the worker itself, and returning there would destroy fields the thread is still
  // using. A derived class whose Main or hooks use its own fields must close the thread in its own
  // destructor, because those fields are gone by now.
  if (hasThread_ && !Join()) std::terminate();
}

bool OSThread::Start(std::size_t stackSize) {
  // Also refuses a Start made from the worker itself, which cannot join itself.
  if (!CloseThread()) return false;
  {
    std::lock_guard<std::mutex> guard(exitMutex_);
    // Must be cleared before the new thread exists; otherwise WaitEnded would take the former
    // run's end for this one's.
    ended_ = false;
    tid_ = 0;
  }
  level_ = 0;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  if (stackSize > 0) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages and a minimum of 16384, a request for 20000 bytes is kept and then
    // rounded up to 5 pages, 20480 bytes.
    const std::size_t size = std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN);
    // A size within a page of the end of size_t cannot be rounded up to whole pages.
    if (size > SIZE_MAX - (page - 1) || pthread_attr_setstacksize(&attributes, (size + page - 1) / page * page) != 0) {
      pthread_attr_destroy(&attributes);
      return false;
    }
  }
  // Set before the thread is created: Run tests the flag right after OnStart and would leave
  // without calling the body if it were still false.
  running_.store(true);
  const int error = pthread_create(&thread_, &attributes, &OSThread::Entry, this);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    running_.store(false);
    return false;
  }
  hasThread_ = true;
  // Linux takes at most 15 characters and a NUL, and refuses a longer name instead of cutting it.
  pthread_setname_np(thread_, name_.substr(0, 15).c_str());
  return true;
}

bool OSThread::Start(std::function<bool()> body) {
  // The old thread has to be gone before body_ is replaced, since it may be running that function.
  // The body stays set, so a later Start with a stack size runs it again.
  if (!CloseThread()) return false;
  body_ = std::move(body);
  return Start();
}

bool OSThread::CloseThread(bool soft) {
  // Cleared before the checks, so a worker closing itself still ends its loop although it gets
  // false.
  running_.store(false);
  if (!hasThread_) return true;
  if (pthread_equal(thread_, pthread_self())) return false;
  if (soft) {
    const bool ended = WaitEnded(kSoftCloseMs);
    unsigned tid = 0;
    {
      std::lock_guard<std::mutex> guard(exitMutex_);
      tid = tid_;
    }
    // The wait's result as a timed wait gives it: 0, or ETIMEDOUT for a thread left to a later join.
    // The id is printed as "%lu": "%ul" would leave a stray "l" after it.
    USBCOM_TRACE(6, "OSThread::CloseThread", "Softly CloseThread, result:%d, handle:%lu", ended ? 0 : ETIMEDOUT,
                 static_cast<unsigned long>(tid));
    if (!ended) return false;
  }
  return Join();
}

bool OSThread::WaitExit() { return hasThread_ && WaitEnded(kWaitExitMs); }

bool OSThread::SetPriority(int percent) {
  if (!hasThread_) return false;
  // Multiplies before dividing to keep the fraction: 50 gives 850 / 100 = 8, and 100 gives 17.
  // GetPriority then reports 400 and 850.
  level_ = std::clamp(percent, 0, 100) * 17 / 100;
  return true;
}

int OSThread::GetPriority() const { return hasThread_ ? level_ * 50 : 0; }

void* OSThread::Entry(void* self) {
  static_cast<OSThread*>(self)->Run();
  return nullptr;
}

void OSThread::Run() {
  {
    std::lock_guard<std::mutex> guard(exitMutex_);
    // Recorded by the thread itself, because gettid gives the id of its caller.
    tid_ = static_cast<unsigned>(gettid());
  }
  OnStart();
  // The flag is looked at between rounds of the body, so a close waits for the current round to
  // finish. A body function, when set, takes the place of Main.
  while (running_.load()) {
    const bool more = body_ ? body_() : Main();
    if (!more) break;
  }
  // Needed when the body ended the loop by itself, so that IsRunning turns false before OnStop.
  running_.store(false);
  OnStop();
  std::lock_guard<std::mutex> guard(exitMutex_);
  // Set after OnStop, so whoever sees it knows that the body and both hooks are done.
  ended_ = true;
  exitSignal_.notify_all();
}

bool OSThread::WaitEnded(int timeoutMs) {
  std::unique_lock<std::mutex> lock(exitMutex_);
  return foundation::waitFor(lock, exitSignal_, timeoutMs, [this] { return ended_; });
}

bool OSThread::Join() {
  // Checked before joinMutex_ is taken: another closer may hold that lock while it waits for this
  // very thread.
  if (pthread_equal(thread_, pthread_self())) return false;
  std::lock_guard<std::mutex> guard(joinMutex_);
  // Two closes at once: the second finds the thread joined already.
  if (!hasThread_) return true;
  pthread_join(thread_, nullptr);
  // Cleared after the join, so a concurrent close does not report success while the thread still
  // runs.
  hasThread_ = false;
  return true;
}

// ---- OSMessageQ ----

OSMessageQ::OSMessageQ(int capacity, int size, int flag)
    : capacity_(std::max(capacity, 1)), maxMessage_(std::max(size, 0) + 15), flag_(flag) {}

int OSMessageQ::Send(const void* data, int length, int timeoutMs, const std::function<bool()>& ended) {
  // A length of 0 is allowed, even with null data: it queues an empty message and returns 0.
  if (length < 0 || (length > 0 && data == nullptr)) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  auto room = [this] { return static_cast<int>(messages_.size()) < capacity_; };
  if (!room()) {
    // `ended` is called with mutex_ held, so it must not call back into this queue. It is not
    // asked when there is room at once.
    const auto roomOrEnd = [&] { return room() || (ended && ended()); };
    // The wait also succeeds when `ended` turns true, hence the second look at the room: without
    // it a message could go into a full queue.
    if (timeoutMs == 0 || !foundation::waitFor(lock, space_, timeoutMs, roomOrEnd) || !room()) return 0;
  }
  // A queue made with size 64 holds up to 79 bytes a message, so 100 bytes are cut to 79 and 79 is
  // returned.
  const int n = std::min(length, maxMessage_);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  messages_.emplace_back(bytes, bytes + n);
  data_.notify_one();
  return n;
}

int OSMessageQ::Recv(void* buffer, int capacity, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto any = [this] { return !messages_.empty(); };
  if (!any()) {
    if (timeoutMs == 0 || !foundation::waitFor(lock, data_, timeoutMs, any)) return 0;
  }
  return TakeOldest(buffer, capacity);
}

int OSMessageQ::TryRecv(void* buffer, int capacity) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Differs from 0, which an empty message gives.
  if (messages_.empty()) return -1;
  return TakeOldest(buffer, capacity);
}

int OSMessageQ::TakeOldest(void* buffer, int capacity) {
  std::vector<std::uint8_t> message = std::move(messages_.front());
  messages_.pop_front();
  space_.notify_one();
  // The message has left the queue already, so what does not fit is lost. A negative capacity
  // counts as 0, and then the buffer is not touched.
  const int n = std::min(static_cast<int>(message.size()), std::max(capacity, 0));
  if (n > 0) std::memcpy(buffer, message.data(), static_cast<std::size_t>(n));
  return n;
}

int OSMessageQ::Pending() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(messages_.size());
}

int OSMessageQ::Remaining() {
  std::lock_guard<std::mutex> guard(mutex_);
  return capacity_ - static_cast<int>(messages_.size());
}

void OSMessageQ::WakeSenders() {
  // Taking the mutex closes the gap between a sender's look at `ended` and its sleep, where a
  // wake-up would be missed.
  std::lock_guard<std::mutex> guard(mutex_);
  space_.notify_all();
}

void OSMessageQ::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  messages_.clear();
  // Clearing may free several places at once, so all senders wake and each checks for room again.
  space_.notify_all();
}

// ---- OSFile ----

bool OSFile::Open(const std::string& path, const char* mode) {
  // Closes first, so a refused path leaves the object closed rather than on its former file.
  Close();
  if (path.empty() || path.size() >= 512 || mode == nullptr) return false;
  return OpenConverted(path, mode);
}

bool OSFile::Open(const std::u16string& path, const std::u16string& mode) {
  Close();
  if (path.empty() || path.size() >= 512 || mode.empty()) return false;
  // The converted mode is a temporary that lives until the call returns, which is long enough for
  // its c_str().
  return OpenConverted(wideToUtf8(path), wideToUtf8(mode).c_str());
}

bool OSFile::OpenConverted(std::string path, const char* mode) {
  std::replace(path.begin(), path.end(), '\\', '/');
  file_ = open_file(path, mode);
  return file_ != nullptr;
}

bool OSFileReplacement::Open(const std::string& path) {
  // Forgets an earlier refusal, so Error() speaks of this Open.
  refusal_.clear();
  if (path.size() >= 500) {
    refusal_ = "a host path of " + std::to_string(path.size()) + " characters is too long";
    file_.discard();
    return false;
  }
  std::string target = path;
  std::replace(target.begin(), target.end(), '\\', '/');
  return file_.open(target, 0666);
}

std::size_t OSFileReplacement::Write(const void* buffer, std::size_t n) { return file_.write(buffer, n) ? n : 0; }

bool OSFileReplacement::Commit() { return file_.commit(); }

std::string OSFileReplacement::Error() const { return refusal_.empty() ? file_.error() : refusal_; }

bool OSFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  // Keeps the destructor from closing the same stream again after an explicit Close.
  file_ = nullptr;
  return true;
}

std::size_t OSFile::Read(void* buffer, std::size_t n) { return file_ ? std::fread(buffer, 1, n, file_) : 0; }

std::size_t OSFile::Write(const void* buffer, std::size_t n) { return file_ ? std::fwrite(buffer, 1, n, file_) : 0; }

long long OSFile::Size() {
  if (!file_) return -1;
  // Remembered because the length is found by moving to the end; the stream is put back
  // afterwards.
  const long position = std::ftell(file_);
  if (position < 0 || std::fseek(file_, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file_);
  std::fseek(file_, position, SEEK_SET);
  return size;
}

bool OSFile::Flush() { return file_ && std::fflush(file_) == 0; }

bool OSFile::Seek(std::uint32_t origin, long long offset) {
  if (!file_) return false;
  if (origin == kFromStart) return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
  if (origin == kToEnd) return fseeko(file_, 0, SEEK_END) == 0;
  return fseeko(file_, static_cast<off_t>(offset), SEEK_CUR) == 0;
}

long long OSFile::Tell() { return file_ ? static_cast<long long>(ftello(file_)) : -1; }

bool OSFile::GetLine(char* buffer, int n) {
  return file_ && buffer != nullptr && n > 1 && std::fgets(buffer, n, file_) != nullptr;
}

bool OSFile::GetLine(std::string& line) {
  char buffer[kLongLine];
  // A longer line comes in pieces: 5000 bytes with the LF give 4095 on the first call and 905 on
  // the next.
  if (!GetLine(buffer, kLongLine)) return false;
  line = buffer;
  return true;
}

int OSFile::Printf(const char* format, ...) {
  if (!file_) return 0;
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(file_, format, args);
  va_end(args);
  return written > 0 ? written : 0;
}

bool OSFile::PutText(const std::string& text) {
  return file_ && std::fwrite(text.data(), 1, text.size(), file_) == text.size();
}

// ---- free functions ----

void osGetTimeOfDay(long long& seconds, long& microseconds) {
  timeval now{};
  gettimeofday(&now, nullptr);
  struct tm local{};
  localtime_r(&now.tv_sec, &local);
  // Adding the zone's offset, daylight saving included, makes the count read as local time: one
  // hour east of UTC adds 3600.
  seconds = static_cast<long long>(now.tv_sec) + local.tm_gmtoff;
  // Cuts to whole milliseconds: 123456 becomes 123000.
  microseconds = (now.tv_usec / 1000) * 1000;
}

std::uint32_t osGetMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t us = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  // Wraps to 0 after about 71.6 minutes. Unsigned subtraction of two readings stays right across
  // one wrap.
  return static_cast<std::uint32_t>(us);
}

std::int64_t osGetMs() { return foundation::clock().nowMs(); }

void osSleepMs(int ms) { foundation::clock().sleepMs(ms); }

namespace {

void printColoured(const char* colour, const char* format, va_list args) {
  // Colour codes are left out when the output goes to a file or a pipe.
  const bool terminal = isatty(fileno(stdout)) == 1;
  // Holds the stream over all the writes, so another thread's output cannot land between the
  // colour, the text and the reset.
  flockfile(stdout);
  if (terminal) std::fputs(colour, stdout);
  std::vfprintf(stdout, format, args);
  // Back to the terminal's own colours, not grey: a Linux terminal would keep the grey after we exit.
  if (terminal) std::fputs("\033[0m", stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace

void osPrintNotice(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printColoured("\033[1;32m", format, args);
  va_end(args);
}

void osPrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printColoured("\033[1;31m", format, args);
  va_end(args);
}

namespace {
std::mutex randMutex;
unsigned randState = 1;
}  // namespace

int osRand() {
  std::lock_guard<std::mutex> guard(randMutex);
  // Relies on unsigned arithmetic wrapping. From state 1 it gives 1103527590, and the line below
  // returns 16838; the low 16 bits are dropped because they repeat soonest in such a generator.
  randState = randState * 1103515245u + 12345u;
  return static_cast<int>((randState / 65536u) % 32768u);
}

void osSrand(unsigned seed) {
  std::lock_guard<std::mutex> guard(randMutex);
  randState = seed;
}

std::uint32_t osCrc32(const void* data, std::size_t length, std::uint32_t crc) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    // calc_crc32 gets its length as an unsigned, so larger data goes in pieces of at most 1 GiB,
    // each continuing from the last result: 2.5 GiB takes three calls. Empty data returns `crc`
    // unchanged.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(length, 1u << 30));
    crc = calc_crc32(crc, bytes, chunk);
    bytes += chunk;
    length -= chunk;
  }
  return crc;
}

std::uint16_t osCrc16(const void* data, std::size_t length, std::uint16_t crc) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint16_t reg = crc;
  for (std::size_t i = 0; i < length; ++i) {
    // Brings the next byte in at the top, where the loop below tests and shifts out one bit at a
    // time.
    reg = static_cast<std::uint16_t>(reg ^ (bytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 0x8000) ? static_cast<std::uint16_t>((reg << 1) ^ 0x1021) : static_cast<std::uint16_t>(reg << 1);
    }
  }
  // Because of this inversion, continuing over more data needs the inverse of the last result as
  // `crc`. Empty data with a start of 0 gives 0xFFFF.
  return static_cast<std::uint16_t>(~reg);
}

}  // namespace NS_USBCOM
