/*
 * Counts text in UTF-16 units and in bytes per unit, and cuts an insertion down to what still
 * fits; a negative limit switches its check off.
 */
#include "xwindow/imeedit/src/edit_limits.h"

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

int utf8UnitBytes(char16_t unit) {
  if (unit < 0x80) return 1;
  if (unit < 0x800) return 2;
  return 3;
}

int utf8UnitBytes(const std::u16string& text) {
  int bytes = 0;
  for (const char16_t unit : text) bytes += utf8UnitBytes(unit);
  return bytes;
}

bool withinLimits(const std::u16string& text, const xEditLimits& limits) {
  if (limits.maxLength >= 0 && static_cast<int>(text.size()) > limits.maxLength) return false;
  return limits.maxByte < 0 || utf8UnitBytes(text) <= limits.maxByte;
}

std::u16string limitInsertion(const std::u16string& text, const std::u16string& base, const xEditLimits& limits) {
  long long length = static_cast<long long>(base.size());
  long long bytes = limits.maxByte >= 0 ? utf8UnitBytes(base) : 0;
  std::size_t taken = 0;
  // With maxByte 5 and a base of "ab" (2 bytes), inserting "é€" takes é (4 bytes) and stops at €
  // (7), so "é" is returned.
  for (; taken < text.size(); ++taken) {
    const char16_t unit = text[taken];
    if (limits.maxLength >= 0 && length + 1 > limits.maxLength) break;
    if (limits.maxByte >= 0 && bytes + utf8UnitBytes(unit) > limits.maxByte) break;
    ++length;
    bytes += utf8UnitBytes(unit);
  }
  // With room for one unit, a single surrogate pair ends up as an empty string.
  if (taken > 0 && taken < text.size() && isHighSurrogate(text[taken - 1]) && isLowSurrogate(text[taken])) --taken;
  return text.substr(0, taken);
}
