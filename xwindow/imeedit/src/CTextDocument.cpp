/*
 * Holds an edit view's text and derives everything shown from it in stages: the display text
 * (masked for a password), the line records cut from that, and the caret's place within a line.
 * Edits change the text and mark the later stages stale; they are rebuilt when next needed. The
 * display text has as many units as the text, so one position serves both, and hit tests, vertical
 * moves and painting rely on that. The caret's point is stored rather than derived on demand, so
 * after an edit UpdateCursorData() has to run before the caret is read.
 */
#include "xwindow/imeedit/src/CTextDocument.h"

#include <algorithm>
#include <cmath>

#include "foundation/strings.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/text_fit.h"
#include "xwindow/window/gravity.h"

namespace {

constexpr int kDashGuard = 1000000;
// Checked before a lookup; once exceeded, the whole store is emptied, not just its oldest entries.
constexpr std::size_t kMaxKeptWidths = 50000;

int widthOf(const std::u16string& text, const xFont& font) { return measureWide(text, font).x; }

}  // namespace

CTextDocument::CTextDocument(xEditTextView* host) : m_pHost(host) {}

// The position is set directly, so a later UpdateCursorData(length(), false) sees no change and
// returns early: the caret's point needs a forced call. The selection is left as it was.
void CTextDocument::setText(const std::u16string& text) {
  m_text = text;
  m_bDisplayValid = false;
  m_bLinesValid = false;
  m_cursor.position = length();
}

// A negative position inserts at the start. The cursor does not move with the inserted text; that
// is left to the caller.
bool CTextDocument::insertText(int position, const std::u16string& text) {
  if (position >= length()) {
    m_text += text;
  } else {
    m_text.insert(static_cast<std::size_t>(std::max(position, 0)), text);
  }
  m_bDisplayValid = false;
  m_bLinesValid = false;
  return true;
}

bool CTextDocument::eraseText(int position, int count) {
  if (m_text.empty() || count <= 0) return false;
  count = std::min(count, length());
  // A range reaching past the end is moved back, not shortened: with 5 units, position 4 and count
  // 3, the start becomes 2 and units 2 to 4 go.
  position = std::clamp(position, 0, length() - count);
  m_text.erase(static_cast<std::size_t>(position), static_cast<std::size_t>(count));
  m_bDisplayValid = false;
  m_bLinesValid = false;
  return true;
}

