/*
 * Runs posted functions one after another on a single worker thread, and timers on the same
 * thread. Posting appends to a list under one mutex; the worker first turns due timers into tasks
 * at the list's end, then runs the front task with the mutex released, so a task may call back
 * into its queue. Quitting sets a flag that is never cleared and destroys whatever still waits,
 * which also releases synchronous callers. The object handed out only forwards to a shared core.
 */
#include "foundation/task_queue.h"

#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <utility>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/task_thread.h"

namespace {

// Tasks that run longer than this are logged whatever the threshold.
constexpr std::int64_t kLongTaskMs = 1500;

// The text after the last separator, or the whole text when there is none or it ends in one.
std::string sourceBaseName(const std::string& file) {
  const std::size_t at = file.find_last_of("\\/");
  if (at == std::string::npos || at + 1 == file.size()) return file;
  return file.substr(at + 1);
}

// Releases a synchronous caller when the task that carries it is run or dropped.
struct SyncWaiter {
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;
};

// The task's closure holds this object, so it is destroyed after the task has run, or unrun when
// the queue drops it. The waiter is shared because the caller may wake and return while this
// destructor still uses it.
struct SyncRelease {
  explicit SyncRelease(std::shared_ptr<SyncWaiter> w) : waiter(std::move(w)) {}
  SyncRelease(const SyncRelease&) = delete;
  SyncRelease& operator=(const SyncRelease&) = delete;
  std::shared_ptr<SyncWaiter> waiter;
  ~SyncRelease() {
    std::lock_guard<std::mutex> lock(waiter->mutex);
    waiter->done = true;
    waiter->condition.notify_all();
  }
};

// The queue's state and logic, shared by the queue object and its worker, so that a queue whose
// last owner lets go on the worker itself stays valid until the worker has left its loop.
class TaskQueueCore : public std::enable_shared_from_this<TaskQueueCore> {
 public:
  using Task = ITaskQueue::Task;

  explicit TaskQueueCore(std::string name) : name_(std::move(name)) {}

  // A second call while a worker exists does nothing. Tasks posted before the start wait in the
  // list.
  void start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (worker_) return;
    auto self = shared_from_this();
    worker_ = IThreadImpl::create([self](IThreadShadow*) { self->workerLoop(); }, name_);
    worker_->start();
  }

  // Needs the mutex held, as do the other methods ending in Locked. Ids count up from 1, leaving 0
  // to mean no task.
  std::int64_t enqueueLocked(Task task) {
    const std::int64_t id = nextTaskId_++;
    tasks_.push_back({id, std::move(task)});
    wakeLocked();
    return id;
  }

