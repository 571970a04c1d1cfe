/*
 * Converts attribute text to int, double or string through one shared step that removes the
 * attribute and filters out empty values. The node passed by value is a handle, so the removal
 * reaches the caller's document and a second read of the same name finds nothing.
 */
#include "xwindow/window/xml_attr_readers.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// The attribute's text, taken off the element; nothing when it is absent or empty.
std::optional<std::string> takeAttribute(pugi::xml_node element, const char* name) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return std::nullopt;
  // Copied before the removal, which ends the life of the buffer value() points to.
  std::string text = attribute.value();
  element.remove_attribute(attribute);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

bool parseIntAttr(pugi::xml_node element, const char* name, int& value) {
  const std::optional<std::string> text = takeAttribute(element, name);
  if (!text) return false;
  // strtol saturates at the long range where atoi's overflow is undefined.
  const long number = std::strtol(text->c_str(), nullptr, 10);
  // Matters where long is wider than int: 3000000000 becomes INT_MAX.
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
    // Overflowing text such as "1e999" arrives here as infinity.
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
  // front() needs the non-empty text takeAttribute guarantees. "@id/" yields an empty value, still
  // with true.
  value = (text->front() == '@' && slash != std::string::npos) ? text->substr(slash + 1) : *text;
  return true;
}
