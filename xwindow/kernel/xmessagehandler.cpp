#include "xwindow/kernel/xmessagehandler.h"

#include <mutex>
#include <unordered_set>

#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthreadlocal.h"

namespace xKernel {
namespace {

// Handlers live on the UI thread, but a thread object (itself a handler) may be made on the
// thread that later starts the UI thread: the list is locked for that.
struct AliveList {
  std::mutex mutex;
  std::unordered_set<const xMessageHandler*> handlers;
};

// Never destroyed: handlers in static objects leave it during the process's exit.
AliveList& aliveList() {
  static AliveList* instance = new AliveList;
  return *instance;
}

void enter(const xMessageHandler* handler) {
  std::lock_guard<std::mutex> lock(aliveList().mutex);
  aliveList().handlers.insert(handler);
}

}  // namespace

xMessageHandler::xMessageHandler() : m_pHostThread(currentThread()) {
  if (m_pHostThread == nullptr) xLog(xLogWarning, "xMessageHandler should be construct after xThreadLocal launched.");
  enter(this);
}

xMessageHandler::xMessageHandler(xThreadLocal* hostThread) : m_pHostThread(hostThread) { enter(this); }

xMessageHandler::~xMessageHandler() {
  m_pHostThread = nullptr;
  std::lock_guard<std::mutex> lock(aliveList().mutex);
  aliveList().handlers.erase(this);
}

bool xMessageHandler::onMessage(xThreadMessage*) { return false; }

bool isAlive(const xMessageHandler* handler) {
  if (handler == nullptr) return false;
  std::lock_guard<std::mutex> lock(aliveList().mutex);
  return aliveList().handlers.count(handler) != 0;
}

}  // namespace xKernel
