// The editable text field: single-line or multi-line, a blinking caret, mouse and keyboard
// selection, the clipboard keys, an optional password mask with a short reveal of the last typed
// character, limits in UTF-16 units and UTF-8 bytes, and the input method's composition shown
// inside the text. Its text lives in a CTextDocument; while it has the focus it is the input
// target of its window. Positions and lengths count UTF-16 units. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "xwindow/imeedit/src/CImeInput.h"
#include "xwindow/imeedit/src/CTextDocument.h"
#include "xwindow/imeedit/src/edit_limits.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/widget/src/xScrollCtrlViewBase.h"
#include "xwindow/widget/src/xTextView.h"

class xEditTextView : public xTextView, public CImeTarget, public xKernel::xTimerHandler {
 public:
  xEditTextView();
  ~xEditTextView() override;

  // ---- Text ----
  // Ends a composition first; the cursor goes to the end; emits text-edited.
  void setText(const std::string& text) override;
  // Shown as it is, never translated.
  void updateText(const std::string& text) override;
  // The field keeps no over-length effect.
  bool setOverLengthStyle(int id) override;
  void setMultiline(bool multiline) override;
  std::string getDisplayText() override;
  std::u16string getDisplayTextW() override;
  // The viewport: text coordinates of the visible part, at least the content's size.
  xRect getTextOffsetRect() override;
  xRect getViewport() { return getTextOffsetRect(); }

  // Inserts with the limits; on success the composing state ends and text-edited is emitted.
  virtual bool insertText(const std::u16string& text);
  // The selection, else one unit before (backward) or at the cursor; nothing in a disabled field.
  virtual bool deleteChar(bool emit, bool backward);
  virtual bool insertChar(char16_t unit, bool applyLimits);
  virtual bool insertCharNotify(char16_t unit, bool applyLimits);

  int getTextLength(bool withComposition);
  std::u16string getWideEditText() const { return m_document.text(); }
  int getCursor() const { return m_document.cursorPosition(); }
  void setCursor(int position);
  int getSelectionStart() const { return m_selectionStart; }
  int getSelectionLength() const { return m_selectionLength; }
  // Selects `length` units from `start` (0: none).
  void setSelection(int start, int length);
  bool scrollDown(int pixels);
  bool scrollUp(int pixels);
  // The scroll control kept beside a multi-line field (not owned; forgotten when it closes).
  void setScrollCtrl(xScrollCtrlViewBase* control);
  xScrollCtrlViewBase* getScrollCtrl() const { return m_pScrollCtrl; }

  // ---- Mouse ----
  // A press at `point` (view pixels): the cursor goes there, the selection and any composition
  // end, and a drag selects from there.
  void beginPress(xPoint point);
  // The drag after beginPress reaches `point`: the cursor follows it (a single-line field
  // scrolls while it lies beyond an edge) and the text between press and cursor is selected.
  void dragSelect(xPoint point);
  bool isPressed() const { return m_bPressed; }

  // ---- Settings ----
  void setEnabled(bool enabled);
  bool isEnabled() const { return m_bEnabled; }
  void setMaxLength(int units) { m_limits.maxLength = units; }
  int getMaxLength() const { return m_limits.maxLength; }
  void setMaxByte(int bytes) { m_limits.maxByte = bytes; }
  int getMaxByte() const { return m_limits.maxByte; }
  void setPassword(bool password, bool sudden);
  bool isPassword() const { return m_bPassword; }
  void setImeEnabled(bool enabled) override;
  void setPreInputEffectType(int type) { m_preInputEffectType = type; }
  int getPreInputEffectType() const { return m_preInputEffectType; }
  void setPreInputAutoReturn(bool on) { m_bPreInputAutoReturn = on; }
  bool preInputAutoReturn() const { return m_bPreInputAutoReturn; }
  bool isDrawCenter() const { return m_bDrawCenter; }
  bool checkCutable() const { return m_bCheckCutable; }

