// A two-state picture with a text beside it. Each radio button toggles by itself on a click (the
// clicked signal with (0, null, 0, radio button)); nothing groups them. The text is shortened with
// "..." to its rectangle. UI thread only.
#pragma once

#include <string>

#include "xwindow/kernel/text_renderer.h"
#include "xwindow/widget/src/widget_pictures.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/xView.h"

class xRadioButton : public xView, public xTextTranslate {
 public:
  xRadioButton();

  // Redraws when the state changed.
  void setChecked(bool checked);
  bool isChecked() const { return m_bChecked; }
  bool isHovered() const { return m_bHovered; }
  // A different text is stored, the text rectangle refitted and a relayout asked for.
  void setTranslatedText(const std::string& text) override;
  const std::string& getText() const { return m_text; }
  const xFont& getFont() const { return m_font; }
  // The picture of the current state; null when it has none.
  const xNamedPicture* statePicture() const;
  // For a wrap_content width: the text rectangle's right edge follows the text's width.
  void fitTextRect();

  // ---- xView ----
  void loadAttributes(pugi::xml_node element) override;
  bool paintContent(xPainter& painter) override;
  int wrapContentWidth() override;
  bool onScaleChanged(float newScale, float oldScale) override;
  bool onMouseDown(xMouseEvent& event) override;
  bool onMouseUp(xMouseEvent& event) override;
  bool onMouseEnter(xMouseEvent& event) override;
  bool onMouseLeave(xMouseEvent& event) override;

  xRect m_rcText;  // logical
  xRect m_rcIcon;  // logical
  // Opaque black unless given, as a text view's: a label is never invisible by default.
  xColor m_textColor{0xFF000000};
  int m_textSize = 20;

 private:
  xRect scaled(const xRect& logical);

  xFont m_font;
  std::string m_text;
  xNamedPicture m_on;
  xNamedPicture m_off;
  xNamedPicture m_hoverOn;
  xNamedPicture m_hoverOff;
  float m_scale = 0;
  bool m_bHovered = false;
  bool m_bChecked = false;
  bool m_bPressed = false;
};

xView* createRadioButton();
