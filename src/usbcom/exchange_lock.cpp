#include "usbcom/exchange_lock.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "foundation/clock.h"
#include "foundation/named_objects.h"
#include "foundation/strings.h"

namespace NS_USBCOM {

// One per lock name in this process: every channel on the interface shares it, so threads of this
// process exclude each other before the named mutex (whose ownership is per handle) is asked.
struct ExchangeLock::Shared {
  std::mutex mutex;
  std::condition_variable released;
  std::uint64_t owner = 0;  // the holding thread's token; 0: free
  int count = 0;
  winSimpleMutexImpl named;
};

namespace {

// The calling thread's token: unlike a thread id, never given to another thread, so that a hold
// left by a thread that ended never passes to a new thread.
std::uint64_t thisThread() {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t token = next++;
  return token;
}

// How often a wait asks again for the lock another process holds.
constexpr int kNamedPollMs = 5;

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
  closeUser(false);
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
  std::lock_guard<std::mutex> own(mutex_);
  shared_ = std::move(shared);
  return true;
}

void ExchangeLock::Close() { closeUser(true); }

void ExchangeLock::closeUser(bool everyThread) {
  std::shared_ptr<Shared> closing;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing = std::move(shared_);
  }
  // What was taken through this object goes; a take through another user of the interface stays.
  for (const std::shared_ptr<Shared>& held : heldLocks()) giveUpTakes(held, everyThread);
  if (!closing) return;
  // Wakes the Locks waiting through this object, so that each looks at its end.
  std::lock_guard<std::mutex> guard(closing->mutex);
  closing->released.notify_all();
}

std::vector<std::shared_ptr<ExchangeLock::Shared>> ExchangeLock::heldLocks() const {
  std::lock_guard<std::mutex> own(mutex_);
  std::vector<std::shared_ptr<Shared>> locks;
  for (const std::shared_ptr<Shared>& lock : takes_) {
    if (std::find(locks.begin(), locks.end(), lock) == locks.end()) locks.push_back(lock);
  }
  return locks;
}

int ExchangeLock::forgetTakes(const std::shared_ptr<Shared>& shared) {
  const auto kept = std::remove(takes_.begin(), takes_.end(), shared);
  const int forgotten = static_cast<int>(takes_.end() - kept);
  takes_.erase(kept, takes_.end());
  return forgotten;
}

void ExchangeLock::giveUpTakes(const std::shared_ptr<Shared>& shared, bool everyThread) {
  std::lock_guard<std::mutex> guard(shared->mutex);
  // Every take of a lock is its holder's: the count came back to 0 before another thread took it.
  if (shared->owner == 0 || (!everyThread && shared->owner != thisThread())) return;
  int mine = 0;
  {
    std::lock_guard<std::mutex> own(mutex_);
    mine = forgetTakes(shared);
  }
  if (mine == 0) return;
  shared->count -= std::min(mine, shared->count);
  if (shared->count == 0) release(shared);
}

void ExchangeLock::noteTake(const std::shared_ptr<Shared>& shared) {
  std::lock_guard<std::mutex> own(mutex_);
  takes_.push_back(shared);
}

void ExchangeLock::release(const std::shared_ptr<Shared>& shared) {
  shared->count = 0;
  shared->owner = 0;
  shared->named.unlock();
  {
    std::lock_guard<std::mutex> own(mutex_);
    forgetTakes(shared);
  }
  shared->released.notify_all();
}

std::shared_ptr<ExchangeLock::Shared> ExchangeLock::current() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return shared_;
}

bool ExchangeLock::IsOpen() const { return current() != nullptr; }

bool ExchangeLock::Lock(int timeoutMs, const std::function<bool()>& ended) {
  // A copy of its own: a Close on another thread must not free what this wait still uses.
  const std::shared_ptr<Shared> shared = current();
  if (!shared) return false;
  Shared& s = *shared;
  const auto over = [&] { return ended && ended(); };
  const std::uint64_t me = thisThread();
  const std::int64_t start = foundation::clock().nowMs();
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.owner == me) {
      // Counted for this object too, so that its Close or Unlock gives it up.
      ++s.count;
      noteTake(shared);
      return true;
    }
    const auto ready = [&] { return s.owner == 0 || over(); };
    if (!foundation::waitFor(lock, s.released, timeoutMs, ready) || over()) return false;
    s.owner = me;  // this thread alone asks the named mutex now
    s.count = 1;
  }
  // Another process's hold is asked for again every few ms, and the end looked at each time.
  const std::int64_t deadline = timeoutMs < 0 ? foundation::kNoDeadline : start + timeoutMs;
  int named = s.named.tryLock();
  while (named == 2 && !over()) {
    const std::int64_t left = deadline - foundation::clock().nowMs();
    if (left <= 0) break;
    foundation::clock().sleepMs(static_cast<int>(std::min<std::int64_t>(left, kNamedPollMs)));
    named = s.named.tryLock();
  }
  if (named == 0) {
    {
      // Kept, so that this thread's Unlock or a Close of this object gives it up.
      std::lock_guard<std::mutex> own(mutex_);
      if (shared_ == shared && !over()) {
        takes_.push_back(shared);
        return true;
      }
    }
    s.named.unlock();  // ended or closed meanwhile: the wait that was asked for ended with it
  }
  std::lock_guard<std::mutex> guard(s.mutex);
  s.owner = 0;
  s.count = 0;
  s.released.notify_all();
  return false;
}

void ExchangeLock::Unlock() {
  // Only a take made through this object: the lock's count is the sum of its users' takes, so it is
  // free once each gave up its own. The calling thread's last take goes, of whichever lock (the
  // object may have been opened again since).
  std::vector<std::shared_ptr<Shared>> taken;
  {
    std::lock_guard<std::mutex> own(mutex_);
    taken = takes_;
  }
  for (auto shared = taken.rbegin(); shared != taken.rend(); ++shared) {
    std::lock_guard<std::mutex> guard((*shared)->mutex);
    if ((*shared)->owner != thisThread()) continue;
    {
      std::lock_guard<std::mutex> own(mutex_);
      const auto last = std::find(takes_.rbegin(), takes_.rend(), *shared);
      if (last == takes_.rend()) continue;
      takes_.erase(std::next(last).base());
    }
    if (--(*shared)->count == 0) release(*shared);
    return;
  }
}

}  // namespace NS_USBCOM
