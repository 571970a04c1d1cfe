#include "usbcom/os.h"

#include <pthread.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/checksums.h"
#include "foundation/clock.h"
#include "foundation/files.h"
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

// ---- OSThread ----

OSThread::~OSThread() { CloseThread(); }

bool OSThread::Start() {
  CloseThread();
  running_.store(true);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    running_.store(false);
    return false;
  }
  pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
  return true;
}

bool OSThread::Start(std::function<bool()> body) {
  CloseThread();
  body_ = std::move(body);
  return Start();
}

bool OSThread::CloseThread() {
  running_.store(false);
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) return false;
  thread_.join();
  USBCOM_TRACE(6, "OSThread::CloseThread", "Softly CloseThread, result:%d, handle:%s", 0, name_.c_str());
  return true;
}

void OSThread::Run() {
  OnStart();
  while (running_.load()) {
    const bool more = body_ ? body_() : Main();
    if (!more) break;
  }
  running_.store(false);
  OnStop();
}

// ---- OSMessageQ ----

OSMessageQ::OSMessageQ(int capacity, int size) : capacity_(std::max(capacity, 1)), maxMessage_(std::max(size, 0) + 15) {}

int OSMessageQ::Send(const void* data, int length, int timeoutMs) {
  if (length < 0 || (length > 0 && data == nullptr)) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  auto room = [this] { return static_cast<int>(messages_.size()) < capacity_; };
  if (!room()) {
    if (timeoutMs == 0 || !foundation::waitFor(lock, space_, timeoutMs, room)) return 0;
  }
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
  std::vector<std::uint8_t> message = std::move(messages_.front());
  messages_.pop_front();
  space_.notify_one();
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

void OSMessageQ::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  messages_.clear();
  space_.notify_all();
}

// ---- OSFile ----

bool OSFile::Open(const std::string& path, const char* mode) {
  Close();
  if (path.empty() || path.size() >= 512 || mode == nullptr) return false;
  std::string converted = path;
  std::replace(converted.begin(), converted.end(), '\\', '/');
  file_ = open_file(converted, mode);
  return file_ != nullptr;
}

OSFileReplacement::~OSFileReplacement() {
  if (partial_.empty()) return;
  file_.Close();
  std::remove(partial_.c_str());
}

bool OSFileReplacement::Open(const std::string& path) {
  if (path.empty() || path.size() >= 500) return false;
  target_ = path;
  std::replace(target_.begin(), target_.end(), '\\', '/');
  partial_ = target_ + ".part";
  if (file_.Open(partial_, "wb")) return true;
  partial_.clear();
  return false;
}

std::size_t OSFileReplacement::Write(const void* buffer, std::size_t n) { return file_.Write(buffer, n); }

bool OSFileReplacement::Commit() {
  if (partial_.empty() || !file_.IsOpen()) return false;
  const bool flushed = file_.Flush();
  file_.Close();
  if (!flushed || std::rename(partial_.c_str(), target_.c_str()) != 0) return false;
  partial_.clear();  // nothing left to remove
  return true;
}

bool OSFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  return true;
}

std::size_t OSFile::Read(void* buffer, std::size_t n) { return file_ ? std::fread(buffer, 1, n, file_) : 0; }

std::size_t OSFile::Write(const void* buffer, std::size_t n) { return file_ ? std::fwrite(buffer, 1, n, file_) : 0; }

long long OSFile::Size() {
  if (!file_) return -1;
  const long position = std::ftell(file_);
  if (position < 0 || std::fseek(file_, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file_);
  std::fseek(file_, position, SEEK_SET);
  return size;
}

bool OSFile::Flush() { return file_ && std::fflush(file_) == 0; }

// ---- free functions ----

void osGetTimeOfDay(long long& seconds, long& microseconds) {
  timeval now{};
  gettimeofday(&now, nullptr);
  struct tm local{};
  localtime_r(&now.tv_sec, &local);
  seconds = static_cast<long long>(now.tv_sec) + local.tm_gmtoff;
  microseconds = (now.tv_usec / 1000) * 1000;
}

std::uint32_t osGetMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t us = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  return static_cast<std::uint32_t>(us);
}

std::int64_t osGetMs() { return foundation::clock().nowMs(); }

void osSleepMs(int ms) { foundation::clock().sleepMs(ms); }

namespace {
std::mutex randMutex;
unsigned randState = 1;
}  // namespace

int osRand() {
  std::lock_guard<std::mutex> guard(randMutex);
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
    reg = static_cast<std::uint16_t>(reg ^ (bytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 0x8000) ? static_cast<std::uint16_t>((reg << 1) ^ 0x1021) : static_cast<std::uint16_t>(reg << 1);
    }
  }
  return static_cast<std::uint16_t>(~reg);
}

}  // namespace NS_USBCOM
