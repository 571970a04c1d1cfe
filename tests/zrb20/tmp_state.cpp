// Stand-in for the interface's state until the interface itself is built here.
#include <mutex>

#include "gadget/gmisc.h"
#include "tmp_state.h"
#include "zrb20/ZRB20Interface.h"
#include "zrb20/zrb20_state.h"

namespace {
std::mutex queueMutex;
std::shared_ptr<ITaskQueue> queue;
}  // namespace

namespace zrb20 {
InterfaceFlags& flags() {
  static InterfaceFlags instance;
  return instance;
}
std::shared_ptr<ITaskQueue> ownTaskQueue() {
  std::lock_guard<std::mutex> guard(queueMutex);
  return queue;
}
}  // namespace zrb20

void tmpSetOwnTaskQueue(std::shared_ptr<ITaskQueue> q) {
  std::lock_guard<std::mutex> guard(queueMutex);
  queue = std::move(q);
}

std::string getZRB20HardwareVersion() {
  if (!zrb20::deviceReady()) return "";
  char text[32] = {};
  return gmisc_hwver(0, text) == 0 ? std::string(text) : std::string();
}
