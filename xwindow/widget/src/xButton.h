// The button: a text view with colours and pictures for the normal, disabled, pressed and hovered
// states, an optional round border, emitting the view's clicked signal on release with (0, null, 0,
// button), as the window manager's Return click does. A state text colour the layout does not give
// leaves the label in the colour it has without that state (the text colour when no other was
// given), so no state loses its label. UI thread only.
#pragma once

#include <string>

#include "xwindow/widget/src/widget_pictures.h"
#include "xwindow/widget/src/xTextView.h"

class xButton : public xTextView {
 public:
  // Which background colours were given.
  enum BackgroundFlag : int {
    kBgNormal = 1,
    kBgDisable = 2,
    kBgPress = 8,
    kBgHover = 0x10,
  };
  // Which text colours were given.
  enum TextColorFlag : int {
    kTxtDisable = 1,
    kTxtPress = 2,
    kTxtHover = 4,
  };

  xButton();

  // Drops the pictures, background colours and border; the state text colours follow the text
  // colour again; an empty text, else a relayout when a picture was shown.
  virtual void reset();
  void setSrc(const std::string& fileName);
  void setHoverPic(const std::string& fileName);
  void setDisablePic(const std::string& fileName);

  bool isHovered() const { return m_bHovered; }
  bool isPressed() const { return m_bPressed; }

  // The state's colours and picture; hasBackgroundColor is false when none was given.
  bool hasBackgroundColor() const { return m_bgFlags != 0; }
  xColor stateBackgroundColor() const;
  xColor stateTextColor() const;
  xNamedPicture* statePicture();

  // The three layers in `rect` (view-local), for buttons drawn by others.
  void paintBackground(xPainter& painter, const xRect& rect);
  void paintImage(xPainter& painter, const xRect& rect);
  using xTextView::paintText;
  void paintText(xPainter& painter, const xRect& rect);

  // ---- xView ----
  void loadAttributes(pugi::xml_node element) override;
  bool paintBackground(xPainter& painter) override;
  bool paintContent(xPainter& painter) override;
  int wrapContentWidth() override;
  int wrapContentHeight() override;
  bool onScaleChanged(float newScale, float oldScale) override;
  bool onMouseDown(xMouseEvent& event) override;
  bool onMouseUp(xMouseEvent& event) override;
  bool onMouseEnter(xMouseEvent& event) override;
  bool onMouseLeave(xMouseEvent& event) override;
  // Return shows the press but is left to the window manager, which clicks the focused view.
  bool onKeyDown(int keyCode) override;
  bool onKeyUp(int keyCode) override;
  bool onFocusChanged(bool focused) override;

  xColor m_bgNormal;
  xColor m_bgDisable;
  xColor m_bgPress;
  xColor m_bgHover;
  int m_bgFlags = 0;
  xColor m_txtDisable;
  xColor m_txtPress;
  xColor m_txtHover;
  int m_txtFlags = 0;
  xColor m_borderColor;
  int m_borderRound = 0;
  int m_borderWidth = 0;
  xNamedPicture m_src;
  xNamedPicture m_pixDisable;
  xNamedPicture m_pixPress;
  xNamedPicture m_pixHover;

 private:
  xNamedPicture* wrapPicture();

  bool m_bPressed = false;
  bool m_bHovered = false;
  bool m_bFocused = false;
};

xView* createButton();
