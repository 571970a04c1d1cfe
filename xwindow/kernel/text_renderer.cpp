/*
 * Gives fonts, measuring and shortening one common way to the active renderer. textRenderer picks
 * the installed renderer or else builds the Pango one on first use, and both xFont::measureText
 * and elideText go through it. elideText repairs the text before it asks for character starts, so
 * that each cut falls between characters.
 */
#include "xwindow/kernel/text_renderer.h"

#include <cstddef>
#include <mutex>
#include <vector>

#include "xwindow/kernel/pango_text_renderer.h"
#include "xwindow/kernel/utf8_text.h"

namespace {

// Set once at start-up, but a font value may be made on any thread.
std::mutex g_familyMutex;
std::string g_defaultFamily;

xTextRenderer* g_installedRenderer = nullptr;

xTextRenderer& pangoRenderer() {
  static xPangoTextRenderer renderer;
  return renderer;
}

constexpr const char* kEllipsis = "...";

}  // namespace

void setDefaultFontFamily(const std::string& utf8) {
  const std::lock_guard<std::mutex> lock(g_familyMutex);
  g_defaultFamily = utf8;
}

std::string defaultFontFamily() {
  const std::lock_guard<std::mutex> lock(g_familyMutex);
  // The returned copy is made before the lock is released, so a concurrent set cannot change it
  // midway.
  return g_defaultFamily;
}

xPoint xFont::measureText(const std::string& utf8) const { return textRenderer().measure(utf8, *this); }

xTextRenderer::~xTextRenderer() = default;

xTextRenderer& textRenderer() { return g_installedRenderer != nullptr ? *g_installedRenderer : pangoRenderer(); }

void setTextRenderer(xTextRenderer* renderer) { g_installedRenderer = renderer; }

std::string elideText(const std::string& utf8, const xFont& font, int maxWidth) {
  xTextRenderer& renderer = textRenderer();
  if (utf8.empty() || renderer.measure(utf8, font).x <= maxWidth) return utf8;
  const int room = maxWidth - renderer.measure(kEllipsis, font).x;
  if (room <= 0) return kEllipsis;

  const std::string text = validUtf8(utf8);
  const std::vector<std::size_t> starts = utf8CharacterStarts(text);
  // Bisection over prefixes counted in characters: `fits` always fits, `tooLong` never does.
  std::size_t fits = 0;
  // The last entry of starts is the text's size, so this index means the whole text. With 5
  // characters the first probe is 2; if that fits, the next is 3.
  std::size_t tooLong = starts.size() - 1;
  while (tooLong - fits > 1) {
    const std::size_t probe = fits + (tooLong - fits) / 2;
    if (renderer.measure(text.substr(0, starts[probe]), font).x <= room)
      fits = probe;
    else
      tooLong = probe;
  }
  return text.substr(0, starts[fits]) + kEllipsis;
}
