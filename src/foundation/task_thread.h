// Task threads: a worker thread that runs one body until it is told to stop. start() returns once
// the new thread has published its id; stop() asks the body to end (the body watches isStopping()
// or sleeps in wait()) and joins the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The view of a thread that its own body gets.
class IThreadShadow {
 public:
  virtual ~IThreadShadow() = default;
  // The thread's system id; 0 until started.
  virtual std::uint32_t threadId() = 0;
  // True on the thread itself while it exists.
  virtual bool isCurrentThread() = 0;
  virtual bool isRunning() = 0;
  virtual bool isStopping() = 0;
  // Sleeps until stop() is called or `pred` holds, at most `ms` milliseconds when ms >= 1 and
  // without limit when ms < 1. True when stopping or `pred` holds; false when the time ran out. An
  // empty `pred` is never asked. `pred` is checked at the start, on stop() and when time runs out.
  virtual bool wait(const std::function<bool()>& pred, int ms) = 0;
};

class IThread : public virtual IThreadShadow {
 public:
  // Starts the thread. False when it runs already or was stopped before: a body runs once.
  virtual bool start() = 0;
  // Asks the body to end and joins the thread; nothing when not running. Called on the thread
  // itself (the last owner let go inside the body), it does not wait for itself: the thread ends
  // when the body returns.
  virtual void stop() = 0;
};

class IThreadImpl final : public IThread, public std::enable_shared_from_this<IThreadImpl> {
 public:
  using Body = std::function<void(IThreadShadow*)>;

  // `name` (cut to 15 bytes) names the thread for debuggers and the system's tools.
  static std::shared_ptr<IThreadImpl> create(Body body, std::string name);
  // A thread without a name of its own: it keeps the name of the thread that starts it.
  static std::shared_ptr<IThreadImpl> create(Body body);
  ~IThreadImpl() override;

  bool start() override;
  void stop() override;
  std::uint32_t threadId() override;
  bool isCurrentThread() override;
  bool isRunning() override;
  bool isStopping() override;
  bool wait(const std::function<bool()>& pred, int ms) override;

 private:
  // Made only through create(): start() hands the running thread a share of the object.
  explicit IThreadImpl(Body body);
  IThreadImpl(Body body, std::string name);
  void run();

  std::mutex mutex_;
  std::condition_variable condition_;
  bool running_ = false;
  bool stopping_ = false;
  Body body_;
  std::string name_;
  std::shared_ptr<std::thread> thread_;
  std::atomic<std::uint32_t> threadId_{0};
};

// The calling thread's system id.
std::uint32_t currentThreadId();

// Names the calling thread (cut to the system's 15 bytes) and logs "Thread:<name>".
void setCurrentThreadName(const char* name);