  // ---- What the document reads ----
  int lineHeight();
  int leftPaddingPixels();
  bool isRevealActive() const { return m_bRevealActive; }
  bool isCaretVisible() const { return m_bCaretVisible; }
  int compositionStart() const { return m_compositionStart; }
  int compositionLength() const { return static_cast<int>(m_composition.size()); }
  const std::u16string& composition() const { return m_composition; }
  // Whether the composition's underline marks a range (else a single character, or nothing).
  bool preInputRangeShown();
  bool preInputCharShown();
  int preLineLength() const { return m_preLineLength; }
  int preLineDistance() const { return m_preLineDistance; }
  xColor preLineColor() const { return m_preLineColor; }
  xColor selectBgColor() const { return m_selectBgColor; }
  xColor selectTextColor() const { return m_selectTextColor; }
  CTextDocument& document() { return m_document; }

  // ---- Clipboard keys ----
  // Copy, paste, select all or cut (edit_hot_keys.h); ignored while composing.
  void onHotKey(int id);
  bool hotKeysRegistered() const { return m_bHotKeysRegistered; }

  // ---- Input target ----
  void onImeChar(char16_t unit) override;
  void onPreInputChar(char16_t unit) override;
  bool onEndComposition() override;
  bool onInputChange(const std::u16string& result, const std::u16string& composition, int caret) override;
  bool isComposing() override { return m_bComposing; }
  xRect getImeCaretRect() override;

  // ---- xView ----
  void loadAttributes(pugi::xml_node element) override;
  bool onKeyDown(int keyCode) override;
  bool onMouseDown(xMouseEvent& event) override;
  bool onMouseMove(xMouseEvent& event) override;
  bool onMouseUp(xMouseEvent& event) override;
  bool onMouseLeave(xMouseEvent& event) override;
  bool onMouseDoubleClick(xMouseEvent& event) override;
  bool onFocusChanged(bool focused) override;
  bool paintContent(xPainter& painter) override;
  bool onRectChanged(const xRect& oldRect) override;
  void requestRelayout() override;

  // Emitted (no arguments) when the edited text changed; the text view's own text-changed signal
  // also fires on every shown change.
  xSignal m_signalTextEdited;
  // Emitted when the composition shown changed.
  xSignal m_signalPreInputChanged;

 private:
  bool insertLimited(const std::u16string& text, bool applyLimits);
  // The document text without the selected units.
  std::u16string textWithoutSelection() const;
  void deleteSelection();
  void clearSelection();
  void refreshShownText();
  void ensureCaretVisible();
  bool moveCursorBy(int count);
  bool moveLeft();
  bool moveRight();
  bool backspace();
  void setCursorAt(xPoint point);
  void dragScroll(xPoint& point);
  void focusIn();
  void focusOut();
  void startReveal();
  void stopReveal();
  void onRevealTimer(xKernel::xThreadTimer* timer, int value);
  void onBlinkTimer(xKernel::xThreadTimer* timer, int value);
  int onHotKeySignal(xSignal* signal, int id, void* p1, int v2, void* p2);
  void leaveComposing();
  // Shows the control with page, range and position while the lines are taller than the field.
  void updateScrollCtrl();
  int onScrollCtrlClosed(xSignal* signal, int v1, void* p1, int v2, void* p2);
  xPoint localPoint(const xMouseEvent& event) const;

  std::u16string m_composition;
  bool m_bEnabled = true;
  bool m_bEnableIme = true;
  bool m_bPressed = false;
  bool m_bPassword = false;
  bool m_bSuddenPassword = false;
  xKernel::xThreadTimer m_revealTimer;
  bool m_bRevealActive = false;
  bool m_bCaretVisible = false;
  xKernel::xThreadTimer m_blinkTimer;
  xRect m_viewport;
  bool m_bComposing = false;
  bool m_bPreInputAutoReturn = true;
  int m_preInputEffectType = 3;
  bool m_bDrawCenter = false;
  bool m_bHotKeysRegistered = false;
  bool m_bFocused = false;
  xEditLimits m_limits;
  int m_anchor = -1;
  xPoint m_lastDrag{-1, -1};
  int m_compositionStart = -1;
  int m_preLineLength = 0;
  int m_preLineDistance = 0;
  xColor m_preLineColor{0xFF000000};
  xColor m_selectBgColor{0xFF0000EE};
  xColor m_selectTextColor{0xFFFFFFFF};
  int m_selectionStart = 0;
  int m_selectionLength = 0;
  CTextDocument m_document;
  xScrollCtrlViewBase* m_pScrollCtrl = nullptr;
};

xView* createEditTextView();
