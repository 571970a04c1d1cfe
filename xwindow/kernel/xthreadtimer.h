// Thread timers: a timer calls a member function of its handler on the UI thread, repeatedly or
// once, from the UI thread's loop (xKernel::xThreadLocal). Deadlines are on foundation::clock(),
// so tests drive timers with a fake clock. Timers belong to the UI thread: while one is
// registered, starting or stopping a timer from another thread is refused with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "xwindow/kernel/xmember_call.h"

namespace xKernel {

// Base of the objects that own timers.
class xTimerHandler {};

struct xTimerRecord;

class xThreadTimer {
 public:
  using Callback = xMemberCall<void(xThreadTimer*, int)>;

  // Shorter intervals run at this one, the system's minimum.
  static constexpr int kMinimumIntervalMs = 10;

  xThreadTimer();
  xThreadTimer(const xThreadTimer&) = delete;
  xThreadTimer& operator=(const xThreadTimer&) = delete;
  // Stops the timer: it never fires afterwards. On another thread it first waits for a call of
  // this timer that runs on the UI thread, since the call uses the timer itself; a call may
  // destroy its own timer. It cannot keep a handler that owns the timer: one destroyed off the UI
  // thread must destroy its timer before anything the calls use.
  virtual ~xThreadTimer();

  // Starts (or restarts, with the new interval) a repeating timer whose calls get the user value
  // 0. An interval of 0 or below, a null handler or a null function start nothing; all three
  // forms return true even then.
  template <class H, class C>
  bool start(int intervalMs, H* handler, void (C::*function)(xThreadTimer*, int)) {
    return startTimer(intervalMs, 0, false, handler, bind(handler, function));
  }
  // A timer that stops itself before its first call (which may start it again).
  template <class H, class C>
  bool startSingleShot(int intervalMs, H* handler, void (C::*function)(xThreadTimer*, int)) {
    return startTimer(intervalMs, 0, true, handler, bind(handler, function));
  }
  template <class H, class C>
  bool startSingleShotWithValue(int intervalMs, int userValue, H* handler, void (C::*function)(xThreadTimer*, int)) {
    return startTimer(intervalMs, userValue, true, handler, bind(handler, function));
  }

  // Keeps handler and function for a later start.
  void stop();
  bool isActive() const;
  // The running timer's id, unique among running timers; 0 while stopped.
  unsigned timerId() const;

  // The time-out of the timer with this id; ids of stopped timers are ignored.
  static void OnTimeOut(unsigned id);

 private:
  template <class H, class C>
  static Callback bind(H* handler, void (C::*function)(xThreadTimer*, int)) {
    static_assert(std::is_base_of_v<xTimerHandler, H> && std::is_base_of_v<C, H>,
                  "a timer calls a member function of an xTimerHandler");
    return Callback(static_cast<C*>(handler), function);
  }
  bool startTimer(int intervalMs, int userValue, bool singleShot, xTimerHandler* handler, const Callback& callback);
  void timeOut();

  xTimerRecord* m_record;
  xTimerHandler* m_handler = nullptr;
  Callback m_callback;
  int m_userValue = 0;
  bool m_singleShot = false;
};

// For the UI thread's loop. The earliest deadline (ms of foundation::clock()) of a running timer;
// false when none runs.
bool nextTimerDeadline(std::int64_t& deadlineMs);
// Runs the time-out of the timer due first when one is due at `nowMs`. A repeating timer's next
// deadline is `nowMs` plus its interval, so a late timer fires once, not once per missed interval.
bool runOneDueTimer(std::int64_t nowMs);
// How many timers run.
std::size_t runningTimerCount();

}  // namespace xKernel
