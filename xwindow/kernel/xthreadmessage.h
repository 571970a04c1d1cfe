// Toolkit thread messages: records any thread posts to the UI thread's queue (see
// xKernel::xThreadBase::postMessage), reused through one process-wide pool.
//
// Ids below 10 are the thread's own: 1 is posted at registration and does nothing, 2 ends the loop
// with the exit code in wparam, the others are ignored. Ids from 10 up belong to their posters
// (11 wakes the window manager's events).
#pragma once

#include <cstddef>
#include <cstdint>

#include "xwindow/kernel/xmember_call.h"

namespace xKernel {

class xMessageHandler;

inline constexpr std::uint32_t kMessageRegistered = 1;
inline constexpr std::uint32_t kMessageQuit = 2;
inline constexpr std::uint32_t kFirstPosterMessage = 10;

enum xThreadMessageState : std::int32_t {
  kMessageFresh = -2,
  kMessageAllocated = -1,
  kMessagePosted = 0,
  kMessageTaken = 1,
  kMessageDoneSynchronous = 2,
  kMessageDone = 3,
};

struct xThreadMessage {
  using Callback = xMemberCall<int(xThreadMessage*)>;

  std::uint32_t senderThreadId = 0;
  std::uint32_t id = 0;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
  std::int32_t state = kMessageFresh;
  xMessageHandler* handler = nullptr;
  // A member function of the handler; when empty the handler's onMessage receives the message.
  Callback callback;
  // Always false: no poster waits for its message.
  bool synchronous = false;
};

// The pool keeps at most this many free records.
inline constexpr std::size_t kMessagePoolLimit = 20;

// A record from the pool, or a new fresh one; never null.
xThreadMessage* takePooledMessage();
// Back to the pool, or deleted when the pool is full.
void returnPooledMessage(xThreadMessage* message);
// How many free records the pool holds.
std::size_t pooledMessageCount();

}  // namespace xKernel
