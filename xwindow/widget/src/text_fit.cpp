/*
 * Turns text into display lines by measuring prefixes in a font. wrapTextLines walks the source
 * lines and asks fitTextLength, again and again, how much of the remaining line fits; that
 * function searches by halving, then corrects the cut for surrogate pairs and word ends. No state
 * is kept between calls, and widths come from the font on the UTF-8 form of the text.
 */
#include "xwindow/widget/src/text_fit.h"

#include <algorithm>

#include "foundation/strings.h"
#include "xwindow/kernel/xlog.h"

namespace {

constexpr int kLoopGuard = 1000000;
constexpr std::u16string_view kBreakCharacters = u" \t-,.;)}]!?>";

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A negative length cast to size_t would become huge and select the whole text, hence the clamp to
// 0.
int prefixWidth(const std::u16string& text, int length, const xFont& font) {
  return measureWide(text.substr(0, static_cast<std::size_t>(std::max(length, 0))), font).x;
}

}  // namespace

xPoint measureWide(const std::u16string& text, const xFont& font) {
  if (text.empty()) return {};
  return font.measureText(wideToUtf8(text));
}

int keepSurrogatePair(const std::u16string& text, int length) {
  const auto at = static_cast<std::size_t>(length);
  if (length > 0 && at < text.size() && isHighSurrogate(text[at - 1]) && isLowSurrogate(text[at])) {
    return length - 1;
  }
  return length;
}

int fitTextLength(const std::u16string& text, const xFont& font, int maxWidth, int maxLength, bool wordWrap,
                  int reserve) {
  const int length = static_cast<int>(text.size());
  if (measureWide(text, font).x <= maxWidth && length <= maxLength) return length;

  int lo = 0;
  int hi = maxLength;
  int mid = maxLength / 2;
  int steps = 0;
  while (mid != lo) {
    if (++steps > kLoopGuard) {
      xLog(xLogError, "Dead loop break at %s %d", "xwindow/widget/src/xWindow", 1699);
      break;
    }
    if (prefixWidth(text, mid, font) + reserve > maxWidth) {
      hi = mid;
      mid = (lo + hi) / 2;
    } else {
      lo = mid;
      mid = (mid + hi) / 2;
    }
  }
  int fitted = lo;
  // The halving stops with hi just above lo, and a hi still at maxLength has not been measured
  // yet. With maxLength 4 and units that fit, mid goes 2, 3 and stops at lo = 3, so the fourth
  // unit is tried here.
  if (hi > lo && prefixWidth(text, hi, font) <= maxWidth) fitted = hi;
  fitted = keepSurrogatePair(text, std::min(fitted, length));

  // For "hello world" with 8 units fitting, the prefix "hello wo" goes back to 6 units, and the
  // space stays on the upper line. A prefix without a break character is cut inside the word.
  if (wordWrap && fitted != 0 && kBreakCharacters.find(text[static_cast<std::size_t>(fitted) - 1]) == std::u16string_view::npos) {
    const std::u16string_view prefix(text.data(), static_cast<std::size_t>(fitted));
    const std::size_t lastBreak = prefix.find_last_of(kBreakCharacters);
    if (lastBreak != std::u16string_view::npos) fitted = static_cast<int>(lastBreak) + 1;
  }
  return fitted;
}

std::u16string wrapTextLines(const std::u16string& text, const xFont& font, int maxWidth, bool wordWrap,
                             int maxHeight, bool skipEmpty) {
  if (maxWidth < 1) return text;
  std::u16string result;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(u'\n', start), text.size());
    std::u16string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) {
      if (!skipEmpty) result += u'\n';
      continue;
    }
    while (!line.empty()) {
      const int fitted = fitTextLength(line, font, maxWidth, static_cast<int>(line.size()), wordWrap, 0);
      // Not even one unit fits, or the cut moved back to 0 before a pair. The line would never get
      // shorter, so its rest is dropped and the next source line follows.
      if (fitted == 0) break;
      // Appended before the height test, so the line that crosses the height is kept.
      result.append(line, 0, static_cast<std::size_t>(fitted));
      result += u'\n';
      // Past the height only the first display line of each source line is kept.
      if (maxHeight >= 1 && measureWide(result.substr(0, result.size() - 1), font).y > maxHeight) break;
      line.erase(0, static_cast<std::size_t>(fitted));
    }
  }
  if (!result.empty() && result.back() == u'\n') result.pop_back();
  return result;
}
