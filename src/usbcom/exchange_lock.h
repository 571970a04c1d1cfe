// The lock that makes one request and its reply a unit against every other user of the same device
// interface: other processes of this user (a per-user named mutex, platform/named.h, released when
// its holder dies) and other threads of this process (an in-process owner on top). The thread that
// holds it may take it again; each take needs its own Unlock. A hold is its thread's alone: no
// other thread takes it again or gives it up with Unlock, also once that thread has ended (a
// thread that ends holding gives up nothing: the hold stays until the user it was taken through
// closes or goes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NS_USBCOM {

// The lock's name for one interface: its vendor and product id, serial number (characters other
// than letters, digits, '-' and '.' become '_', at most 64 kept) and interface number.
std::string exchangeLockName(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
                             int interfaceNumber);

class ExchangeLock {
 public:
  ExchangeLock() = default;
  ~ExchangeLock();  // Close()
  ExchangeLock(const ExchangeLock&) = delete;
  ExchangeLock& operator=(const ExchangeLock&) = delete;

  // Opens (or creates) the lock `name`, closing first as Close does, except that the takes of other
  // threads stay (see Unlock). False when the named mutex cannot be made.
  bool Open(const std::string& name);
  // Gives up every take made through this object, by whichever thread (not a take through another
  // object of the same name), and closes. Wakes every Lock waiting through this object, so that it
  // looks at its `ended` at once (one waiting for another process's hold looks at its next poll).
  void Close();
  bool IsOpen() const;

  // Takes the lock, waiting at most `timeoutMs` ms of the process clock (negative: without limit).
  // True at once when the calling thread holds it already. False on time-out, failure or when not
  // open, and as soon as `ended` (given by the caller, who owns the wait's end) is true: it is
  // looked at whenever the wait wakes, at a Close and every 5 ms while another process holds the
  // lock. A take that finds this object closed is given up: false.
  bool Lock(int timeoutMs, const std::function<bool()>& ended = nullptr);
  // Gives up the last take the calling thread made through this object; nothing when it holds
  // none (a Close gave its takes up already). Opened again under another name while a thread
  // holds the former lock, the object keeps that thread's takes of it: the thread still gives them
  // up through it, last taken first, whichever lock each was of.
  void Unlock();

  struct Shared;

 private:
  std::shared_ptr<Shared> current() const;
  // The locks this object has takes of.
  std::vector<std::shared_ptr<Shared>> heldLocks() const;
  // Close, giving up the takes of every thread or only the calling thread's (an Open again).
  void closeUser(bool everyThread);
  // Gives up the takes made through this object of `shared`, when any thread or the calling one
  // holds it.
  void giveUpTakes(const std::shared_ptr<Shared>& shared, bool everyThread);
  // Keeps a take through this object, after those taken before it.
  void noteTake(const std::shared_ptr<Shared>& shared);
  // With the shared state's mutex held by its owner: gives up every take.
  void release(const std::shared_ptr<Shared>& shared);
  // With mutex_ held: forgets the takes of `shared` through this object; how many there were.
  int forgetTakes(const std::shared_ptr<Shared>& shared);

  // Guards shared_ and takes_: Close may run while other threads lock. Taken after a Shared's
  // mutex, never before it.
  mutable std::mutex mutex_;
  std::shared_ptr<Shared> shared_;
  // The lock of each take through this object not yet given up, in the order taken (a lock this
  // object was open on before it was opened again among them).
  std::vector<std::shared_ptr<Shared>> takes_;
};

}  // namespace NS_USBCOM
