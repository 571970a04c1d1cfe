// A horizontal bar over a track; each a colour or a picture. The bar's length follows value /
// range of the bar rectangle's width; a range of 0 or less shows nothing. UI thread only.
#pragma once

#include <string>

#include "xwindow/kernel/xdrawable.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/xView.h"

class xProgressBar : public xView {
 public:
  // The value clamped to 0..range; false when it did not change. Otherwise the bar is redrawn and,
  // with `emit`, the value-changed signal carries (new value, null, old value, this view).
  bool setValue(int value, bool emit);
  int value() const { return m_value; }
  int range() const { return m_range; }
  int barLength() const { return m_barLength; }
  // Where track and bar are drawn (view-local).
  virtual xRect getBarRect() { return getLocalRect(); }

  // range, bg and bar (each a colour or a picture name).
  void loadAttributes(pugi::xml_node element) override;
  bool paintContent(xPainter& painter) override;
  bool onScaleChanged(float newScale, float oldScale) override;

  xSignal m_signalValueChanged;

 private:
  void updateBarLength();
  void reloadPicture(xDrawable& drawable, const std::string& name, float newScale, float oldScale);

  int m_range = 100;
  int m_value = 0;
  int m_barLength = 0;
  xDrawable m_bg;
  xDrawable m_bar;
  std::string m_bgName;
  std::string m_barName;
};

xView* createProgressBar();
