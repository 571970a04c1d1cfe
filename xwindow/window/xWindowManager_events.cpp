// Window events: the small queue of deferred work, one event per wake-up of the UI thread.
#include <algorithm>

#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xmessagehandler.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/kernel/xthreadmessage.h"
#include "xwindow/window/xWindowManager.h"

namespace {

constexpr int kWakeMessage = 11;
constexpr int kMaxRetryRounds = 1000000;

}  // namespace

int xWindowManager::WakeHandler::onWake(xKernel::xThreadMessage* /*message*/) {
  manager_.processWindowEvent();
  return 0;
}

// The wake goes to the calling thread's own message queue, and false means it has no xThreadLocal
// or the post failed. The handler is created on first use and then shared by later wakes.
bool xWindowManager::wakeWindowEvents() {
  xKernel::xThreadLocal* thread = xKernel::currentThread();
  if (thread == nullptr) return false;
  if (m_pWakeHandler == nullptr) m_pWakeHandler = std::make_unique<WakeHandler>(*this);
  return thread->postMessage(kWakeMessage, 0, 0, m_pWakeHandler.get(), &WakeHandler::onWake);
}

// Each wake handles at most one event, so wakes that failed earlier are made up first, even when
// this event turns out to be a duplicate.
void xWindowManager::PostWindowEvent(int id, std::intptr_t a, std::intptr_t b) {
  for (int round = 0; m_nFailedWakes > 0; ++round) {
    if (round >= kMaxRetryRounds) {
      xLog(xLogError, "Dead loop break at %s %d", __FILE__, __LINE__);
      break;
    }
    if (!wakeWindowEvents()) break;
    --m_nFailedWakes;
  }
  auto at = std::lower_bound(m_pendingEvents.begin(), m_pendingEvents.end(), id,
                             [](const PendingEvent& event, int wanted) { return event.id < wanted; });
  // The queue is sorted by id with one entry per id, so lower ids run first. With 2 and 7 pending,
  // 4 goes between them, while a second 7 is dropped and the first one's a and b stay.
  if (at != m_pendingEvents.end() && at->id == id) return;
  m_pendingEvents.insert(at, PendingEvent{id, a, b});
  if (!wakeWindowEvents()) {
    xLog(xLogError, "PostWindowEvent(%d %d %d) fail!", id, static_cast<int>(a), static_cast<int>(b));
    // The event stays queued without its wake; the count makes the next post try again.
    ++m_nFailedWakes;
  }
}

std::vector<int> xWindowManager::pendingWindowEvents() const {
  std::vector<int> ids;
  for (const PendingEvent& event : m_pendingEvents) ids.push_back(event.id);
  return ids;
}

bool xWindowManager::processWindowEvent() {
  // Windows let go inside a native handler are deleted here, outside every handler.
  deleteDetachedWindows();
  if (m_pendingEvents.empty()) return false;
  const PendingEvent event = m_pendingEvents.front();
  // Copied and removed before dispatch, so a handler can post the same id again without being
  // taken for a duplicate.
  m_pendingEvents.erase(m_pendingEvents.begin());
  void* pointer = reinterpret_cast<void*>(event.b);
  switch (event.id) {
    case 1: m_signalDeferred1.emit(static_cast<int>(event.a), pointer); break;
    case 2: onRelayoutView(); break;
    case 3: m_signalDeferred3.emit(static_cast<int>(event.a), pointer); break;
    case 4: applyActivationChange(); break;
    case 5: applyFocusChange(); break;
    case 6: m_signalDeferred6.emit(static_cast<int>(event.a), pointer); break;
    case 7: redrawDirtyWindows(); break;
    case 8: m_signalDeferred8.emit(static_cast<int>(event.a), pointer); break;
    case 9: deleteClosedViews(); break;
    default: break;
  }
  return true;
}
