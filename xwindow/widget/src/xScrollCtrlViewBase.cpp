/*
 * Works out a scroll control's rectangle from the target's right edge inwards and hands it to
 * setGeometry, which the concrete control implements; style margins are first repacked as plain
 * margins.
 */
#include "xwindow/widget/src/xScrollCtrlViewBase.h"

#include "xwindow/widget/src/widget_pictures.h"
#include "xwindow/widget/src/xListViewStyle.h"

void xScrollCtrlViewBase::placeBeside(const xRect& rect, const xListViewStyle& style) {
  placeBeside(rect, xScrollCtrlMargins{style.m_nScmTop, style.m_nScmBottom, style.m_nScmRight});
}

void xScrollCtrlViewBase::placeBeside(const xRect& rect, const xScrollCtrlMargins& margins) {
  xRect placed;
  placed.right = rect.right - margins.right;
  placed.left = placed.right - scaledRounded(m_width, getScale(1));
  placed.top = rect.top + margins.top;
  placed.bottom = rect.bottom - margins.bottom;
  setGeometry(placed);
}
