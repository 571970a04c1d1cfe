/*
 * Turns keys, hot keys and setter calls into edits of m_document, and keeps the selection, the
 * composition state, the viewport and two timers beside it. An edit changes the document and its
 * cursor first, then runs refreshShownText to rebuild text and lines, and only then
 * ensureCaretVisible, which measures those lines. The viewport is the scroll state shared by caret
 * moves, scrolling and the optional scroll control. Focus decides whether the input method, the
 * hot keys and the blink timer are attached, and disabling the field releases them as losing focus
 * does.
 */
#include "xwindow/imeedit/src/xEditTextView.h"

#include <algorithm>

#include "foundation/strings.h"
#include "xwindow/imeedit/src/edit_hot_keys.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/widget/src/text_fit.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// Time between two toggles, so a full on and off cycle takes 1000 ms.
constexpr int kBlinkMs = 500;
constexpr int kRevealMs = 1000;

}  // namespace

xEditTextView::xEditTextView() : m_document(this) {
  m_bClickable = true;
  m_bMouseAcceptable = true;
  m_bMouseTrackable = true;
  m_bMouseTrackScreenArea = true;
  m_document.UpdateCursorData(0, true);
}

xEditTextView::~xEditTextView() {
  m_blinkTimer.stop();
  m_revealTimer.stop();
  // The ids are the same for every edit field, so a field that did not enter them must not remove
  // those of the one that did.
  if (m_bHotKeysRegistered) unregisterEditHotKeys();
  detachInputer();
  // The control is not touched: it may be gone; our slot on it goes with the handler part.
  m_pScrollCtrl = nullptr;
}

// ---- Text ----

void xEditTextView::setText(const std::string& text) {
  // No limit is applied to a text set here. If it is longer than maxLength, later limited
  // insertions add nothing until enough has been deleted.
  if (m_bComposing) endComposition();
  // Without an inputer nothing ended it; the new text replaces it anyway.
  leaveComposing();
  // The selection's offsets refer to the old text, so they go before it is replaced.
  clearSelection();
  m_document.setText(utf8ToWide(text));
  refreshShownText();
  ensureCaretVisible();
  m_signalTextEdited.emit();
}

void xEditTextView::updateText(const std::string& text) { xTextView::setTranslatedText(text); }

bool xEditTextView::setOverLengthStyle(int /*id*/) { return xTextView::setOverLengthStyle(0); }

void xEditTextView::setMultiline(bool multiline) {
  xTextView::setMultiline(multiline);
  if (multiline) xTextView::setOverLengthStyle(0);
}

std::string xEditTextView::getDisplayText() { return wideToUtf8(m_document.getDisplayText()); }

std::u16string xEditTextView::getDisplayTextW() { return m_document.getDisplayText(); }

xRect xEditTextView::getTextOffsetRect() {
  const xRect content = getLocalContentRect();
  // An empty viewport means "start at the origin"; onRectChanged assigns one to reset the scroll
  // position. After that the size only grows to the content's size here, and a larger viewport is
  // left as it is.
  if (m_viewport.isEmpty()) m_viewport.setXYWH(0, 0, content.width(), content.height());
  if (m_viewport.width() < content.width()) m_viewport.setWidth(content.width());
  if (m_viewport.height() < content.height()) m_viewport.setHeight(content.height());
  return m_viewport;
}

int xEditTextView::getTextLength(bool withComposition) {
  const int length = m_document.length();
  // The composition is part of the document's text: 10 units of which 3 are being composed give 7
  // without it.
  return withComposition ? length : std::max(length - compositionLength(), 0);
}

void xEditTextView::refreshShownText() {
  // The order matters: the cached display text goes first, the lines are brought up to date next,
  // and the cursor is then placed again at its stored position. Callers must therefore set the
  // cursor position before calling this.
  m_document.dropDisplayText();
  updateText(wideToUtf8(m_document.text()));
  m_document.ensureLines();
  m_document.UpdateCursorData(m_document.cursorPosition(), true);
  updateScrollCtrl();
}

void xEditTextView::setCursor(int position) {
  // The selection is not touched; a caller that wants it gone clears it first, as moveLeft does.
  m_document.UpdateCursorData(std::clamp(position, 0, m_document.length()), true);
  ensureCaretVisible();
  invalidate();
}

