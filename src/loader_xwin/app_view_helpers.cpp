#include "loader_xwin/app_view_helpers.h"

#include <pugixml.hpp>

#include "xwindow/kernel/xpainter.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"

bool LoadLayoutInto(xView& view, const std::string& layout) {
  if (view.m_pHostWinMgr == nullptr) return false;
  pugi::xml_document document;
  if (!view.m_pHostWinMgr->LoadLayoutDirect(layout, document)) return false;
  pugi::xml_node root = document.document_element();
  // The file's root stands for the view itself: its id would rename the view.
  root.remove_attribute("id");
  // Loaded on screen, a listener told that a child appears may delete or close the view: the load
  // ends.
  const xViewWatch watch(&view);
  view.xView::loadChildren(root);
  if (!watch.alive() || view.m_bClosed) return false;
  view.loadAttributes(root);
  return true;
}

void DrawRoundOutline(xPainter& painter, const xRect& rect, int lineWidth, int radius, xColor color) {
  const int saved = painter.getLineWidth();
  painter.setLineWidth(lineWidth);
  painter.drawRoundRect(rect, radius, color);
  painter.setLineWidth(saved);
}

int ScaledPixels(float scale, double value) { return static_cast<int>(value * scale + 0.5); }
