// The UI thread's loop: see xthreadlocal.h for one pass.
#include <poll.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "foundation/clock.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/platform/backend.h"

namespace xKernel {

int xThreadLocal::runLoop() {
  while (m_running.load() == 1) {
    // Checked again because the pass itself may have ended the loop, and a wait would then block
    // with nothing left to run. If registration failed, no pass runs and the exit code stays -1.
    if (!runPass() && m_running.load() == 1) waitForWork();
  }
  return m_exitCode;
}

bool xThreadLocal::runUntilIdle() {
  while (m_running.load() == 1 && runPass()) {
  }
  if (m_running.load() == 1) return true;
  // Does nothing when no owner is registered, so a further call after the end just returns false
  // again.
  shutdownStep();
  return false;
}

bool xThreadLocal::runPass() {
  ++m_passes;
  // Drained before anything is looked at: whatever is raised later wakes the next wait.
  m_wake.drain();
  // Taken after the drain: wakeUp counts before it raises, so a raise drained above has its count
  // in here. In the other order a wake-up could lose its raise while its count waited unseen.
  m_wakeCredits += takeWakeUps();
  const bool stillRunning = runNativeEvents();
  const bool watched = stillRunning && runReadyDescriptors();
  // Also runs in the pass that ends the loop, so one more queued message may be handled then.
  const bool processed = processOneMessage();
  if (!stillRunning) return false;
  if (processed || watched) return true;
  // An idle pass: it was owed to a wake-up, or the loop waits now.
  if (m_wakeCredits > 0) --m_wakeCredits;
  return m_wakeCredits > 0;
}

bool xThreadLocal::runNativeEvents() {
  xPlatform::Backend* backend = xPlatform::currentBackend();
  for (;;) {
    std::unique_ptr<xPlatform::NativeEvent> event = backend != nullptr ? backend->takeEvent() : nullptr;
    if (event != nullptr) {
      if (event->kind() == xPlatform::NativeEventKind::Quit) {
        endLoop();
        return false;
      }
      if (event->dispatch() != 1) event->translate();
      if (event->kind() == xPlatform::NativeEventKind::HotKey) {
        m_hotKeySignal.emit(static_cast<int>(event->wParam()), reinterpret_cast<void*>(event->lParam()), 0, nullptr);
      }
      processOneMessage();
      continue;
    }
    // Looked at only when no native event was taken, so events already waiting go before the quit.
    if (m_quitRequested) {
      endLoop();
      return false;
    }
    // One timer at a time, then back to the top, so native events that arrived meanwhile go before
    // the next timer.
    if (runOneDueTimer(foundation::clock().nowMs())) {
      processOneMessage();
      continue;
    }
    return true;
  }
}

void xThreadLocal::endLoop() {
  m_quitRequested = false;
  m_running.store(0);
  // -1 means that no quit message has set a code; a code such as 5 is kept.
  if (m_exitCode == -1) m_exitCode = 0;
}

int xThreadLocal::watchDescriptor(int fd, std::function<void()> onReady) {
  m_watches.push_back({++m_lastWatchId, fd, std::move(onReady)});
  return m_lastWatchId;
}

void xThreadLocal::unwatchDescriptor(int id) {
  m_watches.erase(std::remove_if(m_watches.begin(), m_watches.end(),
                                 [id](const DescriptorWatch& watch) { return watch.id == id; }),
                  m_watches.end());
}

bool xThreadLocal::runReadyDescriptors() {
  if (m_watches.empty()) return false;
  std::vector<pollfd> descriptors;
  for (const DescriptorWatch& watch : m_watches) descriptors.push_back({watch.fd, POLLIN, 0});
  if (::poll(descriptors.data(), descriptors.size(), 0) <= 0) return false;
  // Ids, not positions: a callback may watch or unwatch others.
  std::vector<int> ready;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    // Errors and hang-ups count too: poll reports them without being asked. The positions still
    // match, as no callback has run yet.
    if (descriptors[i].revents != 0) ready.push_back(m_watches[i].id);
  }
  bool ran = false;
  for (const int id : ready) {
    const auto found = std::find_if(m_watches.begin(), m_watches.end(),
                                    [id](const DescriptorWatch& watch) { return watch.id == id; });
    // An earlier callback in this round has unwatched it.
    if (found == m_watches.end()) continue;
    // A copy, because the callback may unwatch itself or add a watch, which would destroy or move
    // the stored function while it runs.
    const std::function<void()> onReady = found->onReady;
    ran = true;
    if (onReady) onReady();
  }
  return ran;
}

void xThreadLocal::waitForWork() {
  // Anything raised since the drain in runPass leaves this descriptor readable, so the poll
  // returns at once.
  std::vector<pollfd> descriptors{{m_wake.fd(), POLLIN, 0}};
  for (const DescriptorWatch& watch : m_watches) descriptors.push_back({watch.fd, POLLIN, 0});
  xPlatform::Backend* backend = xPlatform::currentBackend();
  if (backend != nullptr && !backend->prepareToWait(descriptors)) return;
  int timeoutMs = -1;
  std::int64_t deadlineMs = 0;
  if (nextTimerDeadline(deadlineMs)) {
    const std::int64_t remaining = deadlineMs - foundation::clock().nowMs();
    // Already due: the next pass runs it. A negative timeout would make poll wait without limit.
    if (remaining <= 0) return;
    // A longer wait is cut to INT_MAX; waking early costs one idle pass, after which the rest is
    // waited for.
    timeoutMs = static_cast<int>(std::min<std::int64_t>(remaining, INT_MAX));
  }
  // An interrupted or failed poll only costs one more pass.
  (void)::poll(descriptors.data(), descriptors.size(), timeoutMs);
}

}  // namespace xKernel