// ---- Selection ----

void xEditTextView::setSelection(int start, int length) {
  const int total = m_document.length();
  // The start is clamped first, because the room left for the length depends on it: in a text of
  // 10 units, start 8 and length 5 become 8 and 2.
  start = std::clamp(start, 0, total);
  length = std::clamp(length, 0, total - start);
  m_selectionStart = start;
  m_selectionLength = length;
  // The document's cursor holds a second copy of the range, with an exclusive end and -1 for none.
  // It has to change together with the two members.
  m_document.cursor().selectionStart = length > 0 ? start : -1;
  m_document.cursor().selectionEnd = length > 0 ? start + length : -1;
  invalidate();
}

// Unlike setSelection this asks for no repaint.
void xEditTextView::clearSelection() {
  m_selectionStart = 0;
  m_selectionLength = 0;
  m_document.cursor().selectionStart = -1;
  m_document.cursor().selectionEnd = -1;
}

std::u16string xEditTextView::textWithoutSelection() const {
  std::u16string text = m_document.text();
  if (m_selectionLength > 0) text.erase(static_cast<std::size_t>(m_selectionStart), static_cast<std::size_t>(m_selectionLength));
  return text;
}

void xEditTextView::deleteSelection() {
  if (m_selectionLength <= 0) return;
  // Only the document and the cursor change here; the caller has to run refreshShownText
  // afterwards. The cursor lands where the selection began, which is where insertLimited then
  // inserts.
  m_document.eraseText(m_selectionStart, m_selectionLength);
  m_document.setCursorPosition(m_selectionStart);
  clearSelection();
  // Both drag positions may point into the text just removed.
  m_anchor = -1;
  m_lastDrag = {-1, -1};
}

// ---- Insertion and deletion ----

bool xEditTextView::insertLimited(const std::u16string& text, bool applyLimits) {
  // False means that nothing changed: the field is disabled, the text is empty or no unit of it
  // fits. With maxLength 5 and "ell" selected in "hello", inserting "abcd" is measured against
  // "ho", so "abc" goes in and the result is "habco".
  if (!m_bEnabled || text.empty()) return false;
  // Checked against the text the insertion would replace the selection in: a refused insertion
  // leaves the selection as it was.
  const std::u16string cut = applyLimits ? limitInsertion(text, textWithoutSelection(), m_limits) : text;
  if (cut.empty()) return false;
  deleteSelection();
  // Read after deleteSelection, which may have moved the cursor.
  const int position = m_document.cursorPosition();
  m_document.insertText(position, cut);
  m_document.setCursorPosition(position + static_cast<int>(cut.size()));
  // Started before the refresh, so that the display text is rebuilt with the reveal already
  // active.
  startReveal();
  refreshShownText();
  ensureCaretVisible();
  return true;
}

bool xEditTextView::insertText(const std::u16string& text) {
  if (!insertLimited(text, true)) return false;
  leaveComposing();
  m_signalTextEdited.emit();
  invalidate();
  return true;
}

// Emits no text-edited signal and leaves the composing state alone. insertCharNotify adds the
// signal; insertText also ends composing.
bool xEditTextView::insertChar(char16_t unit, bool applyLimits) {
  const bool inserted = insertLimited(std::u16string(1, unit), applyLimits);
  if (inserted) invalidate();
  return inserted;
}

bool xEditTextView::insertCharNotify(char16_t unit, bool applyLimits) {
  if (!insertChar(unit, applyLimits)) return false;
  m_signalTextEdited.emit();
  return true;
}

bool xEditTextView::deleteChar(bool emit, bool backward) {
  // A disabled field takes no edit, a deletion no more than an insertion.
  if (!m_bEnabled) return false;
  // With a selection the direction does not matter: the range goes and the cursor stays at its
  // start.
  if (m_selectionLength > 0) {
    deleteSelection();
    refreshShownText();
    ensureCaretVisible();
    stopReveal();
    if (emit) m_signalTextEdited.emit();
    invalidate();
    return true;
  }
  if (m_document.length() == 0) return false;
  leaveComposing();
  const int position = m_document.cursorPosition();
  if (backward ? position == 0 : position >= m_document.length()) return false;
  // With the cursor at 3, backward erases unit 2 and leaves the cursor at 2; forward erases unit 3
  // and leaves it at 3.
  const int at = backward ? position - 1 : position;
  m_document.eraseText(at, 1);
  m_document.setCursorPosition(at);
  refreshShownText();
  ensureCaretVisible();
  stopReveal();
  if (emit) m_signalTextEdited.emit();
  invalidate();
  return true;
}

