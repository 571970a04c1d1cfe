// The program's own string helpers: exact UTF-8 <-> UTF-16 conversion, printf-style formatting,
// trimming, splitting, and the version text of an executable. Narrow text is UTF-8; wide text is
// UTF-16 (std::u16string).
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// The white space that trimLeft/trimRight/trimString remove: blank, line feed, carriage return, tab.
inline constexpr const char* kTrimCharacters = " \n\r\t";

// UTF-8 to UTF-16. A leading byte-order mark (EF BB BF) is skipped; a byte that does not start or
// continue a valid sequence becomes U+FFFD. Empty input gives an empty result.
std::u16string utf8ToWide(const std::string& text);

// UTF-16 to UTF-8. A surrogate pair becomes one four-byte sequence; a lone surrogate becomes
// U+FFFD.
std::string wideToUtf8(const std::u16string& text);

// As utf8ToWide into `out` (room for `outUnits` units). `bytes` 0 means up to the terminator.
// Returns the units written (no terminator is added); 0 on failure, also when `out` is too small.
int utf8ToWideBuffer(const char* text, int bytes, char16_t* out, int outUnits);

// As wideToUtf8 into `out` (room for `outBytes` bytes). `units` 0 means up to the terminator.
// Returns the bytes written (no terminator is added); 0 on failure, also when `out` is too small.
int wideToUtf8Buffer(const char16_t* text, int units, char* out, int outBytes);

// printf-style formatting; empty when the result would be empty or formatting fails.
std::string formatToString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatToStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The text without leading / trailing / both kinds of white space (kTrimCharacters).
std::string trimLeft(const std::string& text);
std::string trimRight(const std::string& text);
std::string trimString(const std::string& text);
// `text` with every control character (below 0x20, and 0x7F) replaced by '?': text from a device
// or a file goes into a log line without breaking or forging lines.
std::string printableText(const std::string& text);

// Replaces `out` with the pieces of `text` between delimiters: any character of `delimiters` ends a
// piece, so k delimiters always give k + 1 pieces (adjacent delimiters give empty pieces, an empty
// text gives one empty piece).
void splitString(std::vector<std::string>& out, const std::string& text, const std::string& delimiters);

// The version of the executable at `path` as "major.minor.build.revision"; empty when the file
// has none. The file is parsed, never run.
std::string getFileVersion(std::string path);
