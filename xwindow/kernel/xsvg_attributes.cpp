/*
 * Turns the attribute text of an SVG element into values on its node. readSvgCommonAttributes
 * drives the work: it indexes the id in the enclosing documents, settles the opacity, then reads
 * stroke and fill, whose alphas that opacity caps, and ends with the transform. Paint text goes
 * through readSvgPaint to the colour parsers, and a fill that yields no paint is tried as a
 * gradient reference. Transform text is split into items by applySvgTransform and each item is
 * applied to the matrix by applyItem.
 */
#include "xwindow/kernel/xsvg_attributes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xsvg_numbers.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Copied because strtol needs a terminated string. It skips leading blanks and stops at the first
// character that is no digit, so " 12" gives 12, "abc" gives 0 and "300" is clamped to 255.
std::uint8_t colorComponent(std::string_view text) {
  const std::string copy(text);
  const long value = std::strtol(copy.c_str(), nullptr, 10);
  return static_cast<std::uint8_t>(std::clamp(value, 0L, 255L));
}

bool parseHexColor(std::string_view text, xColor& color) {
  if (text.size() != 7 && text.size() != 9) return false;
  if (!std::all_of(text.begin() + 1, text.end(), isHexDigit)) return false;
  const std::string digits(text.substr(1));
  const unsigned long value = std::strtoul(digits.c_str(), nullptr, 16);
  // The mask drops the alpha digits of the long form: "#80FF0000" parses to 0x80FF0000, is cut to
  // 0xFF0000 and stored as 0xFFFF0000.
  color.value = 0xFF000000u | static_cast<std::uint32_t>(value & 0xFFFFFFu);
  return true;
}

bool parseRgbColor(std::string_view text, xColor& color) {
  if (text.size() < 10 || text.find("rgb") == std::string_view::npos) return false;
  // Drops four characters in front and one at the end: "rgb(1,2,3)" has 10 characters, and the 5
  // from index 4 are "1,2,3". The length check above keeps the subtraction from wrapping.
  const std::string_view inside = text.substr(4, text.size() - 5);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Stops at three parts, so text after a third comma is ignored; with fewer than two commas the
  // loop breaks early and the colour is refused.
  while (parts.size() < 3) {
    const std::size_t comma = inside.find(',', start);
    parts.push_back(inside.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 3) return false;
  color.setRGB(colorComponent(parts[0]), colorComponent(parts[1]), colorComponent(parts[2]));
  return true;
}

// Truncates rather than rounds: 0.5 x 255 is 127.5 and gives 127.
int alphaOf(double opacity) { return static_cast<int>(std::clamp(opacity, 0.0, 1.0) * 255); }

xColor withAlpha(xColor color, int alpha) {
  color.value = (color.value & 0xFFFFFFu) | (static_cast<std::uint32_t>(alpha) << 24);
  return color;
}

// The node's alpha cap: its colours are never more opaque than its opacity.
xColor cappedByOpacity(xColor color, double opacity) {
  // Takes the smaller alpha instead of multiplying: at opacity 0.5 an alpha of 255 becomes 127,
  // while an alpha of 64 stays 64.
  return withAlpha(color, std::min<int>(color.alpha(), alphaOf(opacity)));
}

double degreesToRadians(double degrees) { return degrees * M_PI / 180; }

// Post-multiplies by a rotation, exact for the quarter turns.
void rotate(xSvgMatrix& m, double degrees) {
  if (degrees == 0) return;
  double cosine = 0;
  double sine = 0;
  // The quarter turns are set by hand because cos and sin of a rounded pi / 2 or pi do not all
  // come out as exact 0 and 1, which would leave tiny slants in upright shapes.
  if (degrees == 90 || degrees == -270) {
    sine = 1;
  } else if (degrees == 270 || degrees == -90) {
    sine = -1;
  } else if (degrees == 180) {
    cosine = -1;
  } else {
    cosine = std::cos(degreesToRadians(degrees));
    sine = std::sin(degreesToRadians(degrees));
  }
  // The new c and d need the a and b from before the turn, hence the copy. From the identity, 90
  // degrees gives a=0, b=1, c=-1, d=0, so (1,0) maps to (0,1). e and f stay, as the turn is about
  // the current origin.
  const xSvgMatrix old = m;
  m.a = old.a * cosine + old.c * sine;
  m.b = old.b * cosine + old.d * sine;
  m.c = old.c * cosine - old.a * sine;
  m.d = old.d * cosine - old.b * sine;
}

// Applies one item with the numbers that followed its keyword; too few numbers change nothing.
void applyItem(std::string_view keyword, const std::vector<double>& n, xSvgMatrix& m) {
  if (keyword == "matrix(") {
    if (n.size() >= 6) m = {n[0], n[1], n[2], n[3], n[4], n[5]};
  } else if (keyword == "rotate(") {
    if (!n.empty()) rotate(m, n[0]);
  } else if (keyword == "scale(") {
    if (n.size() >= 2) {
      m.a *= n[0];
      m.b *= n[0];
      m.c *= n[1];
      m.d *= n[1];
    }
  } else if (keyword == "skewX(") {
    if (!n.empty()) {
      const double t = std::tan(degreesToRadians(n[0]));
      m.c += m.a * t;
      m.d += m.b * t;
    }
  } else if (keyword == "skewY(") {
    if (!n.empty()) {
      const double t = std::tan(degreesToRadians(n[0]));
      m.a += m.c * t;
      m.b += m.d * t;
    }
  } else if (keyword == "translate(") {
    if (n.size() >= 2) {
      // The offset passes through the matrix built so far: after "scale(2,2)", "translate(3,4)"
      // adds 6 to e and 8 to f.
      m.e += m.a * n[0] + m.c * n[1];
      m.f += m.b * n[0] + m.d * n[1];
    }
  }
}

// A node's id is found from its document and from every document around that one.
void indexNodeId(xSvgNode& node) {
  for (xSvgGroupNode* above = node.parent(); above != nullptr; above = above->parent()) {
    if (above->kind == xSvgKindDocument) static_cast<xSVGDocument*>(above)->indexId(node);
  }
}

void readGradientFill(const std::string& fill, xSvgNode& node) {
  const std::size_t url = fill.find("url(#");
  // Text of six characters or fewer has no room for an id. For "url(#a)", idStart is 5 and the
  // length is 7 - 1 - 5 = 1, giving "a"; the last character is taken as the closing bracket.
  if (url == std::string::npos || fill.size() <= 6) return;
  const std::size_t idStart = url + 5;
  const std::string id = idStart < fill.size() - 1 ? fill.substr(idStart, fill.size() - 1 - idStart) : "";
  xSVGDocument* document = node.document();
  if (document == nullptr) {
    xLog(xLogWarning, "lineargradient root node is empty");
    return;
  }
  // An id that is not found leaves the node's gradient as it was. A found one is shared by
  // pointer, so the stops themselves are not copied.
  if (const xSvgNode* gradient = document->findById(id)) {
    node.gradientStops = gradient->gradientStops;
    node.gradientMode = gradient->gradientMode;
  }
}

}  // namespace

