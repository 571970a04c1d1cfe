// Texts both simulator layouts use: the names of interfaces and drives, and USB ids as text.
#pragma once

#include <cstdio>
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

}  // namespace platform::sim_names
