// The string library of the qv:: namespace, used by the user interface. Narrow strings are
// qv::string (bytes, usually UTF-8), wide strings qv::wstring (UTF-16 units). Its UTF-8/UTF-16
// coder is a plain per-unit coder that other components depend on byte for byte (see to_utf16 and
// to_utf8); the exact conversion is utf8ToWide/wideToUtf8 in strings.h.
#pragma once

#include <string>

namespace qv {

// A standard string with the library's own name; converts to and from the standard string of
// the same character type without loss.
template <class T>
class basic_string : public std::basic_string<T> {
 public:
  using std::basic_string<T>::basic_string;
  basic_string() = default;
  basic_string(const std::basic_string<T>& other) : std::basic_string<T>(other) {}
  basic_string(std::basic_string<T>&& other) : std::basic_string<T>(std::move(other)) {}
};

using string = basic_string<char>;
using wstring = basic_string<char16_t>;

// The whole file's bytes exactly as stored; empty when the file cannot be opened, is a folder, or
// is empty.
string dump_file(const string& path);

// The file read as UTF-16 after its byte-order mark: FF FE little-endian, FE FF big-endian; a
// trailing odd byte is ignored. Empty without one of the two marks or with 2 bytes or fewer.
wstring dump_utf16_file(const string& path);

// Creates or truncates the file and writes `content`. False when the file cannot be opened, a
// write falls short, or closing fails.
bool write_file(const string& path, const string& content);

// printf-style formatting; empty when the result would be empty or formatting fails.
string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for a wide format: the format is converted to UTF-8, formatted with the narrow printf
// rules (so "%s" takes a narrow UTF-8 string), and the result converted back to UTF-16.
wstring format_wstring(const char16_t* format, ...);

// Comparisons: caseSensitive true compares unit by unit as unsigned values and gives -1, 0 or 1;
// false ignores ASCII letter case and only the sign of the result is meaningful. In the forms with
// a pointer, a null pointer compares as the other string's length: positive when the pointer is
// the second argument, negated when it is the first.
int string_compare(const string& a, const string& b, bool caseSensitive);
int string_compare(const string& a, const char* b, bool caseSensitive);
int string_compare(const char* a, const string& b, bool caseSensitive);
int wstring_compare(const wstring& a, const wstring& b, bool caseSensitive);
int wstring_compare(const wstring& a, const char16_t* b, bool caseSensitive);
int wstring_compare(const char16_t* a, const wstring& b, bool caseSensitive);
int qv_strcmp(const char* a, const char* b, bool caseSensitive);
int qv_wcscmp(const char16_t* a, const char16_t* b, bool caseSensitive);
// At most `count` units; the plain strncmp, or its case-folding counterpart.
int qv_strncmp(const char* a, const char* b, int count, bool caseSensitive);
int qv_wsncmp(const char16_t* a, const char16_t* b, int count, bool caseSensitive);

// Replaces every occurrence of `from` by `to`, left to right; the inserted text is never searched
// again (a -> aa in aaa gives aaaaaa). Nothing happens when `from` is empty.
void string_replace(string& text, const string& from, const string& to);

// Leading white space and a sign are accepted; base 16 when the text starts with "0x" or "0X",
// else base 10 (never octal); parsing stops at the first unusable character; 0 when nothing is
// parsed. string_to_int clamps to the int range.
int string_to_int(const string& text);
long string_to_long(const string& text);
double string_to_double(const string& text);

// ASCII letters only, in place.
void to_lower(string& text);
void to_upper(string& text);

// The per-unit coder. to_utf16: a byte below 0x80 is one unit; a lead 110xxxxx takes one more byte
// and a lead 1110xxxx two more, continuation bits unchecked; any other byte (a four-byte lead, a
// stray continuation byte) becomes '?' on its own. A sequence cut off by the end of the text takes
// its missing bytes as 0 and ends the text. to_utf8: each unit on its own as 1, 2 or 3 bytes, so a
// surrogate pair becomes two three-byte sequences.
wstring to_utf16(const string& text);
string to_utf8(const wstring& text);

// Removes every leading / trailing / both character that belongs to `characters`, in place.
void trim_left(string& text, const string& characters);
void trim_right(string& text, const string& characters);
void trim_both(string& text, const string& characters);

}  // namespace qv