bool parseSvgColor(std::string_view text, xColor& color) {
  if (!text.empty() && text.front() == '#') return parseHexColor(text, color);
  return parseRgbColor(text, color);
}

bool readSvgPaint(const std::string* colorText, pugi::xml_node element, const char* opacityName, xColor& color) {
  if (colorText != nullptr && *colorText == "none") return true;
  const bool parsed = colorText != nullptr && parseSvgColor(*colorText, color);
  double opacity = 0;
  const bool hasOpacity = parseDoubleAttr(element, opacityName, opacity);
  if (hasOpacity) color = withAlpha(color, alphaOf(opacity));
  return parsed || hasOpacity;
}

void applySvgTransform(std::string_view text, xSvgMatrix& matrix) {
  static constexpr std::string_view kKeywords[] = {"matrix(", "rotate(", "scale(", "skewX(", "skewY(", "translate("};
  std::size_t pos = 0;
  std::vector<double> numbers;
  while (pos < text.size()) {
    // No keyword is a prefix of another, so the order of the table does not affect which one
    // matches.
    const auto keyword = std::find_if(std::begin(kKeywords), std::end(kKeywords),
                                      [&](std::string_view k) { return text.substr(pos).starts_with(k); });
    if (keyword == std::end(kKeywords)) {
      ++pos;
      continue;
    }
    pos += keyword->size();
    // Cleared for each item, or numbers left from the previous one would count towards this one's
    // minimum.
    numbers.clear();
    readSvgNumberList(text, pos, numbers);
    const std::size_t close = text.find(')', pos);
    // Without a closing bracket the scan jumps to the end, but the item just read is still applied
    // below.
    pos = close == std::string_view::npos ? text.size() : close + 1;
    applyItem(*keyword, numbers, matrix);
  }
}

void readSvgCommonAttributes(pugi::xml_node element, xSvgNode& node) {
  if (parseStringAttr(element, "id", node.id)) indexNodeId(node);
  double opacity = 0;
  // Multiplies because the node may already hold its group's opacity: 0.5 under 0.5 gives 0.25, an
  // alpha cap of 63. This has to come before the stroke and fill, which are capped with the
  // result.
  if (parseDoubleAttr(element, "opacity", opacity)) node.opacity *= std::clamp(opacity, 0.0, 1.0);

  std::string strokeText;
  const bool hasStroke = parseStringAttr(element, "stroke", strokeText);
  xColor stroke = node.stroke;
  if (readSvgPaint(hasStroke ? &strokeText : nullptr, element, "stroke-opacity", stroke)) {
    node.stroke = cappedByOpacity(stroke, node.opacity);
  }
  int strokeWidth = 0;
  if (parseIntAttr(element, "stroke-width", strokeWidth)) node.strokeWidth = svgToInt(strokeWidth);

  std::string fillRule;
  if (parseStringAttr(element, "fill-rule", fillRule)) node.fillRule = fillRule == "nonzero" ? xFillWinding : xFillAlternate;

  std::string fillText;
  const bool hasFill = parseStringAttr(element, "fill", fillText);
  xColor fill = node.fill;
  if (readSvgPaint(hasFill ? &fillText : nullptr, element, "fill-opacity", fill)) {
    node.fill = cappedByOpacity(fill, node.opacity);
  } else if (hasFill) {
    readGradientFill(fillText, node);
  }

  std::string transform;
  if (parseStringAttr(element, "transform", transform)) {
    // Starts from the matrix the node already has, so its own items act inside an inherited one:
    // under a group's "translate(10,0)", "scale(2,2)" takes x = 1 to 2 x 1 + 10 = 12.
    xSvgMatrix matrix = node.transform.value_or(xSvgMatrix{});
    applySvgTransform(transform, matrix);
    node.transform = matrix;
  }
}
