/*
 * Keeps the links of the view tree, with a child count and a cached root in each view. Children
 * enter through acceptsChild and linkBefore and leave through popup_child; both ways end by
 * refreshing the root of the whole moved subtree. Nothing here deletes a view, so a refused or
 * unlinked child stays with the caller.
 */
#include "xwindow/window/xViewTree.h"

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xView.h"

namespace {

// The number of views a walk visits before it gives up, so a loop in the links ends in a log
// entry; a sound tree with more views is cut short too.
constexpr int kDeadLoopLimit = 1000000;

}  // namespace

xView* xViewTree::self() { return static_cast<xView*>(this); }

bool xViewTree::acceptsChild(xView* child, const char* operation) {
  if (child == nullptr) {
    xLog(xLogError, "%s empty child.", operation);
    return false;
  }
  if (child->m_pParent != nullptr) {
    xLog(xLogError, "%s Parent:%p", operation, static_cast<void*>(child->m_pParent));
    return false;
  }
  // The root has no parent, so the check above lets it through; linking it under its own
  // descendant would close a cycle.
  if (child == getRootView()) {
    xLog(xLogError, "%s can't be root view", operation);
    return false;
  }
  // A view closed, or being deleted (closed first), has left the screen for good: a tree on screen
  // would show it again.
  if (child->m_bClosed || child->m_bDestroying) {
    xLog(xLogError, "%s closed child:%s", operation, child->m_strId.c_str());
    return false;
  }
  // Nor does a closed parent take one: it never shows it, and its close told the child nothing.
  if (self()->m_bClosed || self()->m_bDestroying) {
    xLog(xLogError, "%s closed parent:%s", operation, self()->m_strId.c_str());
    return false;
  }
  return true;
}

void xViewTree::linkBefore(xView* child, xView* before) {
  child->m_pParent = self();
  child->m_pNextSibling = before;
  // Must run before `before` gets its new previous sibling below. Putting C before B in A, B gives
  // C the previous A, then A's next and B's previous become C.
  child->m_pPrevSibling = before != nullptr ? before->m_pPrevSibling : m_pLastChild;
  if (child->m_pPrevSibling != nullptr) {
    child->m_pPrevSibling->m_pNextSibling = child;
  } else {
    m_pChild = child;
  }
  if (before != nullptr) {
    before->m_pPrevSibling = child;
  } else {
    m_pLastChild = child;
  }
  ++m_nChildCount;
  child->setRootCache(getRootView());
}

bool xViewTree::push_child(xView* child) {
  if (!acceptsChild(child, "push_child")) return false;
  linkBefore(child, nullptr);
  return true;
}

bool xViewTree::insert_child(int index, xView* child) {
  if (child == nullptr) {
    xLog(xLogError, "insert_child empty child.");
    return false;
  }
  if (index < 0 || index > m_nChildCount) {
    xLog(xLogError, "insert_child Index:%d Count:%d", index, m_nChildCount);
    return false;
  }
  if (!acceptsChild(child, "insert_child")) return false;
  xView* before = m_pChild;
  // An index equal to the count leaves `before` null, which appends: with 3 children, index 3 adds
  // at the end.
  for (int i = 0; i < index && before != nullptr; ++i) before = before->m_pNextSibling;
  linkBefore(child, before);
  return true;
}

bool xViewTree::popup_child(xView* child) {
  if (child == nullptr) {
    xLog(xLogError, "popup_child empty child.");
    return false;
  }
  if (child->m_pParent != self()) {
    xLog(xLogError, "popup_child parent isn't self.");
    return false;
  }
  // A sole child must be both first and last; if not, both ends are cleared rather than patched
  // from its sibling links.
  if (m_nChildCount == 1 && (m_pChild != child || m_pLastChild != child)) {
    xLog(xLogError, "popup_child(%p) m_pChild:%p m_pLastChild:%p", static_cast<void*>(child),
         static_cast<void*>(m_pChild), static_cast<void*>(m_pLastChild));
    m_pChild = m_pLastChild = nullptr;
  } else {
    if (child->m_pPrevSibling != nullptr) {
      child->m_pPrevSibling->m_pNextSibling = child->m_pNextSibling;
    } else {
      m_pChild = child->m_pNextSibling;
    }
    if (child->m_pNextSibling != nullptr) {
      child->m_pNextSibling->m_pPrevSibling = child->m_pPrevSibling;
    } else {
      m_pLastChild = child->m_pPrevSibling;
    }
  }
  --m_nChildCount;
  child->m_pParent = nullptr;
  child->m_pNextSibling = child->m_pPrevSibling = nullptr;
  // The child now heads its own subtree; without this, its views would still answer with the old
  // root.
  child->setRootCache(child);
  return true;
}

xView* xViewTree::getRootView() {
  if (m_pRootCache != nullptr) return m_pRootCache;
  if (m_pParent != nullptr) xLog(xLogWarning, "Layzy for getRootView()");
  xView* view = self();
  while (view->m_pParent != nullptr) {
    if (view->m_pWindow != nullptr) xLog(xLogError, "pView->m_pWindow isn't NULL.");
    view = view->m_pParent;
  }
  m_pRootCache = view;
  return view;
}

void xViewTree::setRootCache(xView* root) {
  walkSubtree(self(), [root](xView* view) {
    // Stops at a view that already has this root, counting on its descendants having it too.
    if (view->m_pRootCache == root) return false;
    view->m_pRootCache = root;
    return true;
  });
}

void walkSubtree(xView* top, const std::function<bool(xView*)>& visit) {
  if (top == nullptr) return;
  xView* view = top;
  for (int steps = 0; view != nullptr; ++steps) {
    if (steps == kDeadLoopLimit) {
      xLog(xLogError, "Dead loop break at %s %d", __FILE__, __LINE__);
      return;
    }
    // The answer of `visit` decides only about going down; siblings follow either way. It must
    // leave the view alive, since its links are read next. With children A (holding A1) and B the
    // order is top, A, A1, B.
    if (visit(view) && view->m_pChild != nullptr) {
      view = view->m_pChild;
      continue;
    }
    // Up to the nearest view with a next sibling, never past `top`.
    while (view != top && view->m_pNextSibling == nullptr) view = view->m_pParent;
    view = view == top ? nullptr : view->m_pNextSibling;
  }
}

bool isSelfOrAncestor(const xView* ancestor, const xView* view) {
  if (ancestor == nullptr) return false;
  // Starts at the view itself, so it counts as its own ancestor; a null view gives false.
  for (; view != nullptr; view = view->m_pParent) {
    if (view == ancestor) return true;
  }
  return false;
}
