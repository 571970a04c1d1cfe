// Named mutexes and manual-reset events shared by the processes of one user's session, under the
// names the launcher's design gives them ("Local\mutex_install", "Local\event___Alive_42", or a
// plain name such as "start"; the "Local\" namespace prefix is optional and means the same).
//
// Linux: one file per object in a folder of this user, "$XDG_RUNTIME_DIR/quorvane" (without an
// absolute $XDG_RUNTIME_DIR, "/tmp/quorvane-<uid>"), kept at mode 0700; the folder must be a real
// folder owned by this user. An object lives while some process holds it open: "created new" is
// true when no handle (in any process, this one included) has it open, whatever file an earlier,
// ended process left behind. Mutex ownership is a lock that dies with its holder; events keep their
// state in the file, so a process killed in the middle of a set or a wait leaves them usable. All
// descriptors are close-on-exec: a started program never holds an object of its parent. A forked
// child without exec shares its parent's handles (and so their locks).
//
// Each handle is used by one thread at a time; handles may be used from any thread. Failures return
// a null handle or false with errno set.
#pragma once

#include <memory>
#include <string>

namespace platform::named {

// The folder holding the objects, created when missing and made 0700; "" (errno set) when it is
// not a folder owned by this user or cannot be made.
std::string objectFolder();

// True for a name an object can have: after an optional "Local\" prefix, 1 to 200 bytes, none of
// them "/", "\" or NUL, and no "..".
bool isValidName(const std::string& name);

// True when some handle, in any process, has the mutex `name` open; never opens or creates it, so
// asking cannot make another process's "created new" check fail. False for an invalid name.
bool mutexIsOpen(const std::string& name);

enum class LockResult {
  kAcquired,   // owned by this handle now
  kAbandoned,  // owned now; the previous owner ended without unlocking
  kBusy,       // another handle owns it
  kFailed,     // errno says why
};

class Mutex {
 public:
  // Opens the mutex `name`, creating it when needed. `createdNew` tells whether no handle had it
  // open before. With `takeOwnership`, a mutex created new is owned by the new handle from the
  // start (one that already existed is not). Null with errno set on failure (EINVAL for a bad name).
  static std::unique_ptr<Mutex> open(const std::string& name, bool takeOwnership, bool& createdNew);

  ~Mutex();  // unlocks when owned, then closes
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Tries to take ownership without waiting. Ownership counts: a handle that owns the mutex gets
  // kAcquired again and must unlock as often.
  LockResult tryLock();

  // Takes ownership, waiting without limit (only an owner that never unlocks nor ends keeps this
  // waiting).
  LockResult lockWait();

  // Gives ownership up (one count); nothing when this handle does not own the mutex.
  void unlock();

  bool owned() const { return ownCount_ > 0; }

 private:
  explicit Mutex(int fd) : fd_(fd) {}
  LockResult acquired();

  int fd_;
  int ownCount_ = 0;
};

class Event {
 public:
  // Opens the manual-reset event `name`, creating it (not signalled) when no handle had it open;
  // `createdNew` as for Mutex::open. Null with errno set on failure.
  static std::unique_ptr<Event> open(const std::string& name, bool& createdNew);

  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Signals the event: it stays signalled, waking every waiter, until reset. The state is stored
  // before the waiters are woken: when the caller is killed between the two, waiters already
  // asleep sleep on until the next set or the end of their waitReal time-out, and every later
  // wait sees the event signalled at once.
  bool set();
  bool reset();
  bool isSet() const;

  // Blocks until the event is signalled or `maxMs` milliseconds of real time have passed; a
  // negative `maxMs` sets no time limit, 0 only looks (spurious early returns are possible). True
  // when it is signalled.
  bool waitReal(int maxMs);

 private:
  Event(int fd, int* word) : fd_(fd), word_(word) {}

  int fd_;
  int* word_;  // the state shared with every other handle: 0 not signalled, 1 signalled
};

}  // namespace platform::named
