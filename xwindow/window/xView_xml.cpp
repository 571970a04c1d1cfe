// A view loaded from layout XML.
#include <cmath>

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewGroup.h"
#include "xwindow/window/xViewHandler.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xml_attr_readers.h"

// Children are loaded before the view's own attributes. The attributes then pass through several
// readers in turn, and whatever none of them took is logged at the end.
void xView::loadFromXml(pugi::xml_node element) {
  parseStringAttr(element, "id", m_strId);
  // A listener told that a loaded child appears may delete or close this view: its load ends there.
  const xViewWatch watch(this);
  loadChildren(element);
  if (!watch.alive() || m_bClosed) return;
  loadAttributes(element);
  // A root with no attributes left is not asked for layout parameters.
  if (m_pParent != nullptr || element.first_attribute()) {
    LayoutParamsInParent* params = getLayoutInParent();
    if (params != nullptr) params->loadAttributes(element);
  }
  // Leftover attributes are offered to the enclosing groups, nearest first, until none is left.
  for (xView* ancestor = m_pParent; ancestor != nullptr && element.first_attribute(); ancestor = ancestor->m_pParent) {
    if (auto* group = dynamic_cast<xViewGroup*>(ancestor)) group->onDescendantLoaded(this, element);
  }
  if (element.first_attribute()) {
    xLog(xLogWarning, "Unknow attribute: %s of %s", listAttributes(element).c_str(), element.name());
  }
}

void xView::loadChildren(pugi::xml_node element) {
  // A listener told that a loaded child appears may delete or close this view: nothing more is
  // loaded (a closed view takes no child).
  const xViewWatch watch(this);
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    // Text and comments between the elements are skipped.
    if (child.type() != pugi::node_element) continue;
    loadChildElement(child);
    if (!watch.alive() || m_bClosed) return;
    reportUnreadAttributes(child);
  }
}

void xView::loadAttributes(pugi::xml_node element) {
  LayoutParams::loadAttributes(element);
  parseDrawableAttr(element, "background", m_drawableBg, m_strBgImageName);
  std::string styleName;
  if (parseStringAttr(element, "style", styleName)) {
    // An empty style name is no error: it leaves the current style without a warning.
    if (xStyle* style = createStyle(styleName)) {
      m_pStyle = style;
    } else if (!styleName.empty()) {
      // Nothing registered it: the view keeps its own look, and the log says why.
      xLog(xLogWarning, "Unknow style:%s of %s", styleName.c_str(), element.name());
    }
  }
  parseTriStateAttr(element, "focusable", m_focusable);
  parseBoolAttr(element, "clickable", m_bClickable);
  parseBoolAttr(element, "overlap", m_bOverlap);
  parseBoolAttr(element, "disable", m_bDisable);
  parseBoolAttr(element, "mouseAcceptable", m_bMouseAcceptable);
  parseBoolAttr(element, "mouseTrackable", m_bMouseTrackable);
  parseBoolAttr(element, "mouseTrackScreenArea", m_bMouseTrackScreenArea);
  parseIntAttr(element, "respAreaType", m_respAreaType);
  // Works on the children too, since they are loaded by now.
  if (m_bDisable && m_pHostWinMgr != nullptr) m_pHostWinMgr->recursiveViewDisable(this, true);
  parseVisibilityAttr(element, "visibility", m_visibility);
}

// An element whose tag names a handler class becomes a handler, attached before it loads so that
// it is in the view's chain by then. Any other tag is left to the application through the signal,
// or ignored without a manager.
void xView::loadChildElement(pugi::xml_node element) {
  if (xViewHandler* handler = createHandler(element.name())) {
    attachHandler(handler);
    handler->load(element);
    return;
  }
  if (m_pHostWinMgr != nullptr) m_pHostWinMgr->m_signalUnknownElement.emit(0, this, 0, &element);
}

bool xView::loadLayout(const std::string& layoutName) {
  if (m_pHostWinMgr == nullptr) return false;
  pugi::xml_document document;
  if (!m_pHostWinMgr->LoadLayoutDirect(layoutName, document)) return false;
  const xViewWatch watch(this);
  loadFromXml(document.document_element());
  // False also when the layout was read but a listener closed or deleted the view meanwhile; after
  // a deletion no member may be read, hence the order of the tests.
  if (!watch.alive() || m_bClosed) return false;
  const float scale = getScale(0);
  // For a view inside a tree the new subtree is told its scale here, with 0 as "no scale before".
  // Below xScaleEpsilon the scale counts as unknown.
  if (m_pParent != nullptr && std::fabs(scale) > xScaleEpsilon) m_pHostWinMgr->dispatchScaleChange(this, scale, 0, true);
  return true;
}
