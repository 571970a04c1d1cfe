// Task queues: functions run one after another on the queue's own worker thread (a task that
// throws is logged and dropped; it does not end the worker). Tasks posted
// from any thread run in posting order; one-shot and repeating timers run as queued tasks when
// they come due; synchronous calls wait for their function to have run. Slow waits and runs are
// logged under "TPOL". Times are milliseconds of the process clock (foundation::clock()).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ITaskQueue {
 public:
  using Task = std::function<void()>;

  virtual ~ITaskQueue() = default;

  // Starts the worker (once). A queue that has quit makes a worker that ends at once.
  virtual void start() = 0;

  // Queues `task`; with `file` and `line`, waits and runs longer than the slow-task threshold are
  // logged with the source position. Dropped after quit().
  virtual void post(Task task, const std::string& file, int line) = 0;
  virtual void post(Task task) = 0;

  // Replaces the function of the queued task `id` (keeping its place), or queues `task` as new and
  // writes its id to `id` when no queued task has that id.
  virtual void postOrReplace(std::int64_t& id, Task task) = 0;

  // Removes the queued task `id`; false when none is queued (a running task is not affected).
  virtual bool cancelTask(std::int64_t& id) = 0;

  // Runs `task` on the worker and returns once it has run (inline when called on the worker).
  // Returns without running it when the queue has quit, quits before the task's turn, or was
  // never started. An exception thrown by the task is dropped.
  virtual void syncCall(Task task, const std::string& file, int line) = 0;
  virtual void syncCall(Task task) = 0;

  // Arms a timer of `ms` milliseconds (replacing the timer named by `id`) and writes its new id to
  // `id`. ms < 1 changes nothing. A repeating timer is armed again after its task has run, counted
  // from the moment it was found due.
  virtual void startTimer(std::int64_t& id, Task task, int ms, bool singleShot, const std::string& file, int line) = 0;
  virtual void startTimer(std::int64_t& id, Task task, int ms, bool singleShot) = 0;

  // Re-arms timer `id` from now, with `ms` when > 0. Mode 0 makes it single-shot, 1 repeating,
  // 2 keeps it. False when no such timer is armed or pending.
  virtual bool restartTimer(std::int64_t id, int ms, int mode) = 0;

  // Disarms timer `id` (a pending fire task will not run it) and sets `id` to 0; false, with `id`
  // unchanged, when there is no such timer.
  virtual bool cancelTimer(std::int64_t& id) = 0;

  // True on the queue's worker thread.
  virtual bool isCurrentThread() = 0;

  // Waits until the queue has quit, at most `ms` milliseconds (ms < 1: without limit).
  virtual bool waitForQuit(int ms) = 0;

  // Stops the queue for good: drops queued tasks and timers (releasing waiting synchronous calls)
  // and joins the worker. On the worker itself it does not wait for itself: the worker ends after
  // the current task.
  virtual void quit() = 0;

  // Queued tasks, not counting timers or the running task.
  virtual int pendingTaskCount() = 0;

  // Waits and runs longer than this many milliseconds are logged (100 by default).
  virtual void setSlowTaskThreshold(int ms) = 0;
};

// A new queue whose worker thread carries `name`; started at once when `start` is true.
std::shared_ptr<ITaskQueue> createTaskQueue(bool start, const std::string& name = "taskqueue");

// The process-wide queue, made and started at first use.
std::shared_ptr<ITaskQueue> getSharedTaskQueue();
