// Texts both simulator layouts use: the names of interfaces and drives, USB ids as text, and the
// "key=value" lines of their descriptor files.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace platform::sim_names {

// 1 to 32 of [A-Za-z0-9_-]: safe as a file name in the simulator folder.
inline bool isValidName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// "0x" and four lower-case hex digits (more for values above 0xFFFF).
inline std::string hexId(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// The "key=value" lines of `text` (the value is everything after the first '='; a later line of
// the same key wins; lines without '=' are skipped). Callers bound `text` first.
inline std::map<std::string, std::string> keyValueLines(const std::string& text) {
  std::map<std::string, std::string> values;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }
  return values;
}

}  // namespace platform::sim_names
