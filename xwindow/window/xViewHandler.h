// Handlers: objects attached to a view that see its events before the view does. A view keeps its
// handlers in a chain by descending priority (equal priorities in attachment order); the first
// handler that answers true ends an event's delivery.
#pragma once

#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xXmlLoader.h"

class xViewHandler : public xXmlLoader, public xViewInterface {
 public:
  explicit xViewHandler(int priority) : m_nPriority(priority) {}
  // Destroys the rest of the chain after this handler too.
  ~xViewHandler() override;

  // Called once the handler is in its view's chain (xView::attachHandler).
  virtual void onAttach() {}
  // A spare hook for derived handlers: the toolkit never calls it.
  virtual void onSpareHook() {}

  int priority() const { return m_nPriority; }
  xView* owner() const { return m_pOwner; }
  xViewHandler* next() const { return m_pNext; }

 private:
  friend class xView;

  const int m_nPriority;
  xView* m_pOwner = nullptr;
  xViewHandler* m_pNext = nullptr;  // owned
};
