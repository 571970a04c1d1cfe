// Loader events on their way to the UI thread. Loader threads append (event, state) pairs; each
// append posts thread message 1271 to the station, whose handling drains every queued pair, in
// arrival order, into the processor. Pairs that arrive before the station runs wait in the queue
// (the listener is registered before the loader starts, so a quick role's pairs are not lost);
// attaching the station posts one 1271 for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "loader/loader_events.h"
#include "xwindow/kernel/xthreadlocal.h"

class LoaderEventQueue {
 public:
  static constexpr std::uint32_t kDrainMessage = 1271;
  using Processor = std::function<void(LoaderEvent, WorkState)>;

  LoaderEventQueue();
  ~LoaderEventQueue();
  LoaderEventQueue(const LoaderEventQueue&) = delete;
  LoaderEventQueue& operator=(const LoaderEventQueue&) = delete;

  // Any thread. Appends the pair; once a station is attached, posts 1271 to it.
  void QueueLoaderEvent(LoaderEvent event, WorkState state);
  // UI thread of `station`, once it runs: drains go to `processor` from now on, and one 1271 is
  // posted for the pairs already queued.
  void attach(xKernel::xThreadLocal* station, Processor processor);
  // UI thread. No more posts; queued pairs are dropped.
  void detach();
  // UI thread (1271's handling). Hands every queued pair to the processor, oldest first; the lock
  // is not held meanwhile, so the processor may cause further events. Nothing when none waits.
  void DrainLoaderEvents();
  // Pairs waiting now.
  std::size_t pendingCount() const;

 private:
  class Drainer;
  struct Entry {
    LoaderEvent event;
    WorkState state;
  };

  mutable std::mutex mutex_;  // guards entries_, drainer_ (never held while the processor runs)
  std::vector<Entry> entries_;
  std::unique_ptr<Drainer> drainer_;
  Processor processor_;  // UI thread only
};

// The process's queue.
LoaderEventQueue& loaderEventQueue();
// The loader listener: forwards to loaderEventQueue(). Any thread.
void OnLoaderEvent(LoaderEvent event, WorkState state);