bool xEditTextView::backspace() {
  // Ending the composition can change text and cursor, so it comes before the deletion picks its
  // position.
  endComposition();
  return deleteChar(true, true);
}

// Resets the view's state only. Composed units already in the document stay there, and
// getTextLength counts them as ordinary text from then on.
void xEditTextView::leaveComposing() {
  m_bComposing = false;
  m_composition.clear();
  m_compositionStart = -1;
}

// ---- Cursor moves ----

bool xEditTextView::moveCursorBy(int count) {
  if (!m_bEnabled || count == 0) return false;
  endComposition();
  // Shows the caret at once after a move. The blink timer keeps its rhythm, so the next toggle may
  // come in less than 500 ms.
  m_bCaretVisible = true;
  // Computed after endComposition, which may have changed the text. A move past an end is clamped
  // and still returns true: in 5 units, cursor 4 and count 3 give 5.
  const int position = std::clamp(m_document.cursorPosition() + count, 0, m_document.length());
  m_document.UpdateCursorData(position, true);
  ensureCaretVisible();
  stopReveal();
  if (m_pScrollCtrl != nullptr) m_pScrollCtrl->setScrollPos(getTextOffsetRect().top);
  invalidate();
  return true;
}

bool xEditTextView::moveLeft() {
  // A selection collapses to its near edge instead of moving one unit further: with units 2 to 6
  // selected, Left goes to 2 and Right to 6. The edge is saved first because clearSelection zeroes
  // it.
  if (m_selectionLength > 0) {
    const int start = m_selectionStart;
    clearSelection();
    setCursor(start);
    return true;
  }
  return moveCursorBy(-1);
}

bool xEditTextView::moveRight() {
  if (m_selectionLength > 0) {
    const int end = m_selectionStart + m_selectionLength;
    clearSelection();
    setCursor(end);
    return true;
  }
  return moveCursorBy(1);
}

bool xEditTextView::onKeyDown(int keyCode) {
  using namespace xPlatform;
  switch (keyCode) {
    case VK_BACK:
      return backspace();
    case VK_TAB:
      onImeChar(u'\t');
      return true;
    case VK_RETURN:
      // A single-line field inserts nothing but still reports the key as handled.
      if (m_bMultiline) onImeChar(u'\n');
      return true;
    case VK_END:
    case VK_HOME:
      clearSelection();
      if (keyCode == VK_END) {
        // moveCursorBy takes a distance, not a position: in 10 units with the cursor at 4, End
        // passes 6 and Home passes -4. At the edge already, the distance is 0 and nothing moves.
        moveCursorBy(m_document.length() - m_document.cursorPosition());
      } else {
        moveCursorBy(-m_document.cursorPosition());
      }
      m_anchor = m_document.cursorPosition();
      invalidate();
      return true;
    case VK_LEFT:
      return moveLeft();
    case VK_RIGHT:
      return moveRight();
    case VK_UP:
    case VK_DOWN:
      if (!m_bMultiline) return false;
      clearSelection();
      invalidate();
      // moveLine's result is used as a distance from the cursor, so 0 means no move and the key is
      // reported as not handled.
      return moveCursorBy(m_document.moveLine(keyCode == VK_DOWN ? 1 : 0));
    case VK_DELETE: {
      const bool deleted = deleteChar(true, false);
      m_anchor = m_document.cursorPosition();
      return deleted;
    }
    default:
      return false;
  }
}

// ---- Viewport ----

int xEditTextView::lineHeight() { return measureWide(u" ", m_font).y; }

int xEditTextView::leftPaddingPixels() {
  // Adding 0.5 rounds to the nearest pixel: a padding of 5 at scale 1.5 gives 8.
  return static_cast<int>(static_cast<float>(m_paddingLeft) * getScale(0) + 0.5f);
}

