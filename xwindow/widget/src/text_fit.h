// Fitting text to a width: how many UTF-16 units of a line fit, and a text wrapped into display
// lines. Lengths count UTF-16 units; a cut never falls between the two units of a surrogate pair.
// Used by the text view and the edit view's document. UI thread only.
#pragma once

#include <string>

#include "xwindow/kernel/text_renderer.h"

// The width of `text` in `font`, measured on its UTF-8 form.
xPoint measureWide(const std::u16string& text, const xFont& font);

// The number of units of `text` (at most `maxLength`) whose width fits `maxWidth` with `reserve`
// pixels to spare. With `wordWrap`, a fitted prefix that does not end on a break character
// (" \t-,.;)}]!?>") moves back to just after the last one it holds, when it holds one.
int fitTextLength(const std::u16string& text, const xFont& font, int maxWidth, int maxLength, bool wordWrap,
                  int reserve);

// `text` cut into display lines of at most `maxWidth` pixels joined by line feeds. With
// `maxHeight` >= 1, once the result is taller only the first display line of each later source
// line is kept. Empty source lines are dropped with `skipEmpty`. A width below 1 returns the text.
std::u16string wrapTextLines(const std::u16string& text, const xFont& font, int maxWidth, bool wordWrap,
                             int maxHeight, bool skipEmpty);

// Moves a cut at `length` back one unit when it would split a surrogate pair.
int keepSurrogatePair(const std::u16string& text, int length);
