// Thread ids of the toolkit are the system's thread ids of this process (foundation's
// currentThreadId()).
#pragma once

#include <cstdint>

// True while a thread of this process has the id `threadId`; 0 is never alive. An ended thread
// still counts for a moment after its join returns, until the system has released it. The system
// reuses the id of an ended thread, so an owner that must not be taken for a later thread of the
// same id keeps its own registration too.
bool isThreadAlive(std::uint32_t threadId);

// The registered UI thread (see xKernel::xThreadLocal); 0 while none is registered. Readable
// from any thread.
std::uint32_t uiThreadId();
void setUiThreadId(std::uint32_t threadId);

// True when a UI thread is registered and the caller is another thread.
bool isForeignToUiThread();
