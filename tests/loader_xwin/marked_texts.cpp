/*
 * Scans files as plain text with small hand-written scanners, not an XML or C++ parser, and
 * collects the texts that start with the translation mark. inLayouts and inSources take a sorted
 * file list from filesUnder, move an offset through the content and pass decoded values to
 * addIfMarked, which strips the mark and keeps the rest with its place. Places are worked out from
 * offsets, so content may be blanked out but must keep its length and line feeds until where has
 * run. missingRows then compares the collected keys with a table, while printfConversions works
 * alone on one string.
 */
#include "marked_texts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "foundation/files.h"
#include "loader_xwin/translation.h"

namespace marked_texts {
namespace {

namespace fs = std::filesystem;

// Sorted, so a failure lists the files in a stable order.
std::vector<fs::path> filesUnder(const std::string& folder, const std::set<std::string>& extensions) {
  std::vector<fs::path> files;
  std::error_code error;
  // The error_code overloads report through `error` instead of throwing, so a folder that can't be
  // opened gives an empty list.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Extensions are compared exactly, dot and letter case included: ".xml" doesn't match ".XML".
    if (it->is_regular_file() && extensions.count(it->path().extension().string()) != 0) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string where(const fs::path& file, const std::string& text, std::size_t offset) {
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
  return file.generic_string() + ":" + std::to_string(line);
}

// Appends the code point as one to four UTF-8 bytes, the first carrying the high bits and the
// others six bits each. 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes in a single pass and doesn't scan its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<".
std::string decodeEntities(const std::string& value) {
  static const std::map<std::string, std::string> named = {
      {"quot", "\""}, {"apos", "'"}, {"amp", "&"}, {"lt", "<"}, {"gt", ">"}};
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::size_t semicolon = value[i] == '&' ? value.find(';', i) : std::string::npos;
    // Ordinary characters and an '&' with no ';' after it are copied as they are.
    if (semicolon == std::string::npos) {
      out += value[i];
      continue;
    }
    const std::string name = value.substr(i + 1, semicolon - i - 1);
    if (auto it = named.find(name); it != named.end()) {
      out += it->second;
    } else if (name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X')) {
      // The digits start after "#x": "&#x41;" gives 0x41, the letter A.
      appendUtf8(out, std::stoul(name.substr(2), nullptr, 16));
    } else if (name.size() > 1 && name[0] == '#') {
      appendUtf8(out, std::stoul(name.substr(1)));
    } else {
      // An unknown name stays in the text with its '&' and ';'.
      out += value.substr(i, semicolon - i + 1);
    }
    // Stops on the semicolon, and the loop's own increment then steps past it.
    i = semicolon;
  }
  return out;
}

// With start position 0, rfind can match at the very beginning and nowhere else, which makes it a
// prefix test.
bool startsWithMark(const std::string& text) { return text.rfind(kTranslationMark, 0) == 0; }

void addIfMarked(std::vector<MarkedText>& found, const std::string& text, std::string place) {
  const std::size_t markLength = std::string(kTranslationMark).size();
  // A text equal to the bare mark is dropped here, for layouts as well as for sources.
  if (startsWithMark(text) && text.size() > markLength) found.push_back({text.substr(markLength), std::move(place)});
}

// Reads the literal whose opening quote is at `i` (after any prefix), leaving `i` past its closing
// quote, and appends its decoded text.
void readLiteral(const std::string& code, std::size_t& i, std::string& text) {
  // The caller passes a prefix as ordinary characters and stops at the quote, so the R of a raw
  // literal is found just before `i`. This also covers longer prefixes that end in R, such as u8R.
  const bool raw = i > 0 && code[i - 1] == 'R';
  ++i;
  if (raw) {
    const std::size_t open = code.find('(', i);
    std::string close = ")";
    // The closing sequence repeats the delimiter between the quote and '(': for R"x(a)b)x" it is
    // )x" and the text is a)b, because the inner ')' isn't followed by x".
    close.append(code, i, open - i);
    close += '"';
    const std::size_t end = code.find(close, open);
    text += code.substr(open + 1, end - open - 1);
    i = end + close.size();
    return;
  }
  static const std::map<char, char> simple = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'0', '\0'},
                                              {'\\', '\\'}, {'"', '"'},  {'\'', '\''}, {'?', '?'}};
  while (i < code.size() && code[i] != '"') {
    if (code[i] == '\\' && i + 1 < code.size()) {
      const char escaped = code[i + 1];
      if (auto it = simple.find(escaped); it != simple.end()) {
        text += it->second;
        i += 2;
      } else if (escaped == 'x') {
        std::size_t digits = 0;
        text += static_cast<char>(std::stoul(code.substr(i + 2), &digits, 16));
        // stoul takes as many hex digits as follow and reports their number. For \x41 that is 2,
        // so `i` moves 4 characters in total.
        i += 2 + digits;
      } else {
        text += escaped;
        i += 2;
      }
    } else {
      text += code[i++];
    }
  }
  ++i;
}

