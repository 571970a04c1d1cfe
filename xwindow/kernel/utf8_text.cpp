/*
 * Repairs text through GLib and then lists its character offsets; the walk steps by lead bytes, so
 * it needs repaired text.
 */
#include "xwindow/kernel/utf8_text.h"

#include <glib.h>

std::string validUtf8(const std::string& utf8) {
  const auto length = static_cast<gssize>(utf8.size());
  if (g_utf8_validate(utf8.data(), length, nullptr)) return utf8;
  gchar* repaired = g_utf8_make_valid(utf8.data(), length);
  std::string result(repaired);
  g_free(repaired);
  return result;
}

std::vector<std::size_t> utf8CharacterStarts(const std::string& validText) {
  std::vector<std::size_t> starts;
  const char* const begin = validText.data();
  const char* const end = begin + validText.size();
  // "aé" gives 0 and 1, then the size 3; empty text gives just 0.
  for (const char* p = begin; p < end; p = g_utf8_next_char(p)) starts.push_back(static_cast<std::size_t>(p - begin));
  starts.push_back(validText.size());
  return starts;
}
