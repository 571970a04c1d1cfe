// Text: the font value, the one renderer that draws and measures plain UTF-8 text for the whole
// toolkit (Pango on Cairo unless a test swaps in another), and shortening a text to a width.
// Text is never markup. UI thread only.
#pragma once

#include <cairo.h>

#include <string>

#include "xwindow/kernel/xgeometry.h"

// The family that new fonts get (UTF-8), set once by the application at start-up; empty until
// then, which leaves the choice to the system's default sans-serif font. Fonts made earlier keep
// their family.
void setDefaultFontFamily(const std::string& utf8);
std::string defaultFontFamily();

struct xFont {
  int size = 20;  // em size in pixels; 0 or less measures (0, 0) and draws nothing
  bool bold = false;
  // A family name, or several separated by commas, tried in order. "微软雅黑" stands for
  // "Noto Sans CJK SC, WenQuanYi Micro Hei, DejaVu Sans".
  std::string family = defaultFontFamily();

  // The size `utf8` takes in this font: textRenderer().measure.
  xPoint measureText(const std::string& utf8) const;
};

// Alignment flags of xTextRenderer::draw; centre wins over right. Lines are always top aligned.
enum xTextAlign : int {
  xTextAlignCentre = 2,
  xTextAlignRight = 4,
};

class xTextRenderer {
 public:
  virtual ~xTextRenderer();

  // The size of the text's logical box, unbounded (lines break only at line feeds), in whole
  // pixels, both rounded up. Trailing blanks count; a tab advances to the next multiple of 80 px.
  // Empty text -> (0, 0).
  virtual xPoint measure(const std::string& utf8, const xFont& font) = 0;

  // Draws on `cr` in its user space (the caller has set the clip; nothing is clipped to `rect`)
  // inside `rect`: lines wrap at the rect's width (between words, inside a word that does not fit
  // alone), tab stops every 80 px, flags & 2 centre, else & 4 right, else left; the first line at
  // the top; only the lines that fit whole within the rect's height are drawn. A width or height
  // of 0 or less sets no bound in that direction. `colour` is not premultiplied. Leaves `cr`'s
  // state as it was, with no current path.
  virtual void draw(cairo_t* cr, const xRect& rect, const std::string& utf8, int flags, const xFont& font,
                    xColor colour) = 0;
};

// The renderer in use: the one installed with setTextRenderer, else the Pango renderer (made on
// first use, after which the fonts the process sees are fixed).
xTextRenderer& textRenderer();
// Installs `renderer` (not owned: it must outlive its installation); nullptr restores Pango.
void setTextRenderer(xTextRenderer* renderer);

// `utf8` when it is empty or fits in `maxWidth` pixels; else its longest prefix of whole
// characters that fits together with "..." followed by "...", or "..." alone when no character
// fits or "..." itself does not leave room. In a shortened text, bytes that are not UTF-8 have
// become U+FFFD.
std::string elideText(const std::string& utf8, const xFont& font, int maxWidth);