// Past blanks and comments from `i`.
std::size_t skipSpace(const std::string& code, std::size_t i) {
  // Repeats because blanks and comments can alternate. At the end of the code, compare sees an
  // empty piece, matches neither comment opening, and the size is returned.
  for (;;) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    if (code.compare(i, 2, "//") == 0) {
      // Stops on the line feed itself, which the next round skips as a blank.
      i = code.find('\n', i);
    } else if (code.compare(i, 2, "/*") == 0) {
      i = code.find("*/", i + 2);
      if (i != std::string::npos) i += 2;
    } else {
      return i;
    }
    // A comment that runs to the end of the file leaves npos, which is turned into the size so
    // that callers can compare the result with it.
    if (i == std::string::npos) return code.size();
  }
}

// An attribute at `at`: a blank, a name, '=' between optional blanks and a quoted value. The
// offset past its closing quote, or npos.
std::size_t attributeEnd(const std::string& text, std::size_t at) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const auto nameStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; };
  const auto nameChar = [&](char c) {
    return nameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  };
  // `at` must lie inside the text. Of several blanks before a name the last one matches, since the
  // character after it has to start the name.
  if (!blank(text[at]) || at + 1 >= text.size() || !nameStart(text[at + 1])) return std::string::npos;
  std::size_t i = at + 2;
  while (i < text.size() && nameChar(text[i])) ++i;
  while (i < text.size() && blank(text[i])) ++i;
  if (i >= text.size() || text[i] != '=') return std::string::npos;
  ++i;
  while (i < text.size() && blank(text[i])) ++i;
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::string::npos;
  // The value ends at the same kind of quote that opened it, so "it's" in double quotes is read
  // whole.
  const std::size_t close = text.find(text[i], i + 1);
  return close == std::string::npos ? std::string::npos : close + 1;
}

// A printf conversion at `at` ('%'): "%%", or flags, width, precision, length and the conversion
// letter. The offset past it, or npos.
std::size_t conversionEnd(const std::string& text, std::size_t at) {
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = at + 1;
  // "%%" is recognised before flags and widths are read, so it is taken as a unit.
  if (i < text.size() && text[i] == '%') return i + 1;
  while (i < text.size() && std::strchr("-+ #0", text[i]) != nullptr && text[i] != '\0') ++i;
  if (i < text.size() && text[i] == '*') {
    ++i;
  } else {
    while (i < text.size() && digit(text[i])) ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (i < text.size() && text[i] == '*') {
      ++i;
    } else if (i < text.size() && digit(text[i])) {
      while (i < text.size() && digit(text[i])) ++i;
    } else {
      return std::string::npos;
    }
  }
  const auto isConversion = [&](std::size_t k) {
    // strchr also finds the terminating null of its list, so without the '\0' test a null
    // character in the text would pass as a conversion letter.
    return k < text.size() && text[k] != '\0' && std::strchr("diouxXeEfFgGaAcspn", text[k]) != nullptr;
  };
  // A length counts if a conversion letter follows it, and the empty entry covers conversions
  // without one. In "%lld", "ll" matches at offset 1 and 'd' follows, so the result is 4. A blank
  // is a flag, so "5% done" contains the conversion "% d".
  for (const char* length : {"hh", "h", "ll", "l", "L", "z", "j", "t", ""}) {
    const std::size_t n = std::strlen(length);
    if (text.compare(i, n, length) == 0 && isConversion(i + n)) return i + n + 1;
  }
  return std::string::npos;
}

}  // namespace

