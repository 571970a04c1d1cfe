// Character-level views of UTF-8 text for the text code: making it valid, and where its
// characters start.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// `utf8` itself when it is valid UTF-8 without NUL bytes, else a copy with each offending byte
// replaced by U+FFFD: Pango takes nothing else, and characters are only defined on valid text.
std::string validUtf8(const std::string& utf8);

// The byte offset of each character (code point) of valid UTF-8 text, in order, followed by the
// text's size: prefix k of the text is its first starts[k] bytes.
std::vector<std::size_t> utf8CharacterStarts(const std::string& validText);