std::u16string CTextDocument::substr(int start, int count) const {
  if (m_text.empty() || count <= 0) return std::u16string();
  count = std::min(count, length());
  start = std::clamp(start, 0, length() - count);
  return m_text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

// The mask puts one star per UTF-16 unit and keeps line feeds, so positions and line breaks match
// the real text. The result depends on the cursor and the reveal state, yet a change of either
// does not mark it stale; dropDisplayText() must be called for that.
const std::u16string& CTextDocument::getDisplayText() {
  if (m_bDisplayValid) return m_displayText;
  m_displayText = m_text;
  if (m_pHost->isPassword()) {
    // With the cursor at 3 the unit at index 2, just before it, stays readable; with the cursor at
    // 0 this gives -1 and every unit but line feeds is masked.
    const int revealed = m_pHost->isRevealActive() ? cursorPosition() - 1 : -1;
    for (std::size_t i = 0; i < m_displayText.size(); ++i) {
      if (m_displayText[i] != u'\n' && static_cast<int>(i) != revealed) m_displayText[i] = u'*';
    }
  }
  m_bDisplayValid = true;
  return m_displayText;
}

// Cuts from the shown text, so a password view yields its stars here, whereas substr() yields the
// real units.
std::string CTextDocument::substrUtf8(int start, int count) {
  const std::u16string& shown = getDisplayText();
  if (shown.empty() || count <= 0) return std::string();
  count = std::min(count, static_cast<int>(shown.size()));
  start = std::clamp(start, 0, static_cast<int>(shown.size()) - count);
  return wideToUtf8(shown.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

int CTextDocument::lineWidth(const std::u16string& units) {
  const xFont& font = m_pHost->getFont();
  const xTextRenderer* renderer = &textRenderer();
  // A kept width holds for one font and one renderer, so a change of size, weight, family or
  // renderer empties the store before the lookup.
  if (renderer != m_pWidthsRenderer || font.size != m_widthsFont.size || font.bold != m_widthsFont.bold ||
      font.family != m_widthsFont.family || m_widths.size() > kMaxKeptWidths) {
    m_widths.clear();
    m_widthsFont = font;
    m_pWidthsRenderer = renderer;
  }
  const auto found = m_widths.find(units);
  if (found != m_widths.end()) return found->second;
  const int width = widthOf(units, font);
  m_widths.emplace(units, width);
  return width;
}

void CTextDocument::addLine(int start, int count) {
  xLineRecord record;
  record.start = start;
  record.length = count;
  std::u16string shown = getDisplayText().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
  // The line feed counts in the record's length but not in its width: "ab\n" has length 3 and the
  // width of "ab".
  if (!shown.empty() && shown.back() == u'\n') shown.pop_back();
  record.width = lineWidth(shown);
  m_lines.push_back(record);
}

void CTextDocument::layoutLines() {
  m_lines.clear();
  // Stays false when the text is empty or the view has no usable width, so the next caller that
  // needs lines tries again.
  m_bLinesValid = false;
  const std::u16string shown = getDisplayText();
  if (shown.empty()) return;
  const int total = static_cast<int>(shown.size());
  if (!m_pHost->isMultiline()) {
    m_lines.push_back({0, total, widthOf(shown, m_pHost->getFont())});
    m_bLinesValid = true;
    return;
  }
  // One pixel less than the content, so that after the widest left-aligned line the caret, one
  // pixel wide, still lies inside.
  const int maxWidth = m_pHost->getLocalContentRect().width() - 1;
  if (maxWidth < 1) return;
  m_bLinesValid = true;

  int rangeStart = -1;
  int rangeEnd = -1;
  bool rangeActive = m_pHost->preInputAutoReturn() && getPreInputRange(rangeStart, rangeEnd);

  int placed = 0;
  std::size_t from = 0;
  // Takes the text one line feed at a time and wraps each part by itself. "ab\ncd" gives records
  // at 0 with length 3 and at 3 with length 2. The bound includes the size itself because after a
  // final line feed `from` equals it, and that pass adds the empty last line.
  while (from <= shown.size()) {
    const std::size_t feed = shown.find(u'\n', from);
    const bool last = feed == std::u16string::npos;
    int partLength = static_cast<int>((last ? shown.size() : feed) - from);
    if (!last) ++partLength;  // every line but the last keeps its line feed
    if (last && partLength == 0) {
      // The empty line after a final line feed: one record of no units of its own.
      if (!shown.empty() && shown.back() == u'\n') m_lines.push_back({placed, 0, 0});
      break;
    }
    std::u16string part = shown.substr(from, static_cast<std::size_t>(partLength));
    int partStart = placed;
    while (!part.empty()) {
      std::u16string measured = part;
      if (measured.back() == u'\n') measured.pop_back();
      if (lineWidth(measured) <= maxWidth) {
        addLine(partStart, static_cast<int>(part.size()));
        break;
      }
      int k = fitTextLength(part, m_pHost->getFont(), maxWidth, static_cast<int>(part.size()),
                            m_pHost->checkCutable(), 0);
      // Only a composition starting after the line's start moves the break: else the rest would be lost.
      if (rangeActive && rangeStart < partStart + k && partStart + k < rangeEnd && rangeStart > partStart) {
        k = rangeStart - partStart;
        rangeActive = false;
      }
      // Not even one unit fits. Without this the loop would never end; `placed` still advances by
      // the full part, so the starts of later parts stay right.
      if (k <= 0) break;
      addLine(partStart, k);
      partStart += k;
      part.erase(0, static_cast<std::size_t>(k));
    }
    placed += partLength;
    if (last) break;
    from = feed + 1;
  }
}

// Relies on the records being sorted by start. With starts 0, 5 and 8, position 5 finds the third
// record and steps back to the second; a position before the first start is held at index 0.
int CTextDocument::lineOfPosition(int position) const {
  if (m_lines.empty()) return -1;
  // The first record whose start lies beyond the position, then one back.
  auto after = std::upper_bound(m_lines.begin(), m_lines.end(), position,
                                [](int value, const xLineRecord& record) { return value < record.start; });
  int index = static_cast<int>(after - m_lines.begin()) - 1;
  index = std::max(index, 0);
  // A wrapped line's end is the next line's start: the caret there belongs to the next line
  // unless it is the very end.
  const xLineRecord& record = m_lines[static_cast<std::size_t>(index)];
  if (position >= record.start + record.length && index + 1 < lineCount()) ++index;
  return index;
}

void CTextDocument::UpdateCursorData(int position, bool force) {
  if (!force && position == m_cursor.position) return;
  // An empty text has no records to measure, so the caret is set directly: in the middle of the
  // content when drawn centred, else at its left.
  if (m_text.empty()) {
    m_cursor.position = 0;
    m_cursor.line = 0;
    const xRect content = m_pHost->getLocalContentRect();
    m_cursor.caret = {m_pHost->isDrawCenter() ? content.width() / 2 : 0, content.top};
    return;
  }
  if (position > length()) {
    xLog(xLogInfo, "[CTextDocument::UpdateCursorData] newCursorPos[%d] more than cacheSize[%d]", position, length());
    position = length();
  }
  position = std::max(position, 0);
  m_cursor.position = position;
  if (!m_bLinesValid) layoutLines();
  const int index = lineOfPosition(position);
  m_cursor.line = std::max(index, 0);
  int x = 0;
  if (index >= 0) {
    const xLineRecord& record = line(index);
    // Measures the units from the line's start to the position as one string, masked as shown, so
    // the caret stands where the painted text ends.
    x = widthOf(getDisplayText().substr(static_cast<std::size_t>(record.start),
                                        static_cast<std::size_t>(std::max(position - record.start, 0))),
                m_pHost->getFont());
  }
  if (m_pHost->isDrawCenter()) {
    x += getLineOffset(m_pHost->getLocalContentRect().width(), widthOf(getDisplayText(), m_pHost->getFont()), false);
  }
  m_cursor.caret = {x, m_cursor.line * m_pHost->lineHeight() + m_pHost->getLocalContentRect().top};
}

// Lets gravity place the rectangle vertically in the content, then undoes the horizontal move it
// made, since x was already worked out by the caller. Multi-line rectangles come back unchanged,
// their y being set by the line index.
xRect CTextDocument::placeSingleLine(xRect rect) {
  if (m_pHost->isMultiline()) return rect;
  const xRect content = m_pHost->getLocalContentRect();
  const int x = rect.left;
  applyGravity(content, (m_pHost->getGravity() & xGravityVerticalMask) | xGravityLeft, rect);
  rect.offset(x - rect.left, 0);
  return rect;
}

xRect CTextDocument::getCaretRect() {
  // A negative position means the cursor has not been placed yet; it goes to the end of the text
  // first.
  if (m_cursor.position < 0) UpdateCursorData(length(), true);
  xRect rect;
  rect.setXYWH(m_cursor.caret.x, m_cursor.caret.y, 1, m_pHost->lineHeight());
  return placeSingleLine(rect);
}

xRect CTextDocument::GetImeCharRect() {
  const std::u16string& shown = getDisplayText();
  const int position = cursorPosition();
  xRect rect;
  if (shown.empty()) {
    const xPoint blank = measureWide(u" ", m_pHost->getFont());
    rect.setXYWH(m_cursor.caret.x, m_cursor.caret.y, blank.x, blank.y);
    return placeSingleLine(rect);
  }
  if (position > static_cast<int>(shown.size())) {
    xLog(xLogError, "GetImeCharRect error, cursor pos is valid, Text:%s", m_pHost->getText().c_str());
    return rect;
  }
  // A multi-line layout narrower than one character lays out no line: none to measure.
  const int index = lineOfPosition(position);
  if (index < 0) return getCaretRect();
  const xLineRecord& record = line(index);
  // At a line's start the unit before the cursor belongs to the line above, so the unit after it
  // is measured instead. On a line starting at 3, position 5 takes unit 4 and position 3 takes
  // unit 3.
  const int at = position > record.start ? position - 1 : position;
  // True on the empty line after a final line feed, where no unit follows.
  if (at >= static_cast<int>(shown.size())) return getCaretRect();
  const xPoint size = measureWide(shown.substr(static_cast<std::size_t>(at), 1), m_pHost->getFont());
  const int x = widthOf(shown.substr(static_cast<std::size_t>(record.start), static_cast<std::size_t>(at - record.start)),
                        m_pHost->getFont()) +
                getLineOffset(m_pHost->getLocalContentRect().width(), record.width, false);
  rect.setXYWH(x, index * m_pHost->lineHeight() + m_pHost->getLocalContentRect().top, size.x, size.y);
  return placeSingleLine(rect);
}

int CTextDocument::getLineOffset(int available, int lineWidth, bool withPadding) {
  int offset = 0;
  if (lineWidth < available) {
    const int difference = available - lineWidth;
    const int horizontal = m_pHost->getGravity() & xGravityHorizontalMask;
    if (m_pHost->isDrawCenter() || horizontal == xGravityCenterHorizontal) {
      // Rounds the half up: a line of 50 in 101 pixels leaves 51 and starts at 26. A line as wide
      // as the space or wider starts at 0.
      offset = difference / 2 + difference % 2;
    } else if (horizontal == xGravityRight) {
      offset = difference;
    }
  }
  if (withPadding) offset += m_pHost->leftPaddingPixels();
  return offset;
}

int CTextDocument::hitTestLine(int start, int count, int x, int cursor, int offset) {
  const std::u16string& shown = getDisplayText();
  const bool lastLine = start + count >= static_cast<int>(shown.size());
  // A line that ends before the text does gives up its last unit, because the position after it
  // counts as the next line's start. Such a record of 5 units from 0 reaches position 4 at most.
  const int candidates = lastLine ? count : std::max(count - 1, 0);
  const std::u16string units = shown.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(candidates));
  const xFont& font = m_pHost->getFont();
  // The longest prefix whose width and the offset fit x, by halving. The offset comes off x rather
  // than going in as the fit's reserve: the fit tries its last candidate without the reserve.
  const int within = x - offset;
  int k = fitTextLength(units, font, within, candidates, false, 0);
  if (k < candidates) {
    // Chooses the nearer of the two boundaries around the point, the right one on a tie. With
    // boundaries at 30 and 40, 36 is 4 from the right and 6 from the left, so k goes up by one.
    const int before = widthOf(units.substr(0, static_cast<std::size_t>(k)), font);
    const int after = widthOf(units.substr(0, static_cast<std::size_t>(k + 1)), font);
    if (after - within <= within - before) ++k;
  }
  // The result is relative to `cursor`: moveLine() passes the current position and gets a change,
  // hitTestPoint() passes 0 and gets a position.
  return start + k - cursor;
}

// `first` must lie within the display text, for `last` is clamped between it and the text's
// length.
int CTextDocument::walkByHalfWidths(int first, int last, int from, int x, int origin) {
  const std::u16string& shown = getDisplayText();
  last = std::clamp(last, first, static_cast<int>(shown.size()));
  const xFont& font = m_pHost->getFont();
  auto xOf = [&](int at) {
    return origin + widthOf(shown.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(at - first)), font);
  };
  auto half = [&](int at) { return widthOf(shown.substr(static_cast<std::size_t>(at), 1), font) / 2; };
  // With units 10 wide, origin 0 and the walk starting at 2, the caret is at 20: x = 24 stays at
  // 2, x = 26 passes 25 and gives 3, x = 14 is below 15 and gives 1.
  int position = std::clamp(from, first, last);
  while (position > first && x < xOf(position) - half(position - 1)) --position;
  while (position < last && x > xOf(position) + half(position)) ++position;
  return position;
}

// Starts from the stored caret point, so UpdateCursorData() must have run since the last edit;
// laying the lines out here does not refresh it. No column is remembered between moves: after a
// short line the next move starts from the caret's place there.
int CTextDocument::moveLine(int direction) {
  if (!m_bLinesValid) layoutLines();
  const int position = cursorPosition();
  if (m_lines.empty()) return 0;
  const int current = std::max(lineOfPosition(position), 0);
  // Down from the last line goes to the end of the text, and up from the first line goes to its
  // start.
  if (direction == 1 && current + 1 >= lineCount()) return length() - position;
  if (direction == 0 && current == 0) return -position;
  const int available = m_pHost->getLocalContentRect().width();
  const int x = m_cursor.caret.x + getLineOffset(available, line(current).width, false);
  const xLineRecord& target = line(direction == 1 ? current + 1 : current - 1);
  return hitTestLine(target.start, target.length, x, position, getLineOffset(available, target.width, false));
}

// At least 1 pixel per line, the same floor that paint() and hitTestPoint() use when they divide
// the viewport's top by the height to find the first line.
int CTextDocument::lineTop(int index) { return index * std::max(m_pHost->lineHeight(), 1); }

int CTextDocument::hitTestPoint(const xPoint& point) {
  if (!m_bLinesValid) layoutLines();
  const xRect content = m_pHost->getLocalContentRect();
  const xRect viewport = m_pHost->getViewport();
  const int height = std::max(m_pHost->lineHeight(), 1);
  if (point.y < content.top && viewport.top == 0) return 0;
  for (int index = viewport.top / height; index < lineCount(); ++index) {
    const int top = content.top + lineTop(index) - viewport.top;
    if (point.y >= top + height) continue;
    if (point.y < top) return 0;
    const xLineRecord& record = line(index);
    const int offset = getLineOffset(content.width(), record.width, true);
    if (index == m_cursor.line) {
      if (point.x < content.left) return record.start;
      int end = record.start + record.length;
      // Stops before the line feed, as the position after it is on the next line.
      if (end > record.start && getDisplayText()[static_cast<std::size_t>(end - 1)] == u'\n') --end;
      // The scroll comes off the origin here and is added to the point in the hit test below; both
      // compare the same distances.
      return walkByHalfWidths(record.start, end, cursorPosition(), point.x, offset - viewport.left);
    }
    return hitTestLine(record.start, record.length, point.x + viewport.left, 0, offset);
  }
  // The point lies below the last line.
  return length();
}

// Except in mode 3 the range is the single unit before its end. For a composition of 3 units at 4,
// mode 3 gives 4 to 7, mode 2 the unit before the cursor, and other modes 6 to 7. It is refused
// when it would begin before the composition, as in mode 2 with the cursor at 4. With no
// composition start it still returns true, so callers ask the host's flags first.
bool CTextDocument::getPreInputRange(int& start, int& end) {
  const int compositionLength = m_pHost->compositionLength();
  const int compositionStart = m_pHost->compositionStart();
  const int mode = m_pHost->getPreInputEffectType();
  end = compositionStart == -1 || mode == 2 ? cursorPosition() : compositionStart + compositionLength;
  start = std::max(mode == 3 ? end - compositionLength : end - 1, 0);
  return !(compositionStart != -1 && start < compositionStart);
}

void CTextDocument::drawPreInputLine(xPainter& painter, const xRect& rect) {
  const int savedWidth = painter.getLineWidth();
  const int savedAux = painter.getAuxState();
  painter.setLineWidth(2);
  painter.setAuxState(2);
  const float scale = m_pHost->getScale(1);
  // Scales and rounds to the nearest pixel: a length of 3 at scale 1.5 gives 5.
  const int dash = static_cast<int>(static_cast<float>(m_pHost->preLineLength()) * scale + 0.5f);
  const int gap = static_cast<int>(static_cast<float>(m_pHost->preLineDistance()) * scale + 0.5f);
  const xColor color = m_pHost->preLineColor();
  const int y = rect.bottom - 1;
  // Both must be at least 1 for the loop to advance by visible steps; otherwise, or when the
  // rectangle is narrower than one dash, a solid line is drawn.
  if (dash >= 1 && gap >= 1 && rect.width() >= dash) {
    int dashes = 0;
    for (int x = rect.left; x < rect.right; x += dash + gap) {
      if (++dashes > kDashGuard) {
        xLog(xLogError, "Dead loop break at %s %d", "xwindow/imeedit/src/xtextdocument", 412);
        break;
      }
      // The last dash is cut at the right edge: from 0 to 20 with dash 6 and gap 3 the dashes
      // start at 0, 9 and 18, the last one 2 long.
      painter.drawLine({x, y}, {std::min(x + dash, rect.right), y}, color);
    }
  } else {
    painter.drawLine({rect.left, y}, {rect.right, y}, color);
  }
  // The painter is shared with what is drawn next, so its line width and state are put back.
  painter.setLineWidth(savedWidth);
  painter.setAuxState(savedAux);
}

void CTextDocument::paintLine(xPainter& painter, int index, int rangeStart, int rangeEnd, bool preInput) {
  const xLineRecord& record = line(index);
  const xRect content = m_pHost->getLocalContentRect();
  const xRect viewport = m_pHost->getViewport();
  const xFont& font = m_pHost->getFont();
  const int height = m_pHost->lineHeight();
  int x = getLineOffset(content.width(), record.width, false) + m_pHost->leftPaddingPixels() - viewport.left;
  xRect band;
  band.setXYWH(x, lineTop(index) + content.top - viewport.top, record.width, height);
  band = placeSingleLine(band);
  std::u16string units = getDisplayText().substr(static_cast<std::size_t>(record.start), static_cast<std::size_t>(record.length));
  if (!units.empty() && units.back() == u'\n') units.pop_back();
  const int lineEnd = record.start + static_cast<int>(units.size());
  // Splits the line into the runs before, inside and after the range. For a line of 10 to 20 and a
  // range of 14 to 25 the cuts are 10, 14, 20, 20, so the last run is empty. Without a range (-1,
  // -1) they are 10, 10, 10, 20 and the whole line is painted as the last run.
  const int cuts[4] = {record.start, std::clamp(rangeStart, record.start, lineEnd), std::clamp(rangeEnd, record.start, lineEnd),
                       lineEnd};
  for (int run = 0; run < 3; ++run) {
    const int from = run == 0 ? cuts[0] : cuts[run];
    const int to = cuts[run + 1];
    if (to <= from) continue;
    const std::u16string piece = units.substr(static_cast<std::size_t>(from - record.start), static_cast<std::size_t>(to - from));
    xRect rect = band;
    rect.left = x;
    rect.right = x + widthOf(piece, font);
    const bool inside = run == 1 && rangeEnd > rangeStart;
    // A selection gets its own background and text colour; a composition keeps the normal colours
    // and is underlined.
    if (inside && !preInput) {
      painter.fillRectCopy(rect, m_pHost->selectBgColor());
      painter.drawText(rect, wideToUtf8(piece), m_pHost->getAlign(), font, m_pHost->selectTextColor());
    } else {
      painter.drawText(rect, wideToUtf8(piece), m_pHost->getAlign(), font, m_pHost->getTextColor());
      if (inside) drawPreInputLine(painter, rect);
    }
    x = rect.right;
  }
}

void CTextDocument::paint(xPainter& painter) {
  if (!m_bLinesValid) {
    layoutLines();
    // Forced, because the position is unchanged while the line it falls on may be another one.
    UpdateCursorData(cursorPosition(), true);
  }
  int rangeStart = -1;
  int rangeEnd = -1;
  bool preInput = false;
  // The composition's range takes precedence; a selection is highlighted only when no such range
  // is shown.
  if (m_pHost->preInputRangeShown() && getPreInputRange(rangeStart, rangeEnd)) {
    preInput = true;
  } else if (m_cursor.selectionStart >= 0 && m_cursor.selectionEnd > m_cursor.selectionStart) {
    rangeStart = m_cursor.selectionStart;
    rangeEnd = m_cursor.selectionEnd;
  }
  const xRect viewport = m_pHost->getViewport();
  const xRect content = m_pHost->getLocalContentRect();
  const int height = std::max(m_pHost->lineHeight(), 1);
  for (int index = viewport.top / height; index < lineCount(); ++index) {
    if (lineTop(index) - viewport.top >= content.height()) break;
    paintLine(painter, index, rangeStart, rangeEnd, preInput);
  }
  // A disabled view still shows its text and highlight, but neither the underline of the composed
  // character nor the caret.
  if (!m_pHost->isEnabled()) return;
  // The rectangles' y already contains the content's top, but their x does not contain its left,
  // so only x gets it added.
  const xPoint shift{content.left - viewport.left, -viewport.top};
  if (m_pHost->preInputCharShown()) {
    xRect rect = GetImeCharRect();
    rect.offsetByPoint(shift);
    drawPreInputLine(painter, rect);
  }
  if (m_pHost->isCaretVisible()) {
    xRect caret = getCaretRect();
    caret.offsetByPoint(shift);
    painter.drawLine({caret.left, caret.top}, {caret.left, caret.bottom}, m_pHost->getTextColor());
  }
}