std::vector<MarkedText> inLayouts(const std::string& folder) {
  std::vector<MarkedText> found;
  for (const fs::path& file : filesUnder(folder, {".xml"})) {
    std::string text = readString(file.string());
    // Comments become blanks of the same length, so offsets keep their lines.
    for (std::size_t open = text.find("<!--"); open != std::string::npos; open = text.find("<!--", open)) {
      const std::size_t close = text.find("-->", open + 4);
      // An unclosed comment ends the blanking, and the rest of the text stays as it is.
      if (close == std::string::npos) break;
      std::replace_if(
          text.begin() + open, text.begin() + close + 3, [](char c) { return c != '\n'; }, ' ');
      open = close + 3;
    }
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t end = attributeEnd(text, i);
      if (end == std::string::npos) {
        ++i;
        continue;
      }
      // The value lies between the quotes that end the attribute.
      const char quote = text[end - 1];
      // `end - 1` is the closing quote, so the search backwards starts one before it. The value
      // can't contain its own quote, so the first hit is the opening one. For an empty value that
      // is `end - 2`, and the length becomes 0.
      const std::size_t valueStart = text.rfind(quote, end - 2) + 1;
      addIfMarked(found, decodeEntities(text.substr(valueStart, end - 1 - valueStart)), where(file, text, i));
      // Continues after the value, so text inside it that looks like an attribute isn't matched.
      i = end;
    }
  }
  return found;
}

std::vector<MarkedText> inSources(const std::string& folder) {
  std::vector<MarkedText> found;
  for (const fs::path& file : filesUnder(folder, {".cpp", ".h"})) {
    const std::string code = readString(file.string());
    std::size_t i = 0;
    while (i < code.size()) {
      if (code.compare(i, 2, "//") == 0 || code.compare(i, 2, "/*") == 0) {
        i = skipSpace(code, i);
      } else if (code[i] == '\'') {
        // A digit separator (1'000) opens no character literal.
        if (i > 0 && std::isxdigit(static_cast<unsigned char>(code[i - 1]))) {
          // The test takes hex digits, not just decimal ones, because a separator may also stand
          // in 0xAB'CD.
          ++i;
          continue;
        }
        // Character literals are passed over so that '"' doesn't open a string. A backslash skips
        // the character after it, which keeps '\'' from ending early.
        for (++i; i < code.size() && code[i] != '\''; ++i) {
          if (code[i] == '\\') ++i;
        }
        ++i;
      } else if (code[i] == '"') {
        // Kept because `i` moves on through the joined literals, and the place reported is that of
        // the first one.
        const std::size_t start = i;
        std::string text;
        readLiteral(code, i, text);
        // Adjacent literals are one string.
        for (std::size_t next = skipSpace(code, i); next < code.size(); next = skipSpace(code, i)) {
          std::size_t quote = next;
          // readLiteral wants the quote, not the R. It finds the R again by looking one character
          // back.
          if (code.compare(next, 2, "R\"") == 0) quote = next + 1;
          if (code[quote] != '"') break;
          i = quote;
          readLiteral(code, i, text);
        }
        // The mark is tested on the joined text, so a later piece that begins with it isn't a key
        // of its own.
        addIfMarked(found, text, where(file, code, start));
      } else {
        ++i;
      }
    }
  }
  return found;
}

std::vector<std::string> missingRows(const std::vector<MarkedText>& texts,
                                     const std::map<std::string, std::string>& table,
                                     const std::set<std::string>& excepted) {
  std::vector<std::string> missing;
  for (const MarkedText& text : texts) {
    // A row counts as present even if its value is empty. A key marked in two places is listed
    // once for each place.
    if (table.count(text.key) == 0 && excepted.count(text.key) == 0) missing.push_back(text.where + ": " + text.key);
  }
  return missing;
}

std::vector<std::string> printfConversions(const std::string& text) {
  std::vector<std::string> conversions;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = text[i] == '%' ? conversionEnd(text, i) : std::string::npos;
    if (end == std::string::npos) {
      ++i;
      continue;
    }
    conversions.push_back(text.substr(i, end - i));
    // Resuming after the conversion makes "%%d" yield "%%" alone, since its second '%' is never
    // taken as a start.
    i = end;
  }
  return conversions;
}

}  // namespace marked_texts
