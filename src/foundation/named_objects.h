// Named events and mutexes shared by the launcher's processes: single-instance checks
// ("created new" is false when another process holds the name open), cross-process exclusion, and
// the alive-echo handshake. Names get the prefix "Local\event_" or "Local\mutex_"; see
// platform/named.h for where the objects live and how they behave when a holder ends.
//
// Time-outs are milliseconds; a value below 1 waits without limit. Timed waits run on the process
// clock (foundation::clock()). Each object is used by one thread at a time.
#pragma once

#include <memory>
#include <string>

namespace platform::named {
class Event;
class Mutex;
enum class LockResult;
}  // namespace platform::named

class IEvent {
 public:
  // True when no process held the event open before this object opened it.
  virtual bool isCreatedNew() = 0;
  // Waits until the event is signalled: true; false on time-out or without an event. A manual-reset
  // event stays signalled, so wait(0) after set returns true at once (0 waits without limit).
  // An untimed wait sleeps until a set wakes it and never wakes by itself: a setter killed between
  // marking the event and waking its waiters leaves them asleep until the next set of the event
  // (a caller whose setters set again until answered, as the alive echo's prober does, loses
  // only that one round).
  virtual bool wait(int ms) = 0;
  // Signals the event until reset: every waiter, in every process, wakes. False without an event.
  virtual bool set() = 0;
  virtual bool reset() = 0;
  // Events are never abandoned: always false.
  virtual bool wasAbandoned() = 0;
  // Opens or creates the event "Local\event_" + name (not signalled when created). False for an
  // invalid name ("/", "\" or ".." in it, empty, over 200 bytes) or when the folder of the objects
  // is not usable.
  virtual bool create(const std::string& name) = 0;

 protected:
  ~IEvent() = default;
};

class IMutex {
 public:
  // 0 acquired, 1 failed (also without a mutex, after close), 2 timed out. A mutex whose owner
  // ended without unlocking is acquired (0) and sets the abandoned flag. Ownership belongs to this
  // object, not to a thread; it counts, so each lock needs its own unlock.
  virtual int lock(int ms) = 0;
  // Gives up one count of ownership; nothing when not owned.
  virtual void unlock() = 0;
  // True when no process held the mutex open before this object opened it.
  virtual bool isCreatedNew() = 0;
  virtual bool wasAbandoned() = 0;
  // Releases ownership and closes the mutex; later calls do nothing and lock returns 1.
  virtual void close() = 0;

 protected:
  ~IMutex() = default;
};

class winSimpleEventImpl final : public IEvent {
 public:
  winSimpleEventImpl();
  ~winSimpleEventImpl();
  bool isCreatedNew() override { return createdNew_; }
  bool wait(int ms) override;
  bool set() override;
  bool reset() override;
  bool wasAbandoned() override { return abandoned_; }
  bool create(const std::string& name) override;

 private:
  std::unique_ptr<platform::named::Event> handle_;
  bool createdNew_ = false;
  bool abandoned_ = false;
};

class winSimpleMutexImpl final : public IMutex {
 public:
  winSimpleMutexImpl();
  ~winSimpleMutexImpl();
  int lock(int ms) override;
  // As lock, without waiting: 0 taken, 2 held by another handle, 1 failed.
  int tryLock();
  void unlock() override;
  bool isCreatedNew() override { return createdNew_; }
  bool wasAbandoned() override { return abandoned_; }
  void close() override;

  // Opens or creates the mutex "Local\mutex_" + name, not owned. False as IEvent::create.
  bool create(const std::string& name);
  // Opens or creates the mutex under exactly `fullName`; with `initiallyOwned`, a mutex created new
  // is owned by this object from the start.
  bool createFull(const std::string& fullName, bool initiallyOwned);

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int taken(platform::named::LockResult result);

  std::unique_ptr<platform::named::Mutex> handle_;
  bool createdNew_ = false;
  bool abandoned_ = false;
};

// The event "Local\event_" + name, created or opened; null on failure (logged).
std::shared_ptr<IEvent> createNamedEvent(std::string name);

// The mutex "Local\mutex_" + name, created or opened, not owned; null on failure (logged).
std::shared_ptr<IMutex> createNamedMutex(std::string name);

// True when some process has the mutex "Local\mutex_" + name open (a daemon holding its lock);
// asks without opening it.
bool isNamedMutexOpen(const std::string& name);

// The mutex under exactly `name`, without a prefix (the upgrade process's "start"); with
// `initiallyOwned` it is owned by the caller when it was created new (a mutex that already existed
// is only opened: check isCreatedNew). Null on failure (logged).
std::shared_ptr<IMutex> createPlainMutex(std::string name, bool initiallyOwned);
