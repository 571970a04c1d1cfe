/*
 * Keeps each signal's slot list and a process-wide index from handlers to signals in step.
 * Connecting stores the slot in the signal and the signal under its handler, and whichever side is
 * destroyed first uses that record to take itself out of the other. An emission drains a queue
 * copied from the slot list; disconnecting edits that queue too, so a removal made by a running
 * slot takes effect at once.
 */
#include "xwindow/kernel/xsignal.h"

#include <algorithm>
#include <unordered_map>

#include "xwindow/kernel/xlog.h"

namespace {

// Which signals each handler has slots in, each signal once.
struct HandlerRegistry {
  std::unordered_map<const xKernel::xSlotHandler*, std::vector<xSignal*>> entries;
  // Set while a handler's destructor works through its entry: nothing else changes it then.
  bool busy = false;

  void add(const xKernel::xSlotHandler* handler, xSignal* signal) {
    std::vector<xSignal*>& signals = entries[handler];
    if (std::find(signals.begin(), signals.end(), signal) == signals.end()) signals.push_back(signal);
  }
  void remove(const xKernel::xSlotHandler* handler, xSignal* signal) {
    if (busy) return;
    const auto entry = entries.find(handler);
    if (entry == entries.end()) return;
    std::erase(entry->second, signal);
    if (entry->second.empty()) entries.erase(entry);
  }
};

// Never destroyed: signals and handlers in static objects outlive any ordinary static.
HandlerRegistry& registry() {
  static HandlerRegistry* instance = new HandlerRegistry;
  return *instance;
}

int g_runawayLimit = xSignal::kRunawayLimit;

}  // namespace

xKernel::xSlotHandler::~xSlotHandler() {
  HandlerRegistry& handlers = registry();
  const auto entry = handlers.entries.find(this);
  if (entry == handlers.entries.end()) return;
  handlers.busy = true;
  // removeHandler edits only the signal's own lists, never the registry, so the vector walked here
  // stays unchanged until its entry is erased below.
  for (xSignal* signal : entry->second) signal->removeHandler(this);
  handlers.entries.erase(entry);
  handlers.busy = false;
}

xSignal::xSignal() : alive_(std::make_shared<bool>(true)) {}

xSignal::~xSignal() {
  *alive_ = false;
  // A handler with two slots here comes up twice; the second removal finds nothing left and does
  // no harm.
  for (const Slot& slot : slots_) {
    if (slot.handler != nullptr) registry().remove(slot.handler, this);
  }
}

void xSignal::setRunawayLimitForTests(int limit) { g_runawayLimit = limit > 0 ? limit : kRunawayLimit; }

bool xSignal::connectSlot(xKernel::xSlotHandler* handler, const SlotCall& call) {
  if (handler == nullptr) {
    xLog(xLogWarning, "xSignal::connect fail,pHandler is null.");
    return false;
  }
  const Slot slot{handler, call};
  if (std::any_of(slots_.begin(), slots_.end(), [&](const Slot& existing) { return existing.same(slot); })) {
    xLog(xLogWarning, "Another slot had conected");
    return false;
  }
  slots_.push_back(slot);
  registry().add(handler, this);
  return true;
}

int xSignal::disconnectSlot(xKernel::xSlotHandler* handler, const SlotCall& call) {
  const Slot slot{handler, call};
  const auto removed = std::erase_if(slots_, [&](const Slot& existing) { return existing.same(slot); });
  std::erase_if(snapshot_, [&](const Slot& existing) { return existing.same(slot); });
  // The registry holds a signal once per handler, however many slots they share. The link must
  // stay while another function of this handler is connected, or the handler's destructor would
  // miss this signal and leave a dangling slot.
  const bool handlerStays =
      std::any_of(slots_.begin(), slots_.end(), [&](const Slot& existing) { return existing.handler == handler; });
  if (!handlerStays && handler != nullptr) registry().remove(handler, this);
  return static_cast<int>(removed);
}

int xSignal::removeHandler(const xKernel::xSlotHandler* handler) {
  const auto ofHandler = [&](const Slot& slot) { return slot.handler == handler; };
  const auto removed = std::erase_if(slots_, ofHandler);
  std::erase_if(snapshot_, ofHandler);
  return static_cast<int>(removed);
}

void xSignal::emit(int value1, void* pointer1, int value2, void* pointer2) {
  // This local reference keeps the flag readable after a slot has destroyed the signal; the check
  // after the call then returns before any member is touched.
  const std::shared_ptr<bool> alive = alive_;
  // The queue is a member shared by nested emissions: an inner one refills and drains it, so the
  // outer loop finds it empty and ends.
  snapshot_.assign(slots_.begin(), slots_.end());
  int taken = 0;
  while (!snapshot_.empty()) {
    // With a limit of 3, three slots run and a fourth still queued stops the emission uncalled.
    // What remains in the queue is overwritten by the next emit.
    if (taken == g_runawayLimit) {
      xLog(xLogError, "Dead loop break at %s %d", __FILE__, __LINE__);
      return;
    }
    // Copied out before the call, since the slot may disconnect or emit again and so change the
    // queue.
    const Slot slot = snapshot_.front();
    snapshot_.pop_front();
    ++taken;
    if (slot.handler != nullptr && !slot.call.empty()) {
      slot.call(this, value1, pointer1, value2, pointer2);
      if (!*alive) return;
    }
  }
}
