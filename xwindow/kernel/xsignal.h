// Signals and slots: an xSignal calls its slots, member functions of handler objects, in the
// order they were connected. A process-wide registry remembers which signals each handler is
// connected to, so that either side may be destroyed first without leaving a dangling slot.
// UI thread only; nothing here is locked.
//
// An emission works through a snapshot of the slots: a slot disconnected (or whose handler is
// destroyed) during an emission is not called by it any more; a slot connected during an emission
// is called from the next one on; emitting the same signal from one of its slots runs every slot
// in that nested emission, and the outer emission ends with it.
#pragma once

#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

#include "xwindow/kernel/xmember_call.h"

class xSignal;

namespace xKernel {

// Base of every object whose member functions are slots; its address identifies the handler.
// Destroying it disconnects it from every signal.
class xSlotHandler {
 public:
  ~xSlotHandler();
};

}  // namespace xKernel

class xSignal {
 public:
  // What a slot receives: the emitting signal and the four values of the emission. The result is
  // ignored.
  using SlotCall = xMemberCall<int(xSignal*, int, void*, int, void*)>;

  // An emission calls at most this many slots; past it the emission stops with an error.
  static constexpr int kRunawayLimit = 1000000;

  xSignal();
  xSignal(const xSignal&) = delete;
  xSignal& operator=(const xSignal&) = delete;
  ~xSignal();

  // False with a warning for a null handler, or when this handler and function are connected
  // already. The same handler with another function is a new slot.
  template <class H, class C>
  bool connect(H* handler, int (C::*function)(xSignal*, int, void*, int, void*)) {
    static_assert(std::is_base_of_v<xKernel::xSlotHandler, H> && std::is_base_of_v<C, H>,
                  "a slot is a member function of an xSlotHandler");
    return connectSlot(handler, SlotCall(static_cast<C*>(handler), function));
  }

  // Removes the slots of this handler and function; returns how many (0 when none).
  template <class H, class C>
  int disconnect(H* handler, int (C::*function)(xSignal*, int, void*, int, void*)) {
    return disconnectSlot(handler, SlotCall(static_cast<C*>(handler), function));
  }

  void emit(int value1 = 0, void* pointer1 = nullptr, int value2 = 0, void* pointer2 = nullptr);

  // How many slots are connected.
  std::size_t slotCount() const { return slots_.size(); }

  // Lowers the runaway limit, for tests; 0 restores kRunawayLimit.
  static void setRunawayLimitForTests(int limit);

 private:
  friend class xKernel::xSlotHandler;

  struct Slot {
    xKernel::xSlotHandler* handler;
    SlotCall call;
    bool same(const Slot& other) const { return handler == other.handler && call.sameFunction(other.call); }
  };

  bool connectSlot(xKernel::xSlotHandler* handler, const SlotCall& call);
  int disconnectSlot(xKernel::xSlotHandler* handler, const SlotCall& call);
  // Removes every slot of `handler`, whatever its function; returns how many.
  int removeHandler(const xKernel::xSlotHandler* handler);

  std::vector<Slot> slots_;
  std::deque<Slot> snapshot_;
  // Cleared by the destructor, so that an emission whose slot destroyed the signal stops.
  std::shared_ptr<bool> alive_;
};
