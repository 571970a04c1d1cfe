// A text renderer for widget tests whose sizes follow from the text alone: every UTF-16 unit is
// 10 px wide unless a test sets that character's width (for example '.' at 4 px, so "..." is
// 12 px), every line is as high as the font size, and lines break only at line feeds. It records
// each draw and paints nothing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "xwindow/kernel/text_renderer.h"

namespace testing_support {

struct RecordedText {
  xRect rect;
  std::string text;
  int flags = 0;
  xFont font;
  xColor colour;
};

// Installed as the toolkit's renderer for its lifetime; the destructor puts Pango back. One at a
// time.
class FixedWidthTextRenderer final : public xTextRenderer {
 public:
  static constexpr int kUnitWidth = 10;

  FixedWidthTextRenderer();
  ~FixedWidthTextRenderer() override;
  FixedWidthTextRenderer(const FixedWidthTextRenderer&) = delete;
  FixedWidthTextRenderer& operator=(const FixedWidthTextRenderer&) = delete;

  // The width of every occurrence of `unit`, in pixels.
  void setCharacterWidth(char16_t unit, int pixels);

  // Width: the widest line's sum of unit widths; height: lines x font size, where a text has one
  // line more than it has line feeds. Empty text or a size of 0 or less -> (0, 0).
  xPoint measure(const std::string& utf8, const xFont& font) override;
  // Records the call; `cr` is not touched.
  void draw(cairo_t* cr, const xRect& rect, const std::string& utf8, int flags, const xFont& font,
            xColor colour) override;

  const std::vector<RecordedText>& draws() const { return draws_; }
  void clearDraws() { draws_.clear(); }

 private:
  std::map<char16_t, int> widths_;
  std::vector<RecordedText> draws_;
};

}  // namespace testing_support