  void post(Task task) {
    // Checked before wrapping, since a wrapper around an empty function would no longer look
    // empty.
    if (!task) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) return;  // the task parameter is destroyed after the mutex is released
    enqueueLocked(wrapForPost(std::move(task)));
  }

  // Times the task against the threshold in force when it is posted. With 100, a task posted at
  // 1000, started at 1150 and finished at 1200 logs a delay of 150 but no run time. A threshold of
  // 0 or less queues the task bare.
  void post(Task task, const std::string& file, int line) {
    if (!task) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) return;
    const int threshold = slowThreshold_;
    if (threshold <= 0) {
      enqueueLocked(std::move(task));
      return;
    }
    const std::int64_t posted = getTickMs();
    enqueueLocked([task = std::move(task), posted, base = sourceBaseName(file), line, threshold] {
      const std::int64_t started = getTickMs();
      if (started - posted > threshold) {
        logWrite('I', "TPOL", "[%s:%d] task call delay dt: %lld\n", base.c_str(), line,
                 static_cast<long long>(started - posted));
      }
      task();
      const std::int64_t ran = getTickMs() - started;
      if (ran > threshold) logWrite('I', "TPOL", "[%s:%d] task dt: %lld\n", base.c_str(), line, static_cast<long long>(ran));
    });
  }

  // Replaces the function of a task still waiting, keeping its id and place; its waiting time
  // counts from the replacement. Once the worker has taken that task, its id is no longer found,
  // so the new function goes to the end and `id` receives a new number.
  void postOrReplace(std::int64_t& id, Task task) {
    if (!task) return;
    // The replaced function is destroyed after the mutex is released: it may hold this queue's
    // last owner, whose destruction quits the queue.
    auto self = shared_from_this();
    Task replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    Task wrapped = wrapForPost(std::move(task));
    if (id != 0) {
      for (auto& queued : tasks_) {
        if (queued.id == id) {
          replaced = std::exchange(queued.task, std::move(wrapped));
          wakeLocked();
          return;
        }
      }
    }
    id = enqueueLocked(std::move(wrapped));
  }

  bool cancelTask(std::int64_t id) {
    auto self = shared_from_this();
    Task removed;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if (it->id == id) {
        removed = std::move(it->task);
        tasks_.erase(it);
        return true;
      }
    }
    return false;
  }

  // Runs `task` on the worker and waits; the run time in milliseconds, -1 when it did not run.
  std::int64_t syncCall(Task task) {
    if (!task) return -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return -1;
      if (!worker_) {
        // Nothing would ever run it, and nothing would release the caller.
        logWrite('W', "TPOL", "sync call on a queue that was never started: not run\n");
        return -1;
      }
    }
    // On the worker the task runs in place: queued, it could start only after the caller returned,
    // and the caller would wait for ever.
    if (isCurrentThread()) {
      const std::int64_t started = getTickMs();
      try {
        task();
      } catch (...) {
        logWrite('E', "TPOL", "sync call task threw; dropped\n");
      }
      return getTickMs() - started;
    }
    auto waiter = std::make_shared<SyncWaiter>();
    auto ranMs = std::make_shared<std::int64_t>(-1);
    {
      // The inner block ends the caller's own reference, leaving the release with the queued task.
      // If the queue has stopped, post drops the task, the waiter is released and *ranMs stays -1.
      auto release = std::make_shared<SyncRelease>(waiter);
      post([task = std::move(task), release, ranMs] {
        const std::int64_t started = getTickMs();
        try {
          task();
          *ranMs = getTickMs() - started;
        } catch (...) {
          *ranMs = 0;
        }
      });
    }
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->condition.wait(lock, [&] { return waiter->done; });
    return *ranMs;
  }

  // An interval below 1 or an empty task leaves the timer named by `id` as it is. Otherwise that
  // timer is cancelled first, before the lock, because cancelTimer takes the same non-recursive
  // mutex.
  void startTimer(std::int64_t& id, Task task, int ms, bool singleShot) {
    if (ms < 1 || !task) return;
    cancelTimer(id);
    auto timer = std::make_shared<Timer>();
    timer->intervalMs = ms;
    timer->startMs = getTickMs();
    timer->singleShot = singleShot;
    timer->task = std::move(task);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    timer->id = ++lastTimerId_;
    addTimerLocked(timer);
    id = timer->id;
  }

  // Also finds a timer whose task is queued or running, so a timer's own task may restart it. `ms`
  // of 0 or less keeps the interval; a `mode` other than 0 and 1 keeps the timer single-shot or
  // repeating as it was.
  bool restartTimer(std::int64_t id, int ms, int mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return false;
    std::shared_ptr<Timer> timer = takeTimerLocked(id);
    if (!timer) return false;
    if (ms > 0) timer->intervalMs = ms;
    timer->startMs = getTickMs();
    if (mode == 0) timer->singleShot = true;
    if (mode == 1) timer->singleShot = false;
    addTimerLocked(timer);
    return true;
  }

  bool cancelTimer(std::int64_t& id) {
    std::shared_ptr<Timer> timer;
    std::lock_guard<std::mutex> lock(mutex_);
    timer = takeTimerLocked(id);
    if (!timer) return false;
    id = 0;
    return true;
  }

  bool isCurrentThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return worker_ && worker_->threadId() == currentThreadId();
  }

  bool waitForQuit(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return foundation::waitFor(lock, condition_, ms >= 1 ? ms : -1, [&] { return stop_; });
  }

  void quit() {
    // Dropped tasks may hold this queue's last owner: keep the core alive until quit is done.
    auto self = shared_from_this();
    std::shared_ptr<IThreadImpl> worker;
    std::list<QueuedTask> droppedTasks;
    std::multimap<std::int64_t, std::shared_ptr<Timer>> droppedTimers;
    std::list<std::shared_ptr<Timer>> droppedFired;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      worker = worker_;
      droppedTasks.swap(tasks_);
      droppedTimers.swap(timers_);
      droppedFired.swap(fired_);
      woken_ = true;
      condition_.notify_all();
    }
    // Dropped tasks go here, outside the mutex: they may release waiters or hold queues.
    droppedTasks.clear();
    droppedTimers.clear();
    droppedFired.clear();
    if (worker) {
      // Called without the mutex, which the worker needs in order to see stop_ and leave its loop.
      worker->stop();
      std::lock_guard<std::mutex> lock(mutex_);
      worker_.reset();
    }
  }

  int pendingTaskCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(tasks_.size());
  }

  int slowThreshold() {
    std::lock_guard<std::mutex> lock(mutex_);
    return slowThreshold_;
  }

  void setSlowTaskThreshold(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    slowThreshold_ = ms;
  }

 private:
  struct QueuedTask {
    std::int64_t id;
    Task task;
  };

  struct Timer {
    std::int64_t id = 0;
    int intervalMs = 0;
    std::int64_t startMs = 0;
    bool singleShot = true;
    Task task;
    // Counts the times the timer was found due, so that a fire task left over from an earlier
    // round (the timer was restarted and came due again) does not run it twice.
    std::uint64_t round = 0;
  };

  // The worker and the callers of waitForQuit share the condition, so waking just one could reach
  // the wrong one. woken_ keeps the signal for a worker that is not yet waiting.
  void wakeLocked() {
    woken_ = true;
    condition_.notify_all();
  }

  // Needs the mutex held, for slowThreshold_. The wait is measured against the threshold but the
  // run against kLongTaskMs: with 100, a wait of 130 is logged, a run of 1200 is not and one of
  // 1600 is.
  Task wrapForPost(Task task) {
    const std::int64_t posted = getTickMs();
    const int threshold = slowThreshold_;
    return [task = std::move(task), posted, threshold] {
      const std::int64_t started = getTickMs();
      if (started - posted > threshold) logWrite('I', "TPOL", "task wait dt: %lld\n", static_cast<long long>(started - posted));
      task();
      const std::int64_t ran = getTickMs() - started;
      if (ran > kLongTaskMs) logWrite('I', "TPOL", "task process time: %lld\n", static_cast<long long>(ran));
    };
  }

  // The worker sleeps until the first due time, so only a new earliest entry has to wake it: if it
  // sleeps until 5000, a timer due at 3000 wakes it and one due at 7000 does not.
  void addTimerLocked(const std::shared_ptr<Timer>& timer) {
    if (stop_ || timer->intervalMs == 0) return;
    const std::int64_t due = timer->startMs + timer->intervalMs;
    const bool earliest = timers_.empty() || due < timers_.begin()->first;
    timers_.emplace(due, timer);  // behind timers with the same due time
    if (earliest) wakeLocked();
  }

  // Detaches the timer from whichever list holds it. For one in fired_, the firing task stays
  // queued or running, but fireTimer no longer finds the timer there and skips what is left to do.
  std::shared_ptr<Timer> takeTimerLocked(std::int64_t id) {
    if (id == 0) return nullptr;
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second->id == id) {
        auto timer = it->second;
        const bool wasEarliest = it == timers_.begin();
        timers_.erase(it);
        if (wasEarliest) wakeLocked();
        return timer;
      }
    }
    for (auto it = fired_.begin(); it != fired_.end(); ++it) {
      if ((*it)->id == id) {
        auto timer = *it;
        fired_.erase(it);
        return timer;
      }
    }
    return nullptr;
  }

  // Runs on the worker just before it looks at tasks_, so no wake-up is needed. Due timers line up
  // behind queued tasks. With an interval of 100, a timer due at 1000 but noticed at 1030 is next
  // due at 1130; missed periods are not made up.
  void moveDueTimersLocked() {
    const std::int64_t now = getTickMs();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      std::shared_ptr<Timer> timer = timers_.begin()->second;
      timers_.erase(timers_.begin());
      timer->startMs = now;
      const std::uint64_t round = ++timer->round;
      fired_.push_back(timer);
      // A weak pointer, because a strong one in tasks_ would make the core own itself.
      std::weak_ptr<TaskQueueCore> weak = weak_from_this();
      const std::int64_t id = nextTaskId_++;
      tasks_.push_back({id, [weak, timer, round] {
                          if (auto core = weak.lock()) core->fireTimer(timer, round);
                        }});
    }
  }

  void fireTimer(const std::shared_ptr<Timer>& timer, std::uint64_t round) {
    Task task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The timer may have been cancelled, restarted or dropped since it came due. The function is
      // copied so that it can run without the mutex and may change its own timer.
      if (stop_ || timer->round != round || !isFiredLocked(timer)) return;
      task = timer->task;
    }
    task();
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again because the task may have restarted its timer: that timer is already in
    // timers_, and adding it here would arm it twice.
    if (stop_ || timer->round != round || !isFiredLocked(timer)) return;
    fired_.remove(timer);
    if (!timer->singleShot) addTimerLocked(timer);
  }

  bool isFiredLocked(const std::shared_ptr<Timer>& timer) {
    for (const auto& candidate : fired_) {
      if (candidate == timer) return true;
    }
    return false;
  }

  void workerLoop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_) return;
      moveDueTimersLocked();
      if (!tasks_.empty()) {
        QueuedTask next = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        try {
          next.task();
        } catch (const std::exception& error) {
          logWrite('E', "TPOL", "task threw: %s\n", error.what());
        } catch (...) {
          logWrite('E', "TPOL", "task threw\n");
        }
        continue;  // `next` goes before the mutex is taken again: it may hold this queue's owner
      }
      // Cleared with the mutex held, so a later post sets it again and the predicate of the wait
      // sees it.
      woken_ = false;
      const std::int64_t due = timers_.empty() ? foundation::kNoDeadline : timers_.begin()->first;
      if (due <= getTickMs()) continue;
      foundation::clock().waitUntil(lock, condition_, due, [&] { return woken_ || stop_; });
    }
  }

  const std::string name_;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::shared_ptr<IThreadImpl> worker_;
  std::list<QueuedTask> tasks_;
  std::multimap<std::int64_t, std::shared_ptr<Timer>> timers_;
  // Timers that came due and whose firing has not finished; a timer is here or in timers_, not in
  // both.
  std::list<std::shared_ptr<Timer>> fired_;
  std::int64_t lastTimerId_ = 0;
  std::int64_t nextTaskId_ = 1;
  bool stop_ = false;
  bool woken_ = false;
  int slowThreshold_ = 100;
};

