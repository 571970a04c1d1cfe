// The window roles without a window: the program's entry waits here, on the main thread, until the
// loader is done. Done means (loaderexit, any state): exit status 0; or a failure that the
// session will not retry by itself, where the window would show its failure page and wait for the
// user: exit status kHeadlessFailureStatus. A failure is the state "failed" of any event, or one
// of the nameless error events 8, 9 and 10.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "loader/loader_events.h"

inline constexpr int kHeadlessFailureStatus = 1;

class HeadlessRun {
 public:
  // `isRetrying` tells, when a failure arrives, whether the session is about to try again by
  // itself (then the run goes on waiting); it is asked on the posting thread, inside the listener.
  // `setListener` registers (or, given an empty one, clears) the loader-event listener; callers
  // behind a seam pass theirs so that a scripted loader drives the run.
  explicit HeadlessRun(std::function<bool()> isRetrying,
                       std::function<void(LoaderEventListener)> setListener = &setLoaderEventListener);
  // Clears the loader-event listener. A pair being delivered on another thread at that moment still
  // finds its state: the listener shares it.
  ~HeadlessRun();
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  // Registers the loader-event listener (replacing any other). Call before initLoader so that no
  // pair is missed.
  void listen();
  // Blocks until done and returns the exit status. No time-out: the loader's final pair is the
  // interrupt, and a pair that arrived before the call counts.
  int wait();
  // Any thread: done with exit status 0, as the loader's (loaderexit) ends the run: what the
  // program's stop signal does to a window role without its window.
  void stop();
  // The exit status when done, else empty; does not block.
  std::optional<int> result() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// True for the pairs that end a headless run with a failure unless the session retries.
bool isFailureEvent(LoaderEvent event, WorkState state);
