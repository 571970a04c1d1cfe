#include "xwindow/window/xml_attr_readers.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "foundation/qv_string.h"
#include "foundation/strings.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xscan.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/gravity.h"

namespace {

// The attribute's text, taken off the element; nothing when it is absent or empty.
std::optional<std::string> takeAttribute(pugi::xml_node element, const char* name) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return std::nullopt;
  std::string text = attribute.value();
  element.remove_attribute(attribute);
  if (text.empty()) return std::nullopt;
  return text;
}

struct Word {
  const char* text;
  int value;
};

// The value of the word `text` in `words`; nothing when it is none of them.
template <std::size_t N>
std::optional<int> lookUpWord(const Word (&words)[N], const std::string& text) {
  for (const Word& word : words) {
    if (text == word.text) return word.value;
  }
  return std::nullopt;
}

// Reads a word of `words` into `value`; an unknown one is logged with `unknownFormat`.
template <std::size_t N>
bool parseWordAttr(pugi::xml_node element, const char* name, const Word (&words)[N], const char* unknownFormat,
                   int& value) {
  const std::optional<std::string> text = takeAttribute(element, name);
  if (!text) return false;
  const std::optional<int> word = lookUpWord(words, *text);
  if (!word) {
    xLog(xLogWarning, unknownFormat, text->c_str());
    return false;
  }
  value = *word;
  return true;
}

int saturatedSum(int a, int b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<int>(std::clamp<std::int64_t>(sum, INT_MIN, INT_MAX));
}

// The gravity tokens of `text`: split at '|', where two adjacent bars give an empty token but a
// trailing bar gives none; each trimmed of blanks.
std::vector<std::string> gravityTokens(const std::string& text) {
  std::vector<std::string> tokens;
  splitString(tokens, text, "|");
  if (tokens.size() > 1 && tokens.back().empty()) tokens.pop_back();
  for (std::string& token : tokens) {
    qv::string trimmed = token;
    qv::trim_both(trimmed, " ");
    token = trimmed;
  }
  return tokens;
}

}  // namespace

bool parseIntAttr(pugi::xml_node element, const char* name, int& value) {
  const std::optional<std::string> text = takeAttribute(element, name);
  if (!text) return false;
  // strtol saturates at the long range where atoi's overflow is undefined.
  const long number = std::strtol(text->c_str(), nullptr, 10);
  value = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
  return true;
}

bool parseDoubleAttr(pugi::xml_node element, const char* name, double& value) {
  const std::optional<std::string> text = takeAttribute(element, name);
  if (!text) return false;
  const double number = std::strtod(text->c_str(), nullptr);
  if (std::isnan(number)) {
    value = 0;
  } else if (std::isinf(number)) {
    value = number > 0 ? DBL_MAX : -DBL_MAX;
  } else {
    value = number;
  }
  return true;
}

bool parseStringAttr(pugi::xml_node element, const char* name, std::string& value) {
  const std::optional<std::string> text = takeAttribute(element, name);
  if (!text) return false;
  const std::size_t slash = text->find('/');
  value = (text->front() == '@' && slash != std::string::npos) ? text->substr(slash + 1) : *text;
  return true;
}

bool parseBoolAttr(pugi::xml_node element, const char* name, bool& value) {
  static const Word kWords[] = {{"true", 1}, {"false", 0}};
  int word = 0;
  if (!parseWordAttr(element, name, kWords, "Unknow bool value:%s", word)) return false;
  value = word != 0;
  return true;
}

bool parseTriStateAttr(pugi::xml_node element, const char* name, int& value) {
  static const Word kWords[] = {{"true", 1}, {"false", 0}, {"auto", -1}};
  return parseWordAttr(element, name, kWords, "Unknow BOOL value:%s", value);
}

bool parseSizeAttr(pugi::xml_node element, const char* name, int& value) {
  static const Word kWords[] = {
      {"wrap_content", xWrapContent}, {"match_parent", xMatchParent}, {"fill_parent", xMatchParent}, {"custom", xCustomSize}};
  const pugi::xml_attribute attribute = element.attribute(name);
  if (attribute) {
    const std::optional<int> word = lookUpWord(kWords, attribute.value());
    if (word) {
      element.remove_attribute(attribute);
      value = *word;
      return true;
    }
  }
  return parseIntAttr(element, name, value);
}

bool parseColorAttr(pugi::xml_node element, const char* name, xColor& value) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return false;
  const std::string text = attribute.value();
  if (text.empty()) {
    element.remove_attribute(attribute);
    return false;
  }
  if (text.size() < 7 || text.front() != '#') return false;
  element.remove_attribute(attribute);
  unsigned int number = 0;
  if (xScanString(text.c_str() + 1, "%8x", &number) != 1) number = 0;
  const std::uint8_t alpha = text.size() == 9 ? static_cast<std::uint8_t>(number >> 24) : 255;
  value.setARGB(alpha, static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 8),
                static_cast<std::uint8_t>(number));
  return true;
}

bool parseGravityAttr(pugi::xml_node element, const char* name, int& value) {
  static const Word kWords[] = {
      {"left", xGravityLeft},     {"center_horizontal", xGravityCenterHorizontal},
      {"right", xGravityRight},   {"top", xGravityTop},
      {"center_vertical", xGravityCenterVertical}, {"bottom", xGravityBottom}};
  const std::optional<std::string> text = takeAttribute(element, name);
  if (!text) return false;
  int gravity = 0;
  bool gaveBit = false;
  for (const std::string& token : gravityTokens(*text)) {
    if (token == "center") {
      gravity = xGravityCenter;
      gaveBit = true;
    } else if (const std::optional<int> bit = lookUpWord(kWords, token)) {
      gravity |= *bit;
      gaveBit = true;
    } else {
      xLog(xLogWarning, "Unknow layout_gravity value:%s", token.c_str());
    }
  }
  if (!gaveBit) return false;
  value = gravity;
  return true;
}

bool parseOrientationAttr(pugi::xml_node element, const char* name, int& value) {
  static const Word kWords[] = {{"vertical", 0}, {"horizontal", 1}};
  return parseWordAttr(element, name, kWords, "Unknow orientation value:%s", value);
}

bool parseVisibilityAttr(pugi::xml_node element, const char* name, int& value) {
  static const Word kWords[] = {{"visible", 1}, {"invisible", 0}, {"gone", 2}};
  return parseWordAttr(element, name, kWords, "Unknow visibility value:%s", value);
}

bool parseRectAttr(pugi::xml_node element, const char* name, xRect& value) {
  const std::optional<std::string> text = takeAttribute(element, name);
  if (!text) return false;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  if (xScanString(text->c_str(), "%d,%d,%d,%d", &left, &top, &width, &height) != 4) {
    value.clear();
    return true;
  }
  value.set(left, top, saturatedSum(left, width), saturatedSum(top, height));
  return true;
}
