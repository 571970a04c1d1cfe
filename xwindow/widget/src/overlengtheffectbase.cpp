// The effect registry and the ellipsis cut.
#include <cmath>
#include <vector>

#include "foundation/strings.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/text_fit.h"
#include "xwindow/widget/src/xTextView.h"

namespace {

constexpr const char* kEllipsis = "...";
constexpr int kLoopGuard = 1000000;

// Empty pieces are kept: "a\n\nb" gives "a", "" and "b", and a closing line feed gives a last
// empty line. At least one line comes back even for empty text, so callers may use lines[0]
// without a test.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The longest prefix of `line` (UTF-16 units) whose width plus `reserve` fits `width`, by halving.
std::string fittingPrefix(const std::u16string& line, int width, int reserve, const xFont& font) {
  // A prefix of `fitting` units fits and one of `tooLong` units is taken not to, so callers come
  // here only once the whole line has proved too wide. With 10 units of which 6 fit, the attempts
  // are 5, 7 and 6; then the midpoint equals `fitting` and the loop ends.
  int fitting = 0;
  int tooLong = static_cast<int>(line.size());
  int attempt = tooLong / 2;
  int steps = 0;
  while (attempt != fitting) {
    if (++steps > kLoopGuard) {
      xLog(xLogError, "Dead loop break at %s %d", "xwindow/widget/src/overlengtheffectbase", __LINE__);
      break;
    }
    if (measureWide(line.substr(0, static_cast<std::size_t>(attempt)), font).x + reserve <= width) {
      fitting = attempt;
    } else {
      tooLong = attempt;
    }
    attempt = (fitting + tooLong) / 2;
  }
  // Half a surrogate pair has no valid UTF-8 form, so the cut is corrected before the conversion.
  return wideToUtf8(line.substr(0, static_cast<std::size_t>(keepSurrogatePair(line, fitting))));
}

// A line that must show that more follows: it always ends with "...".
std::string cutLineWithMore(const std::string& line, int width, const xFont& font) {
  const int ellipsisWidth = font.measureText(kEllipsis).x;
  if (line.empty() || width <= ellipsisWidth) return kEllipsis;
  if (font.measureText(line).x + ellipsisWidth <= width) return line + kEllipsis;
  return fittingPrefix(utf8ToWide(line), width, ellipsisWidth, font) + kEllipsis;
}

COverLengthEffectBase* createEllipsisEffect() { return new COverLengthEllipsisEffect(); }
COverLengthEffectBase* createHorizontalScrollEffect() { return new CHorizontalScrollEffect(); }

}  // namespace

