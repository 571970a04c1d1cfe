// What the application adds to the toolkit's edit view: the hint handler with a border that lights
// up on hover and focus (CEditHintTextHandle), the scroll bar that scrolls an edit view
// (xEditScrollCtrl), and the container that pairs a multi-line edit view "editMultiScroll" with such
// a bar "scrollCtrl" and scrolls it with the wheel (xMultiEditScrollView). UI thread only.
#pragma once

#include <string>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/widget/src/CHintTextHandle.h"
#include "xwindow/widget/src/xScrollBar.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/xLinearLayout.h"

class xEditTextView;

class CEditHintTextHandle : public CHintTextHandle, public xTextTranslate {
 public:
  static constexpr int kTypeTag = 0x10000D0;

  // "text" (a key, re-translated on a change of language), "textSize", "borderRound" and the base
  // handler's "textColor", "textOffsetX", "gravity".
  void loadAttributes(pugi::xml_node element) override;
  // A new hint: the elided one is made again at the next paint.
  void setTranslatedText(const std::string& text) override;

  int borderRound() const { return m_borderRound; }
  xColor currentBorderColor() const { return m_currentColor; }

  // Elides a new hint to the view's width once, then draws it while the view's text is empty.
  bool onPaintContent(xView* view, xPainter& painter) override;
  // The rounded border (none with borderRound 0); the view's background still paints.
  bool onPaintBackground(xView* view, xPainter& painter) override;
  bool onMouseEnter(xView* view, xMouseEvent& event) override;
  bool onMouseLeave(xView* view, xMouseEvent& event) override;

 private:
  std::string m_fullHint;
  int m_textSize = -1;
  int m_borderRound = 4;
  xColor m_currentColor{0xFFBBBBBB};
  bool m_bElidedFresh = true;
};

class xEditScrollCtrl : public xScrollBar, public IScrollNotify, public xKernel::xSlotHandler {
 public:
  xEditScrollCtrl();
  ~xEditScrollCtrl() override;

  // Null detaches; the control lets the edit view go when it is closed.
  void setEditView(xEditTextView* edit);
  xEditTextView* editView() const { return m_pEdit; }
  int arrowStep() const { return m_arrowStep; }

  // ---- IScrollNotify: false without an edit view or with nothing to move ----
  bool stepBack(bool) override { return false; }
  bool stepForward(bool) override { return false; }
  bool lineBack() override;
  bool lineForward() override;
  bool pageBack() override;
  bool pageForward() override;
  bool scrollByDelta(int delta) override;

  // "arrow_move_offset" and the scroll bar's attributes.
  void loadAttributes(pugi::xml_node element) override;

 private:
  int onEditClosed(xSignal* signal, int v1, void* p1, int v2, void* p2);
  // Focuses the edit view and scrolls it; negative goes back.
  bool scrollEdit(int pixels);

  xEditTextView* m_pEdit = nullptr;
  int m_arrowStep = 0;
};

class xMultiEditScrollView : public xLinearLayout {
 public:
  xMultiEditScrollView();

  xEditTextView* editView() const { return m_pEdit; }
  int wheelStep() const { return m_wheelStep; }
  xColor currentBorderColor() const { return m_currentColor; }

  // ---- xView ----
  void loadChildren(pugi::xml_node element) override;
  // "mouse_wheel_roll_offset" and the layout's attributes.
  void loadAttributes(pugi::xml_node element) override;
  bool onMouseEnter(xMouseEvent& event) override;
  bool onMouseLeave(xMouseEvent& event) override;
  // Without the edit view nothing scrolls and the wheel is not taken.
  bool onMouseWheel(xMouseWheelEvent& event) override;
  bool onFocusChanged(bool focused) override;
  bool paintBackground(xPainter& painter) override;

 private:
  void setHover(bool hovered);

  xEditTextView* m_pEdit = nullptr;
  xColor m_currentColor{0xFFBBBBBB};
  int m_wheelStep = 0;
};

xViewHandler* createEditHintTextHandle();
xView* createEditScrollCtrl();
xView* createMultiEditScrollView();
