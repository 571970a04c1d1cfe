// A button with an icon beside (horizontal) or above (vertical) its text, as the title row's
// feedback button; layout element "IconTextButton". The icon is the button's state picture ("src",
// hover and press variants); the group of icon and text is placed in the button by "align".
// UI thread only.
#pragma once

#include <string>

#include "xwindow/widget/src/widget_pictures.h"
#include "xwindow/widget/src/xButton.h"

class xIconTextButton : public xButton {
 public:
  enum Orientation : int {
    kVertical = 0,    // icon above the text
    kHorizontal = 1,  // icon left of the text, or right of it when "gravity" is right
  };

  xIconTextButton();

  int orientation() const { return m_orientation; }
  // Logical pixels between icon and text.
  int iconTextDistance() const { return m_iconTextDistance; }

  // ---- xView ----
  // Those of the button, "icontextdistance", "orientation", "backgroundPress", "backgroundHover".
  void loadAttributes(pugi::xml_node element) override;
  // A style's hook; else the button's state colours when any was given; else the view background,
  // with the press picture while pressed or the hover picture while hovered (when loaded).
  bool paintBackground(xPainter& painter) override;
  bool paintContent(xPainter& painter) override;
  // Horizontal: the text area leaves room for the icon and the distance.
  bool onRectChanged(const xRect& oldRect) override;
  int wrapContentWidth() override;
  int wrapContentHeight() override;
  bool onScaleChanged(float newScale, float oldScale) override;

  int m_orientation = kHorizontal;
  int m_iconTextDistance = 0;
  xNamedPicture m_backgroundPress;
  xNamedPicture m_backgroundHover;

 private:
  int scaledDistance();
  xPoint iconSize();
  // The display text's size, without an icon's share.
  xPoint textSize();
};

xView* createIconTextButton();
