#include "usbcom/exchange_lock.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/clock.h"
#include "foundation/named_objects.h"
#include "foundation/strings.h"

namespace NS_USBCOM {

// One per lock name in this process: every channel on the interface shares it, so threads of this
// process exclude each other before the named mutex (whose ownership is per handle) is asked.
struct ExchangeLock::Shared {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;
  int count = 0;
  winSimpleMutexImpl named;
};

namespace {

std::mutex registryMutex;
std::map<std::string, std::weak_ptr<ExchangeLock::Shared>> registry;

}  // namespace

std::string exchangeLockName(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
                             int interfaceNumber) {
  std::string cleaned;
  for (char ch : serial) {
    if (cleaned.size() >= 64) break;
    const bool keep = std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.';
    cleaned.push_back(keep ? ch : '_');
  }
  return formatToString("usbcom_%04x_%04x_%s_%d", vendorId, productId, cleaned.c_str(), interfaceNumber);
}

ExchangeLock::~ExchangeLock() { Close(); }

bool ExchangeLock::Open(const std::string& name) {
  Close();
  std::lock_guard<std::mutex> guard(registryMutex);
  std::shared_ptr<Shared> shared = registry[name].lock();
  if (!shared) {
    shared = std::make_shared<Shared>();
    if (!shared->named.create(name)) {
      registry.erase(name);
      return false;
    }
    registry[name] = shared;
  }
  shared_ = std::move(shared);
  return true;
}

void ExchangeLock::Close() {
  if (!shared_) return;
  {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    if (shared_->owner == std::this_thread::get_id()) {
      shared_->count = 0;
      shared_->owner = std::thread::id();
      shared_->named.unlock();
      shared_->released.notify_all();
    }
  }
  shared_.reset();
}

bool ExchangeLock::Lock(int timeoutMs) {
  if (!shared_) return false;
  Shared& s = *shared_;
  const std::thread::id me = std::this_thread::get_id();
  const std::int64_t start = foundation::clock().nowMs();
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.owner == me) {
      ++s.count;
      return true;
    }
    if (!foundation::waitFor(lock, s.released, timeoutMs, [&s] { return s.owner == std::thread::id(); })) return false;
    s.owner = me;  // this thread alone asks the named mutex now
    s.count = 1;
  }
  int left = -1;
  if (timeoutMs >= 0) left = static_cast<int>(std::max<std::int64_t>(1, timeoutMs - (foundation::clock().nowMs() - start)));
  if (s.named.lock(left) == 0) return true;
  std::lock_guard<std::mutex> guard(s.mutex);
  s.owner = std::thread::id();
  s.count = 0;
  s.released.notify_all();
  return false;
}

void ExchangeLock::Unlock() {
  if (!shared_) return;
  Shared& s = *shared_;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.owner != std::this_thread::get_id()) return;
  if (--s.count > 0) return;
  s.named.unlock();
  s.owner = std::thread::id();
  s.released.notify_all();
}

}  // namespace NS_USBCOM
