/*
 * Puts the named events and mutexes of platform::named behind IEvent and IMutex. Each factory
 * builds an object, opens its platform handle through create or createFull, and hands the object
 * out only when that worked; otherwise it logs errno and returns null. Without a handle, waits,
 * locks and signals report failure. Timed waits poll the handle through pollUntil, while untimed
 * ones block in the platform call.
 */
#include "foundation/named_objects.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "platform/named.h"

namespace {

constexpr const char* kEventPrefix = "Local\\event_";
constexpr const char* kMutexPrefix = "Local\\mutex_";
constexpr const char* kTag = "PAPI";

// How often a timed wait looks again; short against the waits' own lengths (100 ms and up).
constexpr int kPollMs = 5;

// Waits for `done` until `ms` milliseconds of the process clock have passed. True when done.
template <class Done>
bool pollUntil(int ms, Done done) {
  const std::int64_t deadline = getTickMs() + ms;
  for (;;) {
    // The condition is tested before the clock, so it gets at least one look, and one more after
    // the last sleep. With `ms` 12 and exact sleeps, the looks come at 0, 5, 10 and 12 ms.
    if (done()) return true;
    const std::int64_t left = deadline - getTickMs();
    if (left <= 0) return false;
    sleepMs(static_cast<int>(std::min<std::int64_t>(left, kPollMs)));
  }
}

}  // namespace

// Event

winSimpleEventImpl::winSimpleEventImpl() = default;
// Defined here because the header only declares platform::named::Event, and unique_ptr needs the
// complete type to delete it.
winSimpleEventImpl::~winSimpleEventImpl() = default;

bool winSimpleEventImpl::create(const std::string& name) {
  handle_ = platform::named::Event::open(kEventPrefix + name, createdNew_);
  return handle_ != nullptr;
}

bool winSimpleEventImpl::wait(int ms) {
  if (!handle_) return false;
  if (ms < 1) {
    // No periodic look: a waiting process costs nothing while it waits.
    while (!handle_->waitReal(-1)) {
    }
    return true;
  }
  return pollUntil(ms, [&] { return handle_->isSet(); });
}

bool winSimpleEventImpl::set() { return handle_ && handle_->set(); }

bool winSimpleEventImpl::reset() { return handle_ && handle_->reset(); }

// Mutex

winSimpleMutexImpl::winSimpleMutexImpl() = default;
winSimpleMutexImpl::~winSimpleMutexImpl() = default;

bool winSimpleMutexImpl::create(const std::string& name) { return createFull(kMutexPrefix + name, false); }

bool winSimpleMutexImpl::createFull(const std::string& fullName, bool initiallyOwned) {
  name_ = fullName;
  handle_ = platform::named::Mutex::open(fullName, initiallyOwned, createdNew_);
  return handle_ != nullptr;
}

int winSimpleMutexImpl::lock(int ms) {
  if (!handle_) return 1;
  using platform::named::LockResult;
  LockResult result = LockResult::kBusy;
  if (ms < 1) {
    result = handle_->lockWait();
  } else {
    // The result of pollUntil is not needed: a time-out leaves kBusy in `result`, which taken()
    // turns into 2. kFailed also ends the polling, so a failure is reported without waiting for
    // the deadline.
    pollUntil(ms, [&] {
      result = handle_->tryLock();
      return result != LockResult::kBusy;
    });
  }
  return taken(result);
}

int winSimpleMutexImpl::tryLock() { return handle_ ? taken(handle_->tryLock()) : 1; }

int winSimpleMutexImpl::taken(platform::named::LockResult result) {
  using platform::named::LockResult;
  switch (result) {
    case LockResult::kAcquired:
      return 0;
    case LockResult::kAbandoned:
      // Nothing clears this flag again, so it stays true for the object's later locks as well.
      abandoned_ = true;
      return 0;
    case LockResult::kBusy:
      return 2;
    case LockResult::kFailed:
      break;
  }
  return 1;
}

void winSimpleMutexImpl::unlock() {
  if (handle_) handle_->unlock();
}

void winSimpleMutexImpl::close() { handle_.reset(); }

// Factories

std::shared_ptr<IEvent> createNamedEvent(std::string name) {
  auto event = std::make_shared<winSimpleEventImpl>();
  if (event->create(name)) return event;
  // The reason is errno as create left it, so no call that could change errno may come between the
  // two.
  logWrite('E', kTag, "create event %s failed: %s", name.c_str(), std::strerror(errno));
  return nullptr;
}

std::shared_ptr<IMutex> createNamedMutex(std::string name) {
  auto mutex = std::make_shared<winSimpleMutexImpl>();
  if (mutex->create(name)) return mutex;
  logWrite('E', kTag, "create mutex %s failed: %s", name.c_str(), std::strerror(errno));
  return nullptr;
}

bool isNamedMutexOpen(const std::string& name) { return platform::named::mutexIsOpen(kMutexPrefix + name); }

std::shared_ptr<IMutex> createPlainMutex(std::string name, bool initiallyOwned) {
  auto mutex = std::make_shared<winSimpleMutexImpl>();
  if (mutex->createFull(name, initiallyOwned)) return mutex;
  logWrite('E', kTag, "create mutex %s failed: %s", name.c_str(), std::strerror(errno));
  return nullptr;
}
