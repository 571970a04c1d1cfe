// The tab bar: a row of texts (translated keys) measured in a bold font, one of them current and
// underlined. A press and a release on the same tab select it, also when it is the current one;
// setting the current tab by code selects silently. Layout element "TabBar". UI thread only.
#pragma once

#include <string>
#include <vector>

#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/xView.h"

class xTabBar : public xKernel::xSlotHandler, public xView {
 public:
  struct Item {
    std::string text;  // translated
    xRect rect;        // relative to the bar
  };

  xTabBar();
  ~xTabBar() override;

  // Keys of the tabs, shown translated; the bar measures them again and asks for a relayout.
  void setItems(const std::vector<std::string>& keys);
  const std::vector<Item>& items() const { return m_items; }
  int currentIndex() const { return m_current; }
  void setCurrentIndex(int index);
  int hoveredIndex() const { return m_hovered; }
  int pressedIndex() const { return m_pressed; }
  const xFont& font() const { return m_font; }
  // The tab under `point` (window pixels); -1 for none.
  int hitTest(const xPoint& point) const;

  // (new index, null, previous index, null) when a tab was clicked.
  xSignal m_signalSelected;

  // ---- xView ----
  void loadAttributes(pugi::xml_node element) override;
  bool onMouseMove(xMouseEvent& event) override;
  bool onMouseEnter(xMouseEvent& event) override;
  bool onMouseLeave(xMouseEvent& event) override;
  bool onMouseDown(xMouseEvent& event) override;
  bool onMouseUp(xMouseEvent& event) override;
  bool onScaleChanged(float newScale, float oldScale) override;
  bool onRectChanged(const xRect& oldRect) override;
  bool paintContent(xPainter& painter) override;
  int wrapContentWidth() override;

 private:
  int onLanguageChanged(xSignal* signal, int v1, void* p1, int v2, void* p2);
  void rebuild(bool retranslate);
  void updateHover(const xPoint& point);

  xFont m_font;
  int m_fontSize = 16;
  int m_current = 0;
  int m_hovered = -1;
  int m_pressed = -1;
  xColor m_lineColor{0xFF10C29B};
  xColor m_textColor{0xFF666666};
  xColor m_selectColor{0xFF333333};
  std::string m_chineseFamily;
  std::string m_layoutFamily;
  std::vector<std::string> m_keys;
  std::vector<Item> m_items;
};

xView* createTabBar();
