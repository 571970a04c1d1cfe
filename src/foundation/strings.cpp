/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, and formats, trims, splits and
 * cleans narrow text. Each direction of the conversion has a single loop, decodeAll or encodeAll,
 * which the string form and the buffer form share, so their results agree. Bad input does not stop
 * a conversion: it turns into U+FFFD and the loop goes on. Nothing is kept between calls.
 */
#include "foundation/strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "platform/version.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from [p, end); advances p past the bytes used. An invalid or cut-off
// sequence consumes its lead byte only (the next byte is decoded on its own) and gives U+FFFD.
char32_t decodeUtf8(const unsigned char*& p, const unsigned char* end) {
  // Needs p < end. The lead byte is consumed before any check, so each call moves forward and the
  // loop in decodeAll must end.
  const unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  int extra;
  char32_t value;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  if (end - p < extra) return kReplacement;
  // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
  for (int i = 0; i < extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return kReplacement;
    value = (value << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong forms, values past the end of Unicode, and surrogates. C0 80 yields 0, below
  // its minimum of 0x80, so it becomes U+FFFD, and the 80, decoded on its own, becomes a second
  // one.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  p += extra;
  return value;
}

// From 0x10000 up, the offset is split into two ten-bit halves: 0x1F600 leaves 0xF600, giving D83D
// and DE00.
void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string decodeAll(const char* text, std::size_t bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + bytes;
  if (bytes > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  std::u16string out;
  out.reserve(end - p);
  while (p < end) appendUtf16(out, decodeUtf8(p, end));
  return out;
}

std::string encodeAll(const char16_t* text, std::size_t units) {
  std::string out;
  out.reserve(units * 3);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips the low half
      // already used.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::size_t lengthOf(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

std::u16string utf8ToWide(const std::string& text) { return decodeAll(text.data(), text.size()); }

std::string wideToUtf8(const std::u16string& text) { return encodeAll(text.data(), text.size()); }

// Converts into a temporary string first, so `out` stays untouched when the result does not fit. A
// 0 also stands for an empty result, such as that of a lone byte-order mark.
int utf8ToWideBuffer(const char* text, int bytes, char16_t* out, int outUnits) {
  if (text == nullptr || out == nullptr || bytes < 0 || outUnits <= 0) return 0;
  const std::size_t length = bytes == 0 ? std::strlen(text) : static_cast<std::size_t>(bytes);
  const std::u16string wide = decodeAll(text, length);
  if (wide.empty() || wide.size() > static_cast<std::size_t>(outUnits)) return 0;
  std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
  return static_cast<int>(wide.size());
}

int wideToUtf8Buffer(const char16_t* text, int units, char* out, int outBytes) {
  if (text == nullptr || out == nullptr || units < 0 || outBytes <= 0) return 0;
  const std::size_t length = units == 0 ? lengthOf(text) : static_cast<std::size_t>(units);
  const std::string narrow = encodeAll(text, length);
  if (narrow.empty() || narrow.size() > static_cast<std::size_t>(outBytes)) return 0;
  std::memcpy(out, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}

std::string formatToStringV(const char* format, va_list args) {
  std::string out;
  if (format == nullptr) return out;
  va_list measure;
  // The first vsnprintf uses up its argument list, so measuring works on a copy and `args` is left
  // for the real pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    out.resize(static_cast<std::size_t>(length));
    // vsnprintf writes the terminator into the string's own terminator slot.
    if (std::vsnprintf(out.data(), out.size() + 1, format, args) != length) out.clear();
  }
  return out;
}

std::string formatToString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = formatToStringV(format, args);
  va_end(args);
  return out;
}

std::string trimLeft(const std::string& text) {
  const std::size_t first = text.find_first_not_of(kTrimCharacters);
  // Text of nothing but white space has no first character to keep, and substr(npos) would throw.
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string trimRight(const std::string& text) {
  const std::size_t last = text.find_last_not_of(kTrimCharacters);
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string trimString(const std::string& text) { return trimRight(trimLeft(text)); }

// `text` must not be an element of `out`, which is cleared before `text` is read. With the
// delimiters ",;" the text "a,;b" gives "a", "" and "b".
void splitString(std::vector<std::string>& out, const std::string& text, const std::string& delimiters) {
  out.clear();
  boost::algorithm::split(out, text, boost::algorithm::is_any_of(delimiters),
                          boost::algorithm::token_compress_off);
}

std::string getFileVersion(std::string path) {
  const auto version = platform::version::readFileVersion(path);
  if (!version) return {};
  return formatToString("%u.%u.%u.%u", (*version)[0], (*version)[1], (*version)[2], (*version)[3]);
}

std::string printableText(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Without the cast, a signed char would make bytes from 0x80 up negative, and UTF-8 letters
    // would be replaced as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}