// The worker's function owns the core, not this object, so releasing the last outside pointer
// destroys this object, and its destructor can quit the queue.
class ITaskQueueImpl final : public ITaskQueue {
 public:
  explicit ITaskQueueImpl(const std::string& name) : core_(std::make_shared<TaskQueueCore>(name)) {}
  ~ITaskQueueImpl() override { core_->quit(); }

  void start() override { core_->start(); }
  void post(Task task, const std::string& file, int line) override { core_->post(std::move(task), file, line); }
  void post(Task task) override { core_->post(std::move(task)); }
  void postOrReplace(std::int64_t& id, Task task) override { core_->postOrReplace(id, std::move(task)); }
  bool cancelTask(std::int64_t& id) override { return core_->cancelTask(id); }
  void syncCall(Task task) override { core_->syncCall(std::move(task)); }

  void syncCall(Task task, const std::string& file, int line) override {
    const bool inline_ = core_->isCurrentThread();
    const std::int64_t ran = core_->syncCall(std::move(task));
    const int threshold = core_->slowThreshold();
    if (ran > threshold) {
      // On the worker the position is shortened to the file's name, from elsewhere it is kept whole.
      const std::string where = inline_ ? sourceBaseName(file) : file;
      logWrite('I', "TPOL", "[%s:%d] task dt: %lld\n", where.c_str(), line, static_cast<long long>(ran));
    }
  }

