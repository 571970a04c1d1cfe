/*
 * Turns loader events into one exit status that a thread without a window can wait for. The
 * listener hands each pair to the shared State, whose finish() stores the first final status under
 * the mutex and wakes wait(). stop() takes the same path, so it competes with the events for that
 * one slot.
 */
#include "loader/headless_run.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/log.h"

struct HeadlessRun::State {
  std::function<bool()> isRetrying;
  std::function<void(LoaderEventListener)> setListener;
  std::mutex mutex;
  std::condition_variable done;
  std::optional<int> status;

  // An empty isRetrying counts as not retrying. It is asked before finish() takes the mutex, so
  // the callback may itself call result() without a deadlock.
  void onEvent(LoaderEvent event, WorkState state) {
    if (event == LoaderEvent::loaderexit) {
      finish(0);
    } else if (isFailureEvent(event, state) && !(isRetrying && isRetrying())) {
      finish(kHeadlessFailureStatus);
    }
  }

  void finish(int result) {
    std::lock_guard<std::mutex> lock(mutex);
    // The first final pair decides; a later (loaderexit) after a failure changes nothing.
    if (status) return;
    status = result;
    done.notify_all();
  }
};

HeadlessRun::HeadlessRun(std::function<bool()> isRetrying, std::function<void(LoaderEventListener)> setListener)
    : state_(std::make_shared<State>()) {
  state_->isRetrying = std::move(isRetrying);
  state_->setListener = std::move(setListener);
}

HeadlessRun::~HeadlessRun() { state_->setListener(nullptr); }

void HeadlessRun::listen() {
  // The listener holds the state itself: a pair in flight may outlive this object.
  std::shared_ptr<State> state = state_;
  state_->setListener([state](LoaderEvent event, WorkState workState) { state->onEvent(event, workState); });
}

int HeadlessRun::wait() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->done.wait(lock, [this] { return state_->status.has_value(); });
  const int status = *state_->status;
  if (status != 0) logWrite('E', "LOADER", "the loader failed and will not retry; exit status %d", status);
  return status;
}

// Once a failure is stored this changes nothing: wait() still returns 1.
void HeadlessRun::stop() { state_->finish(0); }

std::optional<int> HeadlessRun::result() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->status;
}

bool isFailureEvent(LoaderEvent event, WorkState state) {
  const int value = static_cast<int>(event);
  return state == WorkState::failed || value == 8 || value == 9 || value == 10;
}
