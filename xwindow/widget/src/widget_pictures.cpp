/*
 * Loads named pictures at a view's scale and holds the widgets' shared scale arithmetic.
 */
#include "xwindow/widget/src/widget_pictures.h"

#include <cmath>

#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"

void xNamedPicture::reload(xView& view, float newScale, float oldScale) {
  if (name.empty() || (oldScale <= 0 && loaded())) return;
  xImage fresh;
  if (view.m_pHostWinMgr != nullptr && view.m_pHostWinMgr->loadImage(name, fresh, newScale)) {
    image = fresh;
  } else {
    // A failed load also drops the old picture, which was made for another scale.
    image = xImage();
  }
}

void xNamedPicture::set(xView& view, const std::string& newName) {
  name = newName;
  // Emptied first, because reload keeps a loaded picture while the old scale is unknown.
  image = xImage();
  view.refreshScale();
}

bool isNewScale(float newScale, float oldScale) {
  return newScale > 0 && std::fabs(newScale - oldScale) > xScaleEpsilon;
}

int scaledRounded(int value, float scale) { return static_cast<int>(static_cast<float>(value) * scale + 0.5f); }
