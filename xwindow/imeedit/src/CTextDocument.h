// The text model behind an edit view: the text as UTF-16, the display lines (one record per
// line, wrapped in a multi-line view) and the cursor record with the caret's place and the
// selection. It places the caret, finds the position a point or a vertical move reaches, and
// paints the visible lines with the selection or composition highlight, the composition's
// underline and the caret. It reads font, padding, flags and colours from its host. UI thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xgeometry.h"

class xEditTextView;
class xPainter;

struct CTextCursor {
  int position = -1;
  int line = -1;
  xPoint caret;  // local pixels, text coordinates (before the viewport)
  int selectionStart = -1;
  int selectionEnd = -1;  // start and end equal or -1: no selection
};

// One display line: its first unit, its units (its line feed included) and its width.
struct xLineRecord {
  int start = 0;
  int length = 0;
  int width = 0;
};

class CTextDocument {
 public:
  explicit CTextDocument(xEditTextView* host);

  // ---- Text (UTF-16 units) ----
  // Replaces the text; the cursor goes to its end (its point is refreshed later).
  void setText(const std::u16string& text);
  // Past the end appends. True.
  bool insertText(int position, const std::u16string& text);
  // False for an empty text; the position is clamped to 0..length - count.
  bool eraseText(int position, int count);
  // The start is clamped to 0..length - count.
  std::u16string substr(int start, int count) const;
  const std::u16string& text() const { return m_text; }
  int length() const { return static_cast<int>(m_text.size()); }

  // The text as shown: masked for a password view. Built when missing.
  const std::u16string& getDisplayText();
  // The shown text, and with it the lines, must be built again.
  void dropDisplayText() {
    m_bDisplayValid = false;
    m_bLinesValid = false;
  }
  std::string substrUtf8(int start, int count);

  // ---- Lines and cursor ----
  void layoutLines();
  // Lays the lines out when an edit has made them stale.
  void ensureLines() {
    if (!m_bLinesValid) layoutLines();
  }
  bool linesValid() const { return m_bLinesValid; }
  int lineCount() const { return static_cast<int>(m_lines.size()); }
  const xLineRecord& line(int index) const { return m_lines[static_cast<std::size_t>(index)]; }
  // The record holding `position`; at the end of a text without a final line feed, the last one.
  // -1 without lines.
  int lineOfPosition(int position) const;
  // Moves the cursor record to `position` (clamped, logged) and places the caret; nothing when it
  // is unchanged unless `force`.
  void UpdateCursorData(int position, bool force);
  CTextCursor& cursor() { return m_cursor; }
  // Stores the cursor position alone; the caret is placed by the next UpdateCursorData.
  void setCursorPosition(int position) { m_cursor.position = position; }
  int cursorPosition() const { return m_cursor.position < 0 ? 0 : m_cursor.position; }

  // Local pixels in text coordinates: width 1, one line high.
  xRect getCaretRect();
  // The character before the cursor as wide and high as it measures alone; the caret's rectangle
  // when no line is laid out.
  xRect GetImeCharRect();
  // The change of position that moves the caret one line down (1) or up (0).
  int moveLine(int direction);
  // The change of position that puts the cursor nearest to `x` on the line (the boundary after
  // the longest prefix that fits x less `offset`, or the next one when x is as near to it).
  int hitTestLine(int start, int length, int x, int cursor, int offset);
  // The walk from the caret by half character widths: from `from`, one unit left while `x` lies
  // left of the caret's x less half the width of the unit before it, then one unit right while
  // it lies right of the caret's x plus half the width of the unit after it; positions stay in
  // first..last of the display text, whose unit `first` starts at `origin`. The position reached.
  int walkByHalfWidths(int first, int last, int from, int x, int origin);
  // Multi-line views: the position for a local point. On the caret's line the walk runs; other
  // lines are hit-tested.
  int hitTestPoint(const xPoint& point);
  // The range the composition's underline marks; false when there is none.
  bool getPreInputRange(int& start, int& end);
  // Where a line of `lineWidth` starts in `available` pixels by alignment, plus the left padding
  // with `withPadding`.
  int getLineOffset(int available, int lineWidth, bool withPadding);

  void paint(xPainter& painter);
  void drawPreInputLine(xPainter& painter, const xRect& rect);

 private:
  void addLine(int start, int length);
  // The width of one line in the host's font. Lines an edit did not touch are measured once:
  // the widths are kept per text until the font or the renderer changes.
  int lineWidth(const std::u16string& units);
  int lineTop(int index);
  void paintLine(xPainter& painter, int index, int rangeStart, int rangeEnd, bool preInput);
  xRect placeSingleLine(xRect rect);

  CTextCursor m_cursor;
  std::vector<xLineRecord> m_lines;  // in text order; starts are the running sums
  std::u16string m_text;
  xEditTextView* m_pHost;
  bool m_bLinesValid = false;
  std::u16string m_displayText;
  bool m_bDisplayValid = false;
  std::unordered_map<std::u16string, int> m_widths;
  xFont m_widthsFont;
  const xTextRenderer* m_pWidthsRenderer = nullptr;
};