void xEditTextView::ensureCaretVisible() {
  xRect viewport = getTextOffsetRect();
  const int height = lineHeight();
  const int linesBottom = m_document.lineCount() * height;
  // First the viewport is pulled back over empty space below the text, but never above 0: with the
  // lines ending at 150, a viewport from 80 to 180 moves up by 30.
  if (linesBottom < viewport.bottom) viewport.offset(0, -std::min(viewport.bottom - linesBottom, viewport.top));
  if (!m_bMultiline && viewport.left > 0) {
    const int textEnd = measureWide(m_document.getDisplayText(), m_font).x;
    if (textEnd < viewport.right) viewport.offset(-std::min(viewport.right - textEnd, viewport.left), 0);
  }
  xRect caret = m_document.getCaretRect();
  // The caret's vertical position includes the content's top, the viewport's does not.
  caret.offset(0, -getLocalContentRect().top);
  // Each shift is the smallest that reaches the caret. Left and top are checked last, so they win
  // when the caret is larger than the viewport.
  if (caret.right > viewport.right) viewport.offset(caret.right - viewport.right, 0);
  if (caret.bottom > viewport.bottom) viewport.offset(0, caret.bottom - viewport.bottom);
  if (caret.left < viewport.left) viewport.offset(caret.left - viewport.left, 0);
  if (caret.top < viewport.top) viewport.offset(0, caret.top - viewport.top);
  const bool scrolled = viewport.top != m_viewport.top;
  m_viewport = viewport;
  if (scrolled && m_pScrollCtrl != nullptr) m_pScrollCtrl->setScrollPos(m_viewport.top);
}

bool xEditTextView::scrollDown(int pixels) {
  // This call also brings m_viewport up to the content's size before it is shifted below.
  const xRect viewport = getTextOffsetRect();
  // With 200 pixels of lines in a content height of 80 the limit is 120, so at top 100 a request
  // for 50 moves 20. The cursor stays put and may leave the visible part.
  const int limit = std::max(m_document.lineCount() * lineHeight() - getLocalContentRect().height(), 0);
  if (pixels <= 0 || viewport.top >= limit) return false;
  m_viewport.offset(0, std::min(pixels, limit - viewport.top));
  if (m_pScrollCtrl != nullptr) m_pScrollCtrl->setScrollPos(m_viewport.top);
  invalidate();
  return true;
}

bool xEditTextView::scrollUp(int pixels) {
  const xRect viewport = getTextOffsetRect();
  if (pixels <= 0 || viewport.top <= 0) return false;
  m_viewport.offset(0, -std::min(pixels, viewport.top));
  if (m_pScrollCtrl != nullptr) m_pScrollCtrl->setScrollPos(m_viewport.top);
  invalidate();
  return true;
}

void xEditTextView::setScrollCtrl(xScrollCtrlViewBase* control) {
  // Without this, the closing of the former control would clear the pointer to the new one.
  if (m_pScrollCtrl != nullptr) m_pScrollCtrl->m_signalClosed.disconnect(this, &xEditTextView::onScrollCtrlClosed);
  m_pScrollCtrl = control;
  if (m_pScrollCtrl == nullptr) return;
  m_pScrollCtrl->m_signalClosed.connect(this, &xEditTextView::onScrollCtrlClosed);
  updateScrollCtrl();
}

int xEditTextView::onScrollCtrlClosed(xSignal* /*signal*/, int /*v1*/, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  m_pScrollCtrl = nullptr;
  return 0;
}

void xEditTextView::updateScrollCtrl() {
  if (m_pScrollCtrl == nullptr) return;
  const int contentHeight = getLocalContentRect().height();
  const int linesHeight = m_document.lineCount() * lineHeight();
  // Lines that fit exactly need no control. Otherwise the page is the content height, the range is
  // the height of all lines and the position is the viewport's top.
  if (m_bMultiline && linesHeight > contentHeight) {
    m_pScrollCtrl->show();
    m_pScrollCtrl->SetScrollInfo(contentHeight, linesHeight, getTextOffsetRect().top);
  } else {
    m_pScrollCtrl->hide(true);
  }
}

// ---- Settings ----

