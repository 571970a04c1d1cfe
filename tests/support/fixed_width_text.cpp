/*
 * Replaces the toolkit's text renderer with one that computes sizes by plain arithmetic and stores
 * draw calls for tests to inspect. The constructor installs the object and the destructor
 * uninstalls it.
 */
#include "support/fixed_width_text.h"

#include <algorithm>

#include "foundation/strings.h"

namespace testing_support {

FixedWidthTextRenderer::FixedWidthTextRenderer() { setTextRenderer(this); }

FixedWidthTextRenderer::~FixedWidthTextRenderer() { setTextRenderer(nullptr); }

void FixedWidthTextRenderer::setCharacterWidth(char16_t unit, int pixels) { widths_[unit] = pixels; }

xPoint FixedWidthTextRenderer::measure(const std::string& utf8, const xFont& font) {
  if (utf8.empty() || font.size <= 0) return {};
  int widest = 0;
  int lineWidth = 0;
  int lines = 1;
  // With default widths, "ab\nc" at size 12 has lines of 20 and 10 px, so the result is (20, 24).
  // A trailing line feed still adds a line.
  for (const char16_t unit : utf8ToWide(utf8)) {
    if (unit == u'\n') {
      ++lines;
      lineWidth = 0;
      continue;
    }
    const auto found = widths_.find(unit);
    lineWidth += found != widths_.end() ? found->second : kUnitWidth;
    widest = std::max(widest, lineWidth);
  }
  return {widest, lines * font.size};
}

void FixedWidthTextRenderer::draw(cairo_t*, const xRect& rect, const std::string& utf8, int flags, const xFont& font,
                                  xColor colour) {
  draws_.push_back({rect, utf8, flags, font, colour});
}

}  // namespace testing_support
