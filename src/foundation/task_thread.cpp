#include "foundation/task_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <future>
#include <system_error>

#include "foundation/clock.h"
#include "foundation/log.h"

namespace {

// The system allows 15 bytes and a terminator.
void nameThisThread(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

std::uint32_t currentThreadId() { return static_cast<std::uint32_t>(::gettid()); }

void setCurrentThreadName(const char* name) {
  if (name == nullptr) return;
  logWrite('I', "TPOL", "Thread:%s", name);
  nameThisThread(name);
}

std::shared_ptr<IThreadImpl> IThreadImpl::create(Body body, std::string name) {
  return std::shared_ptr<IThreadImpl>(new IThreadImpl(std::move(body), std::move(name)));
}

std::shared_ptr<IThreadImpl> IThreadImpl::create(Body body) {
  return std::shared_ptr<IThreadImpl>(new IThreadImpl(std::move(body)));
}

IThreadImpl::IThreadImpl(Body body) : IThreadImpl(std::move(body), std::string()) {}

IThreadImpl::IThreadImpl(Body body, std::string name) : body_(std::move(body)), name_(std::move(name)) {}

IThreadImpl::~IThreadImpl() { stop(); }

bool IThreadImpl::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_ || stopping_) return false;
  threadId_ = 0;
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> idPublished = started->get_future();
  // The thread keeps its object alive while it runs, so a body may drop the last outside
  // reference without pulling the object from under itself.
  auto self = shared_from_this();
  try {
    thread_ = std::make_shared<std::thread>([self, started]() mutable {
      self->threadId_ = currentThreadId();
      started->set_value();
      started.reset();
      self->run();
      self.reset();
    });
  } catch (const std::system_error& error) {
    logWrite('E', "TPOL", "task thread %s not started: %s", name_.c_str(), error.what());
    return false;
  }
  // The new thread publishes its id before it takes the mutex, so this cannot deadlock.
  idPublished.wait();
  running_ = true;
  return true;
}

void IThreadImpl::run() {
  if (!name_.empty()) nameThisThread(name_);
  Body body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body = body_;
  }
  if (body) body(this);
}

void IThreadImpl::stop() {
  std::shared_ptr<std::thread> thread;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) return;
    if (stopping_) {
      // Another caller is stopping it: wait until the thread has ended, as the first caller does
      // (the thread itself cannot wait for its own end).
      if (threadId_ != currentThreadId()) condition_.wait(lock, [&] { return !running_; });
      return;
    }
    stopping_ = true;
    thread = std::move(thread_);
    condition_.notify_all();
  }
  // A kernel thread id: an int, whatever type holds it.
  const int id = static_cast<int>(threadId_);
  logWrite('I', "TPOL", "clear task thread:%d...", id);
  if (thread && thread->joinable()) {
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();
    } else {
      thread->join();
    }
  }
  logWrite('I', "TPOL", "clear task thread:%d ok.", id);
  Body released;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released = std::move(body_);
    body_ = nullptr;
    running_ = false;
    condition_.notify_all();
  }
  // `released` goes here, outside the mutex: what the body captured may log or lock.
}

std::uint32_t IThreadImpl::threadId() { return threadId_; }

bool IThreadImpl::isCurrentThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_ != nullptr && threadId_ == currentThreadId();
}

bool IThreadImpl::isRunning() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool IThreadImpl::isStopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

bool IThreadImpl::wait(const std::function<bool()>& pred, int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return foundation::waitFor(lock, condition_, ms >= 1 ? ms : -1, [&] { return stopping_ || (pred && pred()); });
}