void xEditTextView::setEnabled(bool enabled) {
  m_bEnabled = enabled;
  m_bMouseAcceptable = enabled;
  m_bMouseTrackable = enabled;
  m_bMouseTrackScreenArea = enabled;
  if (!enabled) {
    // The selection survives this, since only onFocusChanged clears it. m_bFocused is kept apart
    // from m_bEnabled so that a field enabled again while focused can resume.
    focusOut();
  } else if (m_bFocused) {
    focusIn();
  }
}

void xEditTextView::setPassword(bool password, bool sudden) {
  m_bPassword = password;
  m_bSuddenPassword = sudden;
  // The mask changes what is displayed, so text, lines and cursor are all rebuilt.
  refreshShownText();
}

void xEditTextView::setImeEnabled(bool enabled) {
  const bool changed = enabled != m_bEnableIme;
  m_bEnableIme = enabled;
  // Without focus the value is only stored; focusIn hands it to attachInputer.
  if (changed && m_bFocused) CImeTarget::setImeEnabled(enabled);
}

// ---- Password reveal ----

void xEditTextView::startReveal() {
  if (!m_bPassword || !m_bSuddenPassword) return;
  m_bRevealActive = true;
  // Each insertion restarts the time: units typed at 0 and 600 ms stay revealed until 1600 ms.
  m_revealTimer.stop();
  m_revealTimer.startSingleShot(kRevealMs, this, &xEditTextView::onRevealTimer);
  m_document.dropDisplayText();
}

void xEditTextView::stopReveal() {
  m_revealTimer.stop();
  // Edits and cursor moves call this too, so the early return spares them a rebuild when nothing
  // is revealed.
  if (!m_bRevealActive) return;
  m_bRevealActive = false;
  m_document.dropDisplayText();
  invalidate();
}

void xEditTextView::onRevealTimer(xKernel::xThreadTimer* /*timer*/, int /*value*/) { stopReveal(); }

// ---- Focus and caret ----

void xEditTextView::onBlinkTimer(xKernel::xThreadTimer* /*timer*/, int /*value*/) {
  m_bCaretVisible = !m_bCaretVisible;
  invalidate();
}

bool xEditTextView::onFocusChanged(bool focused) {
  // Recorded for a disabled field as well, which then takes the focusOut branch until setEnabled
  // turns it on.
  m_bFocused = focused;
  if (focused && m_bEnabled) {
    focusIn();
  } else {
    focusOut();
    clearSelection();
  }
  return xTextView::onFocusChanged(focused);
}

void xEditTextView::focusIn() {
  attachInputer(this, m_bEnableIme);
  // focusIn can run again while focused, through setEnabled(true); the flag keeps the signal from
  // being connected twice. It is set whatever registerEditHotKeys returns, so it says that this
  // field listens, not that all four keys were entered.
  if (!m_bHotKeysRegistered) {
    registerEditHotKeys();
    if (xKernel::xThreadLocal* thread = xKernel::currentThread()) {
      thread->hotKeySignal().connect(this, &xEditTextView::onHotKeySignal);
    }
    m_bHotKeysRegistered = true;
  }
  m_bCaretVisible = true;
  m_blinkTimer.stop();
  m_blinkTimer.start(kBlinkMs, this, &xEditTextView::onBlinkTimer);
  invalidate();
}

// Also runs without a focusIn before it, when an unfocused field is disabled. The composition is
// ended while the input method is still attached.
void xEditTextView::focusOut() {
  m_anchor = -1;
  m_lastDrag = {-1, -1};
  endComposition();
  detachInputer();
  if (m_bHotKeysRegistered) {
    unregisterEditHotKeys();
    if (xKernel::xThreadLocal* thread = xKernel::currentThread()) {
      thread->hotKeySignal().disconnect(this, &xEditTextView::onHotKeySignal);
    }
    m_bHotKeysRegistered = false;
  }
  stopReveal();
  m_bCaretVisible = false;
  m_blinkTimer.stop();
  invalidate();
}

// ---- Clipboard keys ----

int xEditTextView::onHotKeySignal(xSignal* /*signal*/, int id, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  onHotKey(id);
  return 0;
}

