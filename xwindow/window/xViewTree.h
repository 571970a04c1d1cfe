// The links of a view: parent, children, siblings, and the root view cached for quick answers.
// The cache is kept right on every change of the tree: after push_child or insert_child every
// view of the child's subtree holds the new tree's root, after popup_child the popped child.
// UI thread only.
#pragma once

#include <functional>

class xView;

class xViewTree {
 public:
  xViewTree() = default;
  virtual ~xViewTree() = default;
  xViewTree(const xViewTree&) = delete;
  xViewTree& operator=(const xViewTree&) = delete;

  // Appends `child`. Refused, with an error, for a null child, a child that has a parent, this
  // tree's own root, a child closed or being deleted, and while this view is closed or being
  // deleted.
  bool push_child(xView* child);
  // Inserts `child` before the child at `index` (0 to the count; the count appends). Refused as
  // push_child, and for any other index.
  bool insert_child(int index, xView* child);
  // Unlinks `child`, which must be a child of this view.
  bool popup_child(xView* child);

  // The topmost ancestor (the view itself without parent), cached.
  xView* getRootView();
  // Gives `root` as cached root to this view and its subtree, not descending below a view that
  // holds it already.
  void setRootCache(xView* root);

  xView* m_pParent = nullptr;
  xView* m_pChild = nullptr;  // first child
  xView* m_pLastChild = nullptr;
  xView* m_pNextSibling = nullptr;
  xView* m_pPrevSibling = nullptr;
  xView* m_pRootCache = nullptr;
  int m_nChildCount = 0;

 private:
  xView* self();
  // The shared refusals of push_child and insert_child; `operation` names the caller.
  bool acceptsChild(xView* child, const char* operation);
  void linkBefore(xView* child, xView* before);
};

// Visits `top` and its subtree depth first, a view before its children, children in order.
// `visit` answers whether to descend into the view's children. A walk longer than 1,000,000
// views (a corrupt tree) stops with the error "Dead loop break at %s %d".
void walkSubtree(xView* top, const std::function<bool(xView*)>& visit);

// True when `ancestor` is `view` or one of its ancestors; false when either is null.
bool isSelfOrAncestor(const xView* ancestor, const xView* view);
