#include "xwindow/kernel/xthreadtimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <vector>

#include "foundation/clock.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthread_util.h"

namespace xKernel {

// Shared by a timer and the running-timer table. A timer destroyed on a foreign thread cannot
// touch the table (the UI thread owns it): it clears `owner` and the UI thread frees the record.
struct xTimerRecord {
  std::atomic<xThreadTimer*> owner;
  unsigned id = 0;  // 0 while stopped
  int intervalMs = 0;
  std::int64_t deadlineMs = 0;
  std::uint64_t serial = 0;  // of the record's current heap entry
};

namespace {

struct HeapEntry {
  std::int64_t deadlineMs;
  std::uint64_t serial;  // orders equal deadlines by scheduling; tells stale entries apart
  unsigned id;
};

struct Later {
  bool operator()(const HeapEntry& a, const HeapEntry& b) const {
    return a.deadlineMs != b.deadlineMs ? a.deadlineMs > b.deadlineMs : a.serial > b.serial;
  }
};

// Running timers by id, and their deadlines in a heap. A stopped or rescheduled timer leaves a
// stale heap entry behind, dropped when it comes to the top or when stale entries pile up.
// UI thread only.
class TimerTable {
 public:
  unsigned add(xTimerRecord* record) {
    do {
      ++lastId_;
    } while (lastId_ == 0 || byId_.count(lastId_) != 0);
    record->id = lastId_;
    byId_[lastId_] = record;
    return lastId_;
  }

  void remove(unsigned id) { byId_.erase(id); }

  xTimerRecord* find(unsigned id) const {
    const auto entry = byId_.find(id);
    return entry == byId_.end() ? nullptr : entry->second;
  }

  void schedule(xTimerRecord* record, std::int64_t deadlineMs) {
    record->deadlineMs = deadlineMs;
    record->serial = ++lastSerial_;
    heap_.push({deadlineMs, record->serial, record->id});
    if (heap_.size() > 2 * byId_.size() + 64) rebuildHeap();
  }

  // The running record whose deadline comes first, or null.
  xTimerRecord* first() {
    while (!heap_.empty()) {
      const HeapEntry top = heap_.top();
      xTimerRecord* record = find(top.id);
      if (record != nullptr && record->owner.load() == nullptr) {
        remove(top.id);
        delete record;
        record = nullptr;
      }
      if (record != nullptr && record->serial == top.serial) return record;
      heap_.pop();
    }
    return nullptr;
  }

  std::size_t size() const { return byId_.size(); }

 private:
  void rebuildHeap() {
    std::vector<HeapEntry> live;
    live.reserve(byId_.size());
    for (const auto& [id, record] : byId_) live.push_back({record->deadlineMs, record->serial, id});
    heap_ = std::priority_queue<HeapEntry, std::vector<HeapEntry>, Later>(Later(), std::move(live));
  }

  std::unordered_map<unsigned, xTimerRecord*> byId_;
  std::priority_queue<HeapEntry, std::vector<HeapEntry>, Later> heap_;
  unsigned lastId_ = 0;
  std::uint64_t lastSerial_ = 0;
};

// Never destroyed: timers in static objects may stop after every ordinary static is gone.
TimerTable& table() {
  static TimerTable* instance = new TimerTable;
  return *instance;
}

// The records whose calls run on the UI thread now, innermost last (a call may run a nested loop
// that calls other timers). A timer destroyed on another thread waits here until its call has
// ended: the call still uses the timer. Only addresses are compared, since a call may destroy its
// own timer (its entry is cleared then).
struct RunningCalls {
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<const xTimerRecord*> records;

