/*
 * Hands events from whichever threads raise them to one consumer on the station's thread. A
 * producer appends a pair and posts a message under the mutex; handling that message swaps out the
 * whole backlog and feeds it to the processor with the mutex released. Nothing is delivered before
 * attach, and detach ends delivery.
 */
#include "loader_xwin/loader_event_queue.h"

#include "xwindow/kernel/xmessagehandler.h"

// The handler of 1271 on the station's thread.
class LoaderEventQueue::Drainer : public xKernel::xMessageHandler {
 public:
  Drainer(xKernel::xThreadLocal* station, LoaderEventQueue& queue)
      : xKernel::xMessageHandler(station), station_(station), queue_(queue) {}

  bool post() { return station_->postMessage(kDrainMessage, 0, 0, this, &Drainer::onDrain); }

 private:
  int onDrain(xKernel::xThreadMessage*) {
    queue_.DrainLoaderEvents();
    return 1;
  }

  xKernel::xThreadLocal* station_;
  LoaderEventQueue& queue_;
};

LoaderEventQueue::LoaderEventQueue() = default;
LoaderEventQueue::~LoaderEventQueue() = default;

void LoaderEventQueue::QueueLoaderEvent(LoaderEvent event, WorkState state) {
  // Posting under the lock keeps the drainer alive for the post; the station's queue never
  // calls back into this one.
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({event, state});
  if (drainer_) drainer_->post();
}

void LoaderEventQueue::attach(xKernel::xThreadLocal* station, Processor processor) {
  // Set before the first post, so the drain which that message causes finds a processor.
  processor_ = std::move(processor);
  std::lock_guard<std::mutex> lock(mutex_);
  drainer_ = std::make_unique<Drainer>(station, *this);
  drainer_->post();
}

void LoaderEventQueue::detach() {
  // Declared outside the locked block, so the drainer is destroyed only after the mutex is
  // released.
  std::unique_ptr<Drainer> drainer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    drainer = std::move(drainer_);
    entries_.clear();
  }
  processor_ = nullptr;
}

void LoaderEventQueue::DrainLoaderEvents() {
  std::vector<Entry> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One drain can serve several posts: if three pairs are queued before the first message is
    // handled, that drain takes all three and the next two swap out an empty vector.
    taken.swap(entries_);
  }
  if (!processor_) return;
  for (const Entry& entry : taken) processor_(entry.event, entry.state);
}

std::size_t LoaderEventQueue::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

LoaderEventQueue& loaderEventQueue() {
  static LoaderEventQueue queue;
  return queue;
}

void OnLoaderEvent(LoaderEvent event, WorkState state) { loaderEventQueue().QueueLoaderEvent(event, state); }
