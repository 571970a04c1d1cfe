// Receivers of thread messages. Every handler is in the process-wide alive list from its
// construction to its destruction, so that a message whose handler is gone can be recognised and
// dropped instead of delivered.
#pragma once

namespace xKernel {

class xThreadLocal;
struct xThreadMessage;

class xMessageHandler {
 public:
  // Bound to the current thread object; warns when there is none (the handler still works).
  xMessageHandler();
  explicit xMessageHandler(xThreadLocal* hostThread);
  xMessageHandler(const xMessageHandler&) = delete;
  xMessageHandler& operator=(const xMessageHandler&) = delete;
  virtual ~xMessageHandler();

  // A message without a callback; the default handles nothing.
  virtual bool onMessage(xThreadMessage* message);

  // The thread object this handler belongs to; null after destruction.
  xThreadLocal* m_pHostThread;
};

// True while `handler` is constructed and not yet destroyed; false for null.
bool isAlive(const xMessageHandler* handler);

}  // namespace xKernel