  bool running(const xTimerRecord* record) const {
    return std::find(records.begin(), records.end(), record) != records.end();
  }
};

// Never destroyed, as the table.
RunningCalls& runningCalls() {
  static RunningCalls* instance = new RunningCalls;
  return *instance;
}

// How long a destroy waits for a running call before it says so again.
constexpr std::chrono::seconds kCallWaitReport{10};

// Logs and returns true when the caller may not touch timers now.
bool refusedOffUiThread(const char* operation) {
  if (!isForeignToUiThread()) return false;
  xLog(xLogError, "xThreadTimer::%s is called by another thread.", operation);
  return true;
}

}  // namespace

xThreadTimer::xThreadTimer() : m_record(new xTimerRecord) { m_record->owner.store(this); }

xThreadTimer::~xThreadTimer() {
  if (refusedOffUiThread("~xThreadTimer")) {
    RunningCalls& calls = runningCalls();
    std::unique_lock<std::mutex> lock(calls.mutex);
    if (calls.running(m_record)) {
      xLog(xLogWarning, "~xThreadTimer waits for the timer's call on the UI thread to end.");
      // Returning earlier would free what the call still uses: a wait that runs out only says so.
      while (!calls.ended.wait_for(lock, kCallWaitReport, [&] { return !calls.running(m_record); })) {
        xLog(xLogError, "~xThreadTimer still waits for the timer's call on the UI thread.");
      }
    }
    // Under the lock no call can start: OnTimeOut reads the owner under it too.
    const bool inTable = m_record->id != 0;
    m_record->owner.store(nullptr);
    if (!inTable) delete m_record;
    return;
  }
  stop();
  {
    // A call that destroys its own timer stays listed until it returns: a record made later at
    // the same address must not be taken for it.
    RunningCalls& calls = runningCalls();
    std::lock_guard<std::mutex> guard(calls.mutex);
    std::replace(calls.records.begin(), calls.records.end(), static_cast<const xTimerRecord*>(m_record),
                 static_cast<const xTimerRecord*>(nullptr));
  }
  delete m_record;
}

bool xThreadTimer::startTimer(int intervalMs, int userValue, bool singleShot, xTimerHandler* handler,
                              const Callback& callback) {
  if (refusedOffUiThread("start")) return true;
  m_userValue = userValue;
  if (intervalMs > 0 && handler != nullptr && !callback.empty()) {
    stop();
    m_handler = handler;
    m_callback = callback;
    m_record->intervalMs = std::max(intervalMs, kMinimumIntervalMs);
    table().add(m_record);
    table().schedule(m_record, foundation::clock().nowMs() + m_record->intervalMs);
  }
  if (singleShot) m_singleShot = true;
  return true;
}

void xThreadTimer::stop() {
  if (refusedOffUiThread("stop")) return;
  if (m_record->id == 0) return;
  const unsigned id = m_record->id;
  m_record->id = 0;
  table().remove(id);
  m_singleShot = false;
}

bool xThreadTimer::isActive() const { return m_record->id != 0; }

unsigned xThreadTimer::timerId() const { return m_record->id; }

void xThreadTimer::OnTimeOut(unsigned id) {
  xTimerRecord* record = table().find(id);
  if (record == nullptr) return;
  RunningCalls& calls = runningCalls();
  xThreadTimer* timer = nullptr;
  {
    std::lock_guard<std::mutex> guard(calls.mutex);
    timer = record->owner.load();
    if (timer == nullptr) return;
    calls.records.push_back(record);
  }
  if (record->id != id) {
    xLog(xLogError, "OnTimeOut(%u) id isn't match(%u).", id, record->id);
    timer->stop();
  } else {
    timer->timeOut();
  }
  {
    std::lock_guard<std::mutex> guard(calls.mutex);
    calls.records.pop_back();
  }
  calls.ended.notify_all();
}

void xThreadTimer::timeOut() {
  if (m_singleShot) {
    m_singleShot = false;
    stop();
  }
  // Last: the call may stop, restart or destroy this timer.
  if (m_handler != nullptr && !m_callback.empty()) m_callback(this, m_userValue);
}

bool nextTimerDeadline(std::int64_t& deadlineMs) {
  const xTimerRecord* record = table().first();
  if (record == nullptr) return false;
  deadlineMs = record->deadlineMs;
  return true;
}

bool runOneDueTimer(std::int64_t nowMs) {
  xTimerRecord* record = table().first();
  if (record == nullptr || record->deadlineMs > nowMs) return false;
  table().schedule(record, nowMs + record->intervalMs);
  xThreadTimer::OnTimeOut(record->id);
  return true;
}

std::size_t runningTimerCount() { return table().size(); }

}  // namespace xKernel