  void startTimer(std::int64_t& id, Task task, int ms, bool singleShot, const std::string& file, int line) override {
    const int threshold = core_->slowThreshold();
    // An empty task is left unwrapped so that the core can still refuse it. The threshold read
    // here holds for each firing of the timer.
    if (task && threshold != 0 && !file.empty()) {
      task = [task = std::move(task), file, line, threshold] {
        const std::int64_t started = getTickMs();
        task();
        const std::int64_t ran = getTickMs() - started;
        if (ran > threshold) {
          logWrite('I', "TPOL", "timer task process time: %lld, %s:%d\n", static_cast<long long>(ran), file.c_str(), line);
        }
      };
    }
    core_->startTimer(id, std::move(task), ms, singleShot);
  }

  void startTimer(std::int64_t& id, Task task, int ms, bool singleShot) override {
    core_->startTimer(id, std::move(task), ms, singleShot);
  }
  bool restartTimer(std::int64_t id, int ms, int mode) override { return core_->restartTimer(id, ms, mode); }
  bool cancelTimer(std::int64_t& id) override { return core_->cancelTimer(id); }
  bool isCurrentThread() override { return core_->isCurrentThread(); }
  bool waitForQuit(int ms) override { return core_->waitForQuit(ms); }
  void quit() override { core_->quit(); }
  int pendingTaskCount() override { return core_->pendingTaskCount(); }
  void setSlowTaskThreshold(int ms) override { core_->setSlowTaskThreshold(ms); }

 private:
  std::shared_ptr<TaskQueueCore> core_;
};

}  // namespace

std::shared_ptr<ITaskQueue> createTaskQueue(bool start, const std::string& name) {
  auto queue = std::make_shared<ITaskQueueImpl>(name);
  if (start) queue->start();
  return queue;
}

// Created on the first call, which C++ makes thread-safe for a local static. Callers share one
// queue: a quit by one of them ends it for all.
std::shared_ptr<ITaskQueue> getSharedTaskQueue() {
  static std::shared_ptr<ITaskQueue> shared = createTaskQueue(true, "sharedqueue");
  return shared;
}
