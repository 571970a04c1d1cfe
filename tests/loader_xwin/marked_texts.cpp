#include "marked_texts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

#include "foundation/files.h"
#include "loader_xwin/translation.h"

namespace marked_texts {
namespace {

namespace fs = std::filesystem;

// Sorted, so a failure lists the files in a stable order.
std::vector<fs::path> filesUnder(const std::string& folder, const std::set<std::string>& extensions) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && extensions.count(it->path().extension().string()) != 0) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string where(const fs::path& file, const std::string& text, std::size_t offset) {
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
  return file.generic_string() + ":" + std::to_string(line);
}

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

std::string decodeEntities(const std::string& value) {
  static const std::map<std::string, std::string> named = {
      {"quot", "\""}, {"apos", "'"}, {"amp", "&"}, {"lt", "<"}, {"gt", ">"}};
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::size_t semicolon = value[i] == '&' ? value.find(';', i) : std::string::npos;
    if (semicolon == std::string::npos) {
      out += value[i];
      continue;
    }
    const std::string name = value.substr(i + 1, semicolon - i - 1);
    if (auto it = named.find(name); it != named.end()) {
      out += it->second;
    } else if (name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X')) {
      appendUtf8(out, std::stoul(name.substr(2), nullptr, 16));
    } else if (name.size() > 1 && name[0] == '#') {
      appendUtf8(out, std::stoul(name.substr(1)));
    } else {
      out += value.substr(i, semicolon - i + 1);
    }
    i = semicolon;
  }
  return out;
}

bool startsWithMark(const std::string& text) { return text.rfind(kTranslationMark, 0) == 0; }

void addIfMarked(std::vector<MarkedText>& found, const std::string& text, std::string place) {
  const std::size_t markLength = std::string(kTranslationMark).size();
  if (startsWithMark(text) && text.size() > markLength) found.push_back({text.substr(markLength), std::move(place)});
}

// Reads the literal whose opening quote is at `i` (after any prefix), leaving `i` past its closing
// quote, and appends its decoded text.
void readLiteral(const std::string& code, std::size_t& i, std::string& text) {
  const bool raw = i > 0 && code[i - 1] == 'R';
  ++i;
  if (raw) {
    const std::size_t open = code.find('(', i);
    const std::string close = ")" + code.substr(i, open - i) + "\"";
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
  for (;;) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    if (code.compare(i, 2, "//") == 0) {
      i = code.find('\n', i);
    } else if (code.compare(i, 2, "/*") == 0) {
      i = code.find("*/", i + 2);
      if (i != std::string::npos) i += 2;
    } else {
      return i;
    }
    if (i == std::string::npos) return code.size();
  }
}

}  // namespace

std::vector<MarkedText> inLayouts(const std::string& folder) {
  static const std::regex comment("<!--[\\s\\S]*?-->");
  static const std::regex attribute("[\\s][A-Za-z_:][-A-Za-z0-9_:.]*\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')");
  std::vector<MarkedText> found;
  for (const fs::path& file : filesUnder(folder, {".xml"})) {
    std::string text = readString(file.string());
    // Comments become blanks of the same length, so offsets keep their lines.
    for (std::sregex_iterator it(text.begin(), text.end(), comment), end; it != end; ++it) {
      std::replace_if(
          text.begin() + it->position(), text.begin() + it->position() + it->length(),
          [](char c) { return c != '\n'; }, ' ');
    }
    for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it) {
      const std::string value = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      addIfMarked(found, decodeEntities(value), where(file, text, static_cast<std::size_t>(it->position())));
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
          ++i;
          continue;
        }
        for (++i; i < code.size() && code[i] != '\''; ++i) {
          if (code[i] == '\\') ++i;
        }
        ++i;
      } else if (code[i] == '"') {
        const std::size_t start = i;
        std::string text;
        readLiteral(code, i, text);
        // Adjacent literals are one string.
        for (std::size_t next = skipSpace(code, i); next < code.size(); next = skipSpace(code, i)) {
          std::size_t quote = next;
          if (code.compare(next, 2, "R\"") == 0) quote = next + 1;
          if (code[quote] != '"') break;
          i = quote;
          readLiteral(code, i, text);
        }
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
    if (table.count(text.key) == 0 && excepted.count(text.key) == 0) missing.push_back(text.where + ": " + text.key);
  }
  return missing;
}

std::vector<std::string> printfConversions(const std::string& text) {
  static const std::regex conversion(
      "%(?:%|[-+ #0]*(?:\\*|[0-9]+)?(?:\\.(?:\\*|[0-9]+))?(?:hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcspn])");
  std::vector<std::string> conversions;
  for (std::sregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it) {
    conversions.push_back(it->str());
  }
  return conversions;
}

}  // namespace marked_texts