std::string makeEllipsisText(const std::string& text, int width, const xFont& font) {
  if (text.empty()) return text;
  const int ellipsisWidth = font.measureText(kEllipsis).x;
  // Past this test the dots leave some width over, which fittingPrefix needs: it takes a prefix of
  // zero units as fitting.
  if (ellipsisWidth >= width) return kEllipsis;
  std::string result;
  for (const std::string& line : splitLines(text)) {
    if (font.measureText(line).x <= width) {
      result += line;
    } else {
      const std::u16string wide = utf8ToWide(line);
      result += wide.size() < 2 ? std::string() : fittingPrefix(wide, width, ellipsisWidth, font);
      result += kEllipsis;
    }
    result += '\n';
  }
  result.pop_back();
  // The first pop_back took the separator added after the last line; this one takes a line feed
  // that ended the text itself, so "a\n" comes back as "a".
  if (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

std::string makeMultiLineEllipsisText(const std::string& text, const xRect& rect, int limitedHeight,
                                      const xFont& font) {
  if (text.empty()) return text;
  const std::vector<std::string> lines = splitLines(text);
  int limit = rect.height();
  if (limitedHeight != -1 && limitedHeight < limit) limit = limitedHeight;

  std::string shown;
  std::size_t fitted = 0;
  // Measures the joined text instead of adding up line heights. If each line adds 20 pixels and
  // the limit is 50, `fitted` ends at 2.
  for (; fitted < lines.size(); ++fitted) {
    const std::string next = fitted == 0 ? lines[0] : shown + "\n" + lines[fitted];
    if (font.measureText(next).y > limit) break;
    shown = next;
  }
  // The text stays as it is when all lines fit in height, whatever their widths, and also when not
  // even the first one does, as no shown line could then carry the dots.
  if (fitted == 0 || fitted == lines.size()) return text;

  std::string result;
  // Lines above the last shown one go in at full length; the last one gets the dots even if it
  // fits, because text follows it.
  for (std::size_t i = 0; i + 1 < fitted; ++i) result += lines[i] + "\n";
  return result + cutLineWithMore(lines[fitted - 1], rect.width(), font);
}

bool COverLengthEllipsisEffect::activate(bool /*overflow*/) {
  m_bCut = false;
  return false;
}

std::string COverLengthEllipsisEffect::transformText(const xRect& rect, const std::string& text) {
  if (m_pHost == nullptr || text.empty()) return text;
  std::string result;
  if (m_pHost->isMultiline()) {
    // -1 means no cap and must stay unscaled: at scale 3 it would turn into -2 and pass for a real
    // limit.
    const int limited = m_pHost->getWrapLimitedHeight();
    // The cap is logical, the rectangle device pixels.
    const int limitedPixels =
        limited == -1 ? -1 : static_cast<int>(limited * m_pHost->getScale(1) + 0.5f);
    result = makeMultiLineEllipsisText(text, rect, limitedPixels, m_pHost->getFont());
  } else {
    result = makeEllipsisText(text, rect.width(), m_pHost->getFont());
  }
  m_bCut = result != text;
  return result;
}

OverLengthEffectRegistry::OverLengthEffectRegistry() {
  m_creators.reserve(100);
  m_names.reserve(100);
}

OverLengthEffectRegistry& OverLengthEffectRegistry::instance() {
  static OverLengthEffectRegistry registry;
  return registry;
}

// A null creator is refused, so createById can call what it finds without a test. A repeated id is
// logged, but the later creator still replaces the earlier one.
void OverLengthEffectRegistry::registerById(int id, OverLengthEffectCreator creator) {
  if (creator == nullptr) return;
  if (m_creators.count(id) != 0) {
    xLog(xLogError, "repeat register same type over length style:%0x", static_cast<unsigned>(id));
  }
  m_creators[id] = creator;
}

void OverLengthEffectRegistry::registerByName(int id, const std::string& name) {
  if (name.empty()) return;
  if (m_names.count(name) != 0) xLog(xLogError, "repeat register same type over length name:%s", name.c_str());
  m_names[name] = id;
}

int OverLengthEffectRegistry::idOfName(const std::string& name) const {
  const auto found = m_names.find(name);
  return found == m_names.end() ? -1 : found->second;
}

// An id without a creator yields nullptr, so the -1 that idOfName returns for an unknown name can
// be passed in while nothing is registered under it. The registry keeps no pointer to the new
// object; the caller owns it.
COverLengthEffectBase* OverLengthEffectRegistry::createById(int id) const {
  const auto found = m_creators.find(id);
  return found == m_creators.end() ? nullptr : found->second();
}

// A second run writes the same entries again and logs each as a repeat.
void registerDefaultOverLengthEffects() {
  OverLengthEffectRegistry& registry = OverLengthEffectRegistry::instance();
  registry.registerById(COverLengthEllipsisEffect::kId, createEllipsisEffect);
  registry.registerByName(COverLengthEllipsisEffect::kId, "cut_with_ellipsis");
  registry.registerById(CHorizontalScrollEffect::kId, createHorizontalScrollEffect);
  registry.registerByName(CHorizontalScrollEffect::kId, "scroll");
}
