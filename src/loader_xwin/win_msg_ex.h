// Data messages: worker threads hand the UI thread a message id, two integers and a copied block
// of bytes; the UI thread delivers them, one per loop pass, to the handlers registered for ranges
// of ids. Posting wakes the loop (one idle pass per post), so a post into an idle loop is
// delivered without any other event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "xwindow/kernel/xmember_call.h"
#include "xwindow/kernel/xmessagehandler.h"
#include "xwindow/kernel/xthreadlocal.h"

// One data message.
struct pMsgObjectEx {
  std::uint32_t senderThreadId = 0;
  std::uint32_t id = 0;
  std::int32_t wParam = 0;
  std::int32_t lParam = 0;
  int state = 0;  // 0 queued, 1 taken by the UI thread, 3 processed
  bool synchronous = false;
  std::vector<unsigned char> payload;  // the poster's bytes, copied
};

using WinMsgExCall = xMemberCall<int(pMsgObjectEx*)>;

// UI thread: binds the messages to `station` (the thread whose loop delivers them) and clears
// handlers, queue and waits.
void InitWinMsgEx(xKernel::xThreadBase* station);
// Any thread. Queues a copy of `length` bytes at `data` (none when either is zero) and wakes the
// station. False, nothing queued, before InitWinMsgEx or after ClearWinMsgEx.
bool PostWinMsgEx(std::uint32_t id, std::int32_t wParam, std::int32_t lParam, std::uint32_t length,
                  const void* data);
// UI thread. Delivers the oldest message, if any; true when more wait after it.
bool ProcessWinMsgEx();
// UI thread. False when exactly this registration exists already. `call` may be empty: the
// handler's onMessage then receives the message (as its wparam).
bool RegisterWinMsgExHandler(std::uint32_t firstId, std::uint32_t lastId, xKernel::xMessageHandler* handler,
                             const WinMsgExCall& call);
template <class H>
bool RegisterWinMsgExHandler(std::uint32_t firstId, std::uint32_t lastId, H* handler,
                             int (H::*function)(pMsgObjectEx*)) {
  return RegisterWinMsgExHandler(firstId, lastId, handler, WinMsgExCall(handler, function));
}
// Removes the first registration matching all four.
void UnregisterWinMsgExHandler(std::uint32_t firstId, std::uint32_t lastId, xKernel::xMessageHandler* handler,
                               const WinMsgExCall& call);
template <class H>
void UnregisterWinMsgExHandler(std::uint32_t firstId, std::uint32_t lastId, H* handler,
                               int (H::*function)(pMsgObjectEx*)) {
  UnregisterWinMsgExHandler(firstId, lastId, handler, WinMsgExCall(handler, function));
}
// Drops handlers, queued messages and waits and detaches the station: later posts fail.
void ClearWinMsgEx();
// How many posters wait for their messages' processing: always 0, as every message is posted
// without waiting (pMsgObjectEx::synchronous is false).
std::size_t WinMsgExWaitCount();
// Delivers `message` to every live handler whose range holds its id, in registration order.
void ProcessMessage(pMsgObjectEx* message);
