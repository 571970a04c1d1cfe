/*
 * Keeps the pending redraw regions of a window's views. An entry in m_redrawMap and the view's
 * xInRedrawList bit are changed together, and entries can be shared with m_paintList, so removal
 * has to reach both.
 */
#include "xwindow/window/xWindowRedrawRegion.h"

#include <algorithm>

#include "xwindow/window/xView.h"

void xWindowRedrawRegion::removeView(xView* view) {
  const auto found = m_redrawMap.find(view);
  if (found != m_redrawMap.end()) {
    // The paint list may share the entry while a paint runs: it paints nothing any more.
    found->second->valid = false;
    found->second->view = nullptr;
    m_redrawMap.erase(found);
  }
  // The entry blanked above no longer equals `view`; the null test is what catches it.
  std::erase_if(m_paintList, [view](const auto& entry) { return entry->view == view || entry->view == nullptr; });
  view->m_asyncListType &= ~xInRedrawList;
}

void xWindowRedrawRegion::clipView(xView* view) {
  const auto found = m_redrawMap.find(view);
  if (found == m_redrawMap.end()) return;
  found->second->region.intersect(view->getVisibleRect());
  if (found->second->region.isEmpty()) removeView(view);
}

void xWindowRedrawRegion::reset() {
  // The bits go first, because the map is what names the views.
  for (const auto& [view, entry] : m_redrawMap) view->m_asyncListType &= ~xInRedrawList;
  m_redrawMap.clear();
  m_paintList.clear();
  m_rgnWindow.clear();
}

void xWindowRedrawRegion::mergeRedrawList(std::vector<xRedrawEntry>& entries) {
  for (xRedrawEntry& entry : entries) {
    auto found = m_redrawMap.find(entry.view);
    if (found != m_redrawMap.end()) {
      found->second->region.unite(entry.region);
    } else {
      m_redrawMap.emplace(entry.view, std::make_shared<xRedrawEntry>(std::move(entry)));
      // Still valid after the move: moving an entry merely copies its raw view pointer.
      entry.view->m_asyncListType |= xInRedrawList;
    }
  }
  entries.clear();
}