void xEditTextView::onHotKey(int id) {
  if (!m_bHotKeysRegistered || m_bComposing) return;
  // substr throws when the start lies beyond the text, hence the clamp; a length that is too long
  // is cut by substr itself.
  const std::u16string selected = m_document.text().substr(
      static_cast<std::size_t>(std::min(m_selectionStart, m_document.length())), static_cast<std::size_t>(m_selectionLength));
  switch (id) {
    case kEditHotKeyCopy:
      // A password never leaves the field.
      if (!m_bPassword) setClipboardText(selected);
      break;
    case kEditHotKeyPaste:
      // Pasted text takes the path of an input method's result, with an empty composition.
      onInputChange(getClipboardText(), std::u16string(), -1);
      break;
    case kEditHotKeySelectAll:
      m_document.UpdateCursorData(m_document.length(), true);
      setSelection(0, m_document.length());
      ensureCaretVisible();
      break;
    case kEditHotKeyCut:
      // A cut that could not remove the text does not copy it either.
      if (m_bPassword || !m_bEnabled) break;
      setClipboardText(selected);
      // Without a selection, backspace would delete the unit before the cursor.
      if (!selected.empty()) backspace();
      break;
    default:
      break;
  }
}

// ---- Layout and painting ----

bool xEditTextView::paintContent(xPainter& painter) {
  // Calls xView directly, passing over the text view's own painting, because the document draws
  // the text.
  if (xView::paintContent(painter)) return true;
  m_document.paint(painter);
  return true;
}

bool xEditTextView::onRectChanged(const xRect& oldRect) {
  const bool handled = xTextView::onRectChanged(oldRect);
  const xRect now = getLayoutRect();
  // A new width can break multi-line text differently, so the old offset would show other text. A
  // multi-line field that only moves or changes height keeps its scroll position; a single-line
  // one restarts on any change.
  if (now != oldRect && (!m_bMultiline || now.width() != oldRect.width())) m_viewport = xRect();
  m_document.layoutLines();
  m_document.UpdateCursorData(m_document.cursorPosition(), true);
  ensureCaretVisible();
  updateScrollCtrl();
  return handled;
}

void xEditTextView::requestRelayout() {
  xTextView::requestRelayout();
  m_document.ensureLines();
  // The cursor's place depends on the lines, so it is updated after them.
  m_document.UpdateCursorData(m_document.cursorPosition(), true);
  updateScrollCtrl();
}

void xEditTextView::loadAttributes(pugi::xml_node element) {
  xTextView::loadAttributes(element);
  // Undoes any over-length style the base class has just read.
  xTextView::setOverLengthStyle(0);
  bool enabled = m_bEnabled;
  if (parseBoolAttr(element, "enabled", enabled)) setEnabled(enabled);
  bool ime = m_bEnableIme;
  if (parseBoolAttr(element, "enable_ime", ime)) setImeEnabled(ime);
  // Goes through setText so that the document receives the text the base class loaded; this also
  // emits text-edited. The limits are read further down and do not shorten it.
  setText(m_text);
  bool password = m_bPassword;
  bool sudden = m_bSuddenPassword;
  parseBoolAttr(element, "password", password);
  parseBoolAttr(element, "sudden_password", sudden);
  // setPassword rebuilds the shown text, so it runs only when a value differs.
  if (password != m_bPassword || sudden != m_bSuddenPassword) setPassword(password, sudden);
  parseBoolAttr(element, "preinput_auto_return", m_bPreInputAutoReturn);
  parseIntAttr(element, "preinput_effect_type", m_preInputEffectType);
  parseIntAttr(element, "pre_line_length", m_preLineLength);
  parseIntAttr(element, "pre_line_distance", m_preLineDistance);
  parseIntAttr(element, "maxLength", m_limits.maxLength);
  parseIntAttr(element, "maxByte", m_limits.maxByte);
  parseColorAttr(element, "SelectBgColor", m_selectBgColor);
  parseColorAttr(element, "SelectTextColor", m_selectTextColor);
  parseBoolAttr(element, "draw_center", m_bDrawCenter);
  parseColorAttr(element, "preline_color", m_preLineColor);
}

// Nothing here keeps the pointer; the view belongs to the caller.
xView* createEditTextView() { return new xEditTextView(); }
