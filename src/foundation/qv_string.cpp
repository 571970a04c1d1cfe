/*
 * Text helpers for the 8-bit and 16-bit strings of namespace qv: whole-file reading and writing,
 * formatting, comparison, replacement, number parsing, case change, trimming and conversion
 * between UTF-8 and UTF-16. The public comparisons are thin overloads over a few templates, which
 * all end in compareUnits, so both widths follow the same ordering rules. Edits such as replacing,
 * trimming and case change work on the caller's string in place; conversions and readers return a
 * new one.
 */
#include "foundation/qv_string.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <memory>

#include "foundation/files.h"
#include "foundation/strings.h"

namespace qv {
namespace {

template <class T>
int foldCase(T unit) {
  if constexpr (sizeof(T) == 1) {
    // The cast is required: tolower is undefined for negative values other than EOF, and a plain
    // char above 0x7F may be negative.
    return std::tolower(static_cast<unsigned char>(unit));
  } else {
    return static_cast<int>(std::towlower(static_cast<wint_t>(unit)));
  }
}

// Units are ordered as unsigned values; with a signed char, the bytes of non-ASCII text would sort
// before the letters.
template <class T>
using Unsigned = std::conditional_t<sizeof(T) == 1, unsigned char, char16_t>;

// Compares [a, a+na) with [b, b+nb) up to `limit` units.
template <class T>
int compareUnits(const T* a, std::size_t na, const T* b, std::size_t nb, bool caseSensitive) {
  const std::size_t n = na < nb ? na : nb;
  for (std::size_t i = 0; i < n; ++i) {
    if (caseSensitive) {
      const auto x = static_cast<Unsigned<T>>(a[i]);
      const auto y = static_cast<Unsigned<T>>(b[i]);
      if (x != y) return x < y ? -1 : 1;
    } else {
      const int x = foldCase(a[i]);
      const int y = foldCase(b[i]);
      // Ignoring case, the result is the difference of the folded units, not just -1 or 1: "abc"
      // against "ABE" gives 'c' - 'e', which is -2. Callers should rely on the sign only.
      if (x != y) return x - y;
    }
  }
  if (na == nb) return 0;
  if (caseSensitive) return na < nb ? -1 : 1;
  // The shorter text ends with its terminator, which folds to 0.
  return na < nb ? -foldCase(b[n]) : foldCase(a[n]);
}

// The limit is tested before the unit is read, so a buffer without a terminator is fine as long as
// it holds `limit` units.
template <class T>
std::size_t unitCount(const T* text, std::size_t limit = SIZE_MAX) {
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

template <class S, class T>
int compareWithPointer(const S& a, const T* b, bool caseSensitive) {
  // A null pointer compares like an empty text: equal to an empty string and less than a longer
  // one.
  if (b == nullptr) return static_cast<int>(a.size());
  return compareUnits(a.data(), a.size(), b, unitCount(b), caseSensitive);
}

template <class T>
int comparePointers(const T* a, const T* b, std::size_t limit, bool caseSensitive) {
  if (a == nullptr || b == nullptr) {
    if (a == b) return 0;
    // With one null side, the size of the result is the other text's length, counted up to
    // `limit`; an empty text therefore equals null.
    return a == nullptr ? -static_cast<int>(unitCount(b, limit)) : static_cast<int>(unitCount(a, limit));
  }
  return compareUnits(a, unitCount(a, limit), b, unitCount(b, limit), caseSensitive);
}

template <class S>
void trimLeftOf(S& text, const S& characters) {
  // When the text holds nothing but `characters`, the search gives npos and erase removes
  // everything.
  text.erase(0, text.find_first_not_of(characters));
}

template <class S>
void trimRightOf(S& text, const S& characters) {
  const auto last = text.find_last_not_of(characters);
  text.erase(last == S::npos ? 0 : last + 1);
}

}  // namespace

string dump_file(const string& path) {
  // The exact reader already refuses folders and fails on short reads.
  return string(readString(path));
}

wstring dump_utf16_file(const string& path) {
  const string bytes = dump_file(path);
  // Two bytes are at most a byte order mark with no text after it.
  if (bytes.size() <= 2) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  bool bigEndian;
  if (p[0] == 0xFF && p[1] == 0xFE) {
    bigEndian = false;
  } else if (p[0] == 0xFE && p[1] == 0xFF) {
    bigEndian = true;
  } else {
    return {};
  }
  // The mark takes one unit away, and an odd last byte is ignored: 7 bytes give 3 - 1 = 2 units.
  const std::size_t units = bytes.size() / 2 - 1;
  wstring out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned char first = p[2 + 2 * i];
    const unsigned char second = p[3 + 2 * i];
    // With the mark FF FE, the bytes 41 00 give (0x00 << 8) | 0x41, the letter A.
    out.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  return out;
}

bool write_file(const string& path, const string& content) {
  // writeFile is given its length as an int, so larger content is refused before the cast could
  // change its size.
  if (content.size() > INT_MAX) return false;
  return writeFile(path, content.data(), static_cast<int>(content.size()));
}

string format_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  string out(formatToStringV(format, args));
  va_end(args);
  return out;
}

wstring format_wstring(const char16_t* format, ...) {
  if (format == nullptr) return {};
  // Formatting happens in UTF-8: the format is narrowed, filled in by the same formatter as
  // format_string, and the result widened again.
  const std::string narrowFormat = wideToUtf8(std::u16string(format));
  va_list args;
  va_start(args, format);
  const std::string narrow = formatToStringV(narrowFormat.c_str(), args);
  va_end(args);
  return wstring(utf8ToWide(narrow));
}

int string_compare(const string& a, const string& b, bool caseSensitive) {
  return compareUnits(a.data(), a.size(), b.data(), b.size(), caseSensitive);
}
int string_compare(const string& a, const char* b, bool caseSensitive) {
  return compareWithPointer(a, b, caseSensitive);
}
int string_compare(const char* a, const string& b, bool caseSensitive) {
  // The arguments are swapped to reach the shared helper, so the sign is turned back.
  return -compareWithPointer(b, a, caseSensitive);
}
int wstring_compare(const wstring& a, const wstring& b, bool caseSensitive) {
  return compareUnits(a.data(), a.size(), b.data(), b.size(), caseSensitive);
}
int wstring_compare(const wstring& a, const char16_t* b, bool caseSensitive) {
  return compareWithPointer(a, b, caseSensitive);
}
int wstring_compare(const char16_t* a, const wstring& b, bool caseSensitive) {
  return -compareWithPointer(b, a, caseSensitive);
}
int qv_strcmp(const char* a, const char* b, bool caseSensitive) {
  return comparePointers(a, b, SIZE_MAX, caseSensitive);
}
int qv_wcscmp(const char16_t* a, const char16_t* b, bool caseSensitive) {
  return comparePointers(a, b, SIZE_MAX, caseSensitive);
}
int qv_strncmp(const char* a, const char* b, int count, bool caseSensitive) {
  // A negative count would become a huge size_t in the cast; zero units compare as equal.
  if (count <= 0) return 0;
  return comparePointers(a, b, static_cast<std::size_t>(count), caseSensitive);
}
int qv_wsncmp(const char16_t* a, const char16_t* b, int count, bool caseSensitive) {
  if (count <= 0) return 0;
  return comparePointers(a, b, static_cast<std::size_t>(count), caseSensitive);
}

void string_replace(string& text, const string& from, const string& to) {
  if (from.empty()) return;
  // The search goes on behind the inserted text, so a `to` that contains `from` cannot loop
  // forever: replacing "a" with "aa" in "aba" gives "aabaa". An empty `from` would match at every
  // position, hence the return above.
  for (std::size_t pos = text.find(from); pos != string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

long string_to_long(const string& text) {
  // Only a prefix at the very start selects base 16: "0x1F" gives 31, while "-0x10" is read as
  // decimal and stops at the x, giving 0. A leading zero does not mean octal, so "010" is 10.
  const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  return std::strtol(text.c_str(), nullptr, hex ? 16 : 10);
}

int string_to_int(const string& text) {
  const long value = string_to_long(text);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double string_to_double(const string& text) { return std::strtod(text.c_str(), nullptr); }

void to_lower(string& text) {
  for (char& c : text) {
    // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void to_upper(string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

wstring to_utf16(const string& text) {
  wstring out;
  // Every step below consumes at least one byte and adds one unit, so the byte count is enough
  // room.
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Missing bytes of a sequence cut off by the end of the text count as 0.
  auto at = [&](std::size_t i) -> unsigned { return i < n ? p[i] : 0u; };
  for (std::size_t i = 0; i < n;) {
    const unsigned first = p[i];
    if (first < 0x80) {
      out.push_back(static_cast<char16_t>(first));
      i += 1;
    } else if ((first & 0xE0) == 0xC0) {
      // The mask drops the marker bits of the lead byte: C3 A9 gives 0xC0 | 0x29 = 0xE9.
      out.push_back(static_cast<char16_t>(((first << 6) & 0x7FF) | (at(i + 1) & 0x3F)));
      i += 2;
    } else if ((first & 0xF0) == 0xE0) {
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC once the final mask has removed the lead
      // byte's marker bits.
      out.push_back(static_cast<char16_t>(((first << 12) | ((at(i + 1) << 6) & 0xFFF) | (at(i + 2) & 0x3F)) & 0xFFFF));
      i += 3;
    } else {
      // Any other byte, such as a continuation byte without its lead, becomes one question mark,
      // and reading resumes at the next byte.
      out.push_back(u'?');
      i += 1;
    }
  }
  return out;
}

string to_utf8(const wstring& text) {
  string out;
  // A unit takes at most three bytes.
  out.reserve(text.size() * 3);
  for (const char16_t unit : text) {
    if (unit <= 0x7F) {
      out.push_back(static_cast<char>(unit));
    } else if (unit <= 0x7FF) {
      out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      // The reverse of the three-byte case in to_utf16: 0x20AC is split into 2, 0x02 and 0x2C and
      // becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 + (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return out;
}

void trim_left(string& text, const string& characters) { trimLeftOf(text, characters); }
void trim_right(string& text, const string& characters) { trimRightOf(text, characters); }
void trim_both(string& text, const string& characters) {
  // The order does not affect the result; cutting the end first leaves fewer characters to move
  // when the front is erased.
  trimRightOf(text, characters);
  trimLeftOf(text, characters);
}

}  // namespace qv
