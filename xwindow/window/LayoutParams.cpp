/*
 * Reads layout attributes into the parameter classes and converts logical units to pixels. General
 * attributes are read before the specific ones that may override them, so the order of the calls
 * matters. The conversions to a concrete parameter class rely on the kind fixed at construction.
 */
#include "xwindow/window/LayoutParams.h"

#include <climits>
#include <cmath>

#include "xwindow/window/xml_attr_readers.h"

namespace {

// "layout_margin" and "padding" set all four sides, except that -1 means "not given".
void readAllSides(pugi::xml_node element, const char* name, int& left, int& top, int& right, int& bottom) {
  int value = 0;
  // Only -1 is skipped: a given 0 does clear all four sides.
  if (!parseIntAttr(element, name, value) || value == -1) return;
  left = top = right = bottom = value;
}

}  // namespace

int toPixels(double logical, float scale) {
  // With scale 1.25, 10 gives 13.0 and so 13. Truncation goes towards zero, so -3 gives -3.25 and
  // then -3, not the nearer -4.
  const double pixels = logical * scale + 0.5;
  // Tested first because a NaN fails both range checks below and would reach the cast, which is
  // undefined for it, as for values beyond int.
  if (std::isnan(pixels)) return 0;
  if (pixels >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (pixels <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(pixels);
}

xRect scaleRect(const xRect& rect, float scale) {
  if (scale == 1.0f) return rect;
  xRect scaled;
  // Edges are scaled, not sizes, so rectangles that share an edge still share it afterwards. The
  // width can differ from a scaled width: edges 1 and 2 at 1.25 become 1 and 3, a width of 2,
  // while a length of 1 becomes 1.
  scaled.set(toPixels(rect.left, scale), toPixels(rect.top, scale), toPixels(rect.right, scale),
             toPixels(rect.bottom, scale));
  return scaled;
}

void LayoutParams::loadAttributes(pugi::xml_node element) {
  // Read before the single sides so that those win: layout_margin 8 with layout_marginLeft 2 gives
  // 2 on the left and 8 elsewhere.
  readAllSides(element, "layout_margin", m_marginLeft, m_marginTop, m_marginRight, m_marginBottom);
  parseIntAttr(element, "layout_marginLeft", m_marginLeft);
  parseIntAttr(element, "layout_marginRight", m_marginRight);
  parseIntAttr(element, "layout_marginTop", m_marginTop);
  parseIntAttr(element, "layout_marginBottom", m_marginBottom);
  parseSizeAttr(element, "layout_height", m_height);
  parseSizeAttr(element, "layout_width", m_width);
  readAllSides(element, "padding", m_paddingLeft, m_paddingTop, m_paddingRight, m_paddingBottom);
  parseIntAttr(element, "paddingLeft", m_paddingLeft);
  parseIntAttr(element, "paddingRight", m_paddingRight);
  parseIntAttr(element, "paddingTop", m_paddingTop);
  parseIntAttr(element, "paddingBottom", m_paddingBottom);
}

void LayoutParamsInParent::loadAttributes(pugi::xml_node /*element*/) {}

void FrameLayoutParams::loadAttributes(pugi::xml_node element) {
  parseGravityAttr(element, "layout_gravity", m_gravity);
}

void LinearLayoutParams::loadAttributes(pugi::xml_node element) {
  parseGravityAttr(element, "layout_gravity", m_gravity);
  parseIntAttr(element, "layout_weight", m_weight);
}

void RootLayoutParams::loadAttributes(pugi::xml_node element) {
  parseGravityAttr(element, "layout_gravity", m_gravity);
  parseBoolAttr(element, "activable", m_bActivable);
  // Once this rectangle is not empty, computeWindowRect uses it alone and ignores gravity, master
  // and the view's sizes.
  parseRectAttr(element, "logic_ltwh", m_rectLogic);
  parseStringAttr(element, "dragableid", m_strDragableId);
  parseStringAttr(element, "masterid", m_strMasterId);
  parseBoolAttr(element, "holdPos", m_bHoldPos);
}

// The kind is constant and set by each class's constructor, which is what makes the static_cast
// valid without a run-time type check.
FrameLayoutParams* toFrameLayoutParams(LayoutParamsInParent* params) {
  return params != nullptr && params->kind() == xFrameLayoutParamsKind ? static_cast<FrameLayoutParams*>(params)
                                                                       : nullptr;
}

LinearLayoutParams* toLinearLayoutParams(LayoutParamsInParent* params) {
  return params != nullptr && params->kind() == xLinearLayoutParamsKind ? static_cast<LinearLayoutParams*>(params)
                                                                        : nullptr;
}

RootLayoutParams* toRootLayoutParams(LayoutParamsInParent* params) {
  return params != nullptr && params->kind() == xRootLayoutParamsKind ? static_cast<RootLayoutParams*>(params)
                                                                      : nullptr;
}
