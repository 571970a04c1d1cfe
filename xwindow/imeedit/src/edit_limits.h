// An edit view's limits: a length in UTF-16 units and a size in UTF-8 bytes, where every unit
// counts on its own (1 to 3 bytes; a surrogate pair 6), as the per-unit coder writes it.
#pragma once

#include <string>

// -1 means no limit.
struct xEditLimits {
  int maxLength = -1;
  int maxByte = -1;
};

int utf8UnitBytes(char16_t unit);
int utf8UnitBytes(const std::u16string& text);

bool withinLimits(const std::u16string& text, const xEditLimits& limits);

// The longest start of `text` that `base` can take within `limits`; never the first unit of a
// surrogate pair without the second.
std::u16string limitInsertion(const std::u16string& text, const std::u16string& base, const xEditLimits& limits);
