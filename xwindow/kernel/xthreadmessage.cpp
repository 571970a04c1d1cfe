#include "xwindow/kernel/xthreadmessage.h"

#include <mutex>
#include <vector>

#include "xwindow/kernel/xcritical_section.h"

namespace xKernel {
namespace {

struct MessagePool {
  xCriticalSection lock;
  std::vector<xThreadMessage*> free;  // the back is taken first
};

// Never destroyed, so posts during the process's exit still find it; the records it holds stay
// reachable through it.
MessagePool& pool() {
  static MessagePool* instance = new MessagePool;
  return *instance;
}

}  // namespace

xThreadMessage* takePooledMessage() {
  MessagePool& p = pool();
  {
    std::lock_guard<xCriticalSection> guard(p.lock);
    if (!p.free.empty()) {
      xThreadMessage* message = p.free.back();
      p.free.pop_back();
      return message;
    }
  }
  return new xThreadMessage;
}

void returnPooledMessage(xThreadMessage* message) {
  if (message == nullptr) return;
  // A pooled record keeps no handler or callback of a past message.
  message->handler = nullptr;
  message->callback = {};
  MessagePool& p = pool();
  {
    std::lock_guard<xCriticalSection> guard(p.lock);
    if (p.free.size() < kMessagePoolLimit) {
      p.free.insert(p.free.begin(), message);
      return;
    }
  }
  delete message;
}

std::size_t pooledMessageCount() {
  MessagePool& p = pool();
  std::lock_guard<xCriticalSection> guard(p.lock);
  return p.free.size();
}

}  // namespace xKernel
