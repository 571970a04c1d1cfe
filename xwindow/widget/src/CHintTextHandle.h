// The hint inside an empty text view: a handler whose content paint draws a hint text while its
// host text view shows nothing ("CHintTextHandle" inside a TextView element). The hint is the
// translation of its text taken when the attribute is read; the handler binds nothing.
// UI thread only.
#pragma once

#include <string>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/window/xViewHandler.h"

class CHintTextHandle : public xViewHandler {
 public:
  static constexpr int kTypeTag = 0x010000A2;

  CHintTextHandle() : xViewHandler(0) {}

  // textColor, text, textSize (-1: the host's), textOffsetX (logical px), gravity (0: the host's).
  void loadAttributes(pugi::xml_node element) override;
  // The hint becomes the translation of `text`; only while attached to a view.
  void setText(const std::string& text);
  const std::string& hint() const { return m_hint; }

  // Draws the hint while the host's text is empty; never consumes the paint.
  bool onPaintContent(xView* view, xPainter& painter) override;

 private:
  xColor m_color{0x78FFFFFF};
  std::string m_hint;
  int m_textSize = -1;
  int m_offsetX = 0;
  int m_gravity = 0;
};

xViewHandler* createHintTextHandle();
