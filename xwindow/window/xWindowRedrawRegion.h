// The redraw bookkeeping of one window: which views must paint which region (window pixels) at
// the next paint, at most one entry per view, and the paint list gathered from it in paint order.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "xwindow/kernel/xregion.h"

class xView;

struct xRedrawEntry {
  bool valid = true;
  xView* view = nullptr;
  xRegion region;
};

class xWindowRedrawRegion {
 public:
  xWindowRedrawRegion() = default;
  virtual ~xWindowRedrawRegion() = default;
  xWindowRedrawRegion(const xWindowRedrawRegion&) = delete;
  xWindowRedrawRegion& operator=(const xWindowRedrawRegion&) = delete;

  // Drops the view's entry (also from the paint list) and clears its in-redraw-list bit.
  void removeView(xView* view);
  // Cuts the view's pending region to its visible rectangle; drops the entry when nothing is left.
  void clipView(xView* view);
  // Empties the paint list, the redraw map and the window region, clearing the views' bits.
  void reset();
  // Adds each temporary entry to the map: a view already there gets the union.
  void mergeRedrawList(std::vector<xRedrawEntry>& entries);
  bool hasPendingRedraw() const { return !m_redrawMap.empty(); }

  std::vector<std::shared_ptr<xRedrawEntry>> m_paintList;
  std::unordered_map<xView*, std::shared_ptr<xRedrawEntry>> m_redrawMap;
  xRegion m_rgnWindow;
};
