// The edit view as the input target: typed characters, the composition shown in the text, the
// committed text, and where the input method shows its candidates.
#include <algorithm>

#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/kernel/xlog.h"

void xEditTextView::onImeChar(char16_t unit) { insertText(std::u16string(1, unit)); }

// A caret of -1 puts the caret after the character, and each call replaces the composition shown
// before it with this one unit.
void xEditTextView::onPreInputChar(char16_t unit) { onInputChange(std::u16string(), std::u16string(1, unit), -1); }

// The composed text already stands in the document, so ending only drops the composing state and
// then judges the whole text against the limits. False means either that nothing was being
// composed or that the text broke the limits; the edited signal goes out only when the text is
// kept.
bool xEditTextView::onEndComposition() {
  if (!m_bEnabled || !m_bComposing) return false;
  leaveComposing();
  m_document.UpdateCursorData(m_document.cursorPosition(), true);
  bool kept = true;
  if (!withinLimits(m_document.text(), m_limits)) {
    deleteChar(false, true);
    kept = false;
  } else {
    m_signalTextEdited.emit();
  }
  invalidate();
  return kept;
}

bool xEditTextView::onInputChange(const std::u16string& result, const std::u16string& composition, int caret) {
  if (!m_bEnabled) return false;
  const int shown = compositionLength();
  // The shown composition is part of the document's text, so a document shorter than it means the
  // two disagree. Leaving here happens before anything is changed.
  if (m_document.length() < shown) {
    xLog(xLogError, "OnInputChange, preInput size is invalid\xA3\xAC strWText:%d\xA3\xAC nPreInputSize\xA3\xBA%d",
         m_document.length(), shown);
    return false;
  }
  bool changed = false;
  if (m_selectionLength > 0) {
    // Checked against the text without the selection first: a refused edit leaves it alone.
    const std::u16string base = textWithoutSelection();
    const std::u16string keptResult = limitInsertion(result, base, m_limits);
    // The composition is tried behind the part of the result that fits, as both will stand in the
    // text together. When neither leaves anything to insert, the selection must survive, so this
    // return comes before deleteSelection.
    if (keptResult.empty() && limitInsertion(composition, base + keptResult, m_limits).empty()) return false;
    deleteSelection();
    changed = true;
  }

  int start = m_document.cursorPosition();
  bool resultDone = false;
  int resultLength = 0;
  if (m_bComposing) {
    // With a caret inside the composition its start was stored; otherwise the cursor stands at its
    // end and the start is counted back, so cursor 7 with 3 units shown gives 4.
    start = m_compositionStart != -1 ? m_compositionStart : std::max(m_document.cursorPosition() - shown, 0);
    // Committing exactly what is shown needs no erase and insert: the text stays where it is and
    // only its length is counted, so that a following composition lands behind it.
    if (result == m_composition && withinLimits(m_document.text(), m_limits)) {
      changed = true;
      resultDone = true;
      resultLength = shown;
    } else {
      m_document.eraseText(start, shown);
    }
  }
  if (!resultDone && !result.empty()) {
    // The old composition is erased by now, so it takes no room from the committed text.
    const std::u16string kept = limitInsertion(result, m_document.text(), m_limits);
    if (!kept.empty()) {
      m_document.insertText(start, kept);
      changed = true;
    }
    resultLength = static_cast<int>(kept.size());
  }
  const std::u16string keptComposition = limitInsertion(composition, m_document.text(), m_limits);
  if (!keptComposition.empty()) {
    m_document.insertText(start + resultLength, keptComposition);
    m_composition = keptComposition;
    m_signalPreInputChanged.emit();
  } else {
    m_composition.clear();
  }
  m_bComposing = !m_composition.empty();
  // A caret before the start or at or past the end counts as standing at the end, stored as -1.
  // For 3 units, caret 1 keeps the start, while 3 or -1 clears it and places the cursor 3 units
  // on.
  if (caret < 0 || caret >= compositionLength()) {
    m_compositionStart = -1;
    caret = compositionLength();
  } else {
    m_compositionStart = start + resultLength;
  }
  m_document.setCursorPosition(start + resultLength + caret);
  startReveal();
  refreshShownText();
  ensureCaretVisible();
  invalidate();
  // A change of the composition alone does not count as an edit; only a deleted selection or
  // committed text sets the flag.
  if (changed) m_signalTextEdited.emit();
  return true;
}

xRect xEditTextView::getImeCaretRect() {
  xRect caret = m_document.getCaretRect();
  const xRect content = getLocalContentRect();
  const xRect viewport = getTextOffsetRect();
  const xRect layout = getLayoutRect();
  caret.offset(content.left - viewport.left + layout.left, -viewport.top + layout.top);
  return caret;
}

bool xEditTextView::preInputRangeShown() {
  if (!m_bComposing) return false;
  switch (m_preInputEffectType) {
    case 0:
      return false;
    case 1:
      // Effect 1 marks single-unit compositions only. The character line takes precedence in both
      // cases, so the two marks are not shown at once.
      return compositionLength() == 1 && !preInputCharShown();
    default:
      return !preInputCharShown();
  }
}

bool xEditTextView::preInputCharShown() {
  // A one-unit composition without a caret of its own in a single-line field: the line goes
  // under that character.
  return m_bComposing && m_preInputEffectType != 0 && !m_bMultiline && compositionLength() == 1 &&
         m_compositionStart == -1;
}
