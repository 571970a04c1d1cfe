/*
 * Keeps an INI file as a table in memory, answers lookups from that table and writes the whole
 * file again when a value is set. Open reads the text and parse fills the table; SetValue edits a
 * copy, renders it to disk and then swaps the copy in. The public methods hold one non-recursive
 * mutex while they work, so parse and render run under it and must not lock it again. The free
 * functions at the end share one store for the process, which must be opened before they can find
 * or change values.
 */
#include "loader_xwin/ini_file.h"

#include <cstdio>
#include <memory>

#include "foundation/files.h"
#include "xwindow/kernel/xlog.h"

namespace {

// Tabs are not trimmed, so they stay part of a name or value. For " a b " first is 1 and last is
// 3, and substr(1, 3) gives "a b".
std::string trimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Used by SetValue: parse splits on line ends, so a text holding one would come back as different
// lines than were stored.
bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// The file, or false when it is missing, unreadable or too large.
bool readBounded(const std::string& path, std::string& text) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(open_file(path, "rb"), &std::fclose);
  if (!file) {
    xLog(xLogError, "Can not open file %s", path.c_str());
    return false;
  }
  text.clear();
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, n);
    // Tested after each chunk, so memory use stays within one buffer of the limit. A file of
    // exactly kMaxFileBytes passes.
    if (text.size() > IniFile::kMaxFileBytes) {
      xLog(xLogError, "Can not read file %s: larger than %zu bytes", path.c_str(), IniFile::kMaxFileBytes);
      return false;
    }
  }
  // fread returns 0 at the end and on an error alike. Without this test a partly read file would
  // count as whole, and the next SetValue would write back just that part.
  if (std::ferror(file.get())) {
    xLog(xLogError, "Can not read file %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool IniFile::Open(const std::string& folder, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = folder + name;
  // Cleared before the read, so a failed Open leaves no values from the previous file.
  sections_.clear();
  std::string text;
  if (!readBounded(path_, text)) {
    // Rewriting a file we could not read would drop what the sharing application keeps there.
    writable_ = !pathFileExist(path_);
    return false;
  }
  writable_ = true;
  parse(text);
  return true;
}

void IniFile::parse(const std::string& text) {
  // Keys ahead of the first section line are stored under the empty section name.
  std::string current;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    for (std::size_t i = start; i < end; ++i) {
      if (text[i] != '\r') line += text[i];
    }
    // For a last line without '\n' this lands one past the size, which ends the loop.
    start = end + 1;
    if (line.empty()) continue;
    const std::size_t firstChar = line.find_first_not_of(" \t");
    if (firstChar != std::string::npos && line[firstChar] == '[') {
      const std::size_t close = line.find(']', firstChar);
      // Without a ']' the name runs to the line's end: "[ab" has size 3, so substr(1, 2) gives
      // "ab".
      const std::size_t nameEnd = close == std::string::npos ? line.size() : close;
      current = trimBlanks(line.substr(firstChar + 1, nameEnd - firstChar - 1));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // "//a=b" has its slash at 0 and '=' at 3 and is skipped; "dir=/tmp" has them at 4 and 3 and
    // is kept.
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && slash < equals) continue;
    // The first '=' splits the line, so "a = b = c" stores "b = c" under "a". A repeated key keeps
    // its last value, and a section enters the table with its first key.
    sections_[current][trimBlanks(line.substr(0, equals))] = trimBlanks(line.substr(equals + 1));
  }
}

bool IniFile::GetValue(const std::string& section, const std::string& key, std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  Section* found = sections_.find(section);
  if (found == nullptr) return false;
  const std::string* stored = found->find(key);
  if (stored == nullptr) return false;
  value = *stored;
  return true;
}

bool IniFile::SetValue(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(value)) {
    xLog(xLogError, "IniFile refuses a line break in [%s] %s", section.c_str(), key.c_str());
    return false;
  }
  // The path is empty before Open and after Clear.
  if (path_.empty()) return false;
  if (!writable_) {
    xLog(xLogError, "IniFile keeps %s unchanged: it exists but could not be read", path_.c_str());
    return false;
  }
  // The stored values change only once the new file is in place.
  Sections changed = sections_;
  changed[section][key] = value;
  const std::size_t slash = path_.rfind('/');
  // A slash at 0 means the file lies in the root folder, which needs no making.
  if (slash != std::string::npos && slash > 0) pathFileMkdir(path_.substr(0, slash));
  if (!replaceFileContents(path_, render(changed))) {
    xLog(xLogError, "Can not open file %s", path_.c_str());
    return false;
  }
  sections_ = std::move(changed);
  return true;
}

void IniFile::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  path_.clear();
  writable_ = false;
  sections_.clear();
}

std::string IniFile::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return render(sections_);
}

// The order comes from the table, not from the file that was read. One key gives "[s]", "k = v"
// and an empty line; parse trims the blanks around '=' again, so the values survive the round
// trip.
std::string IniFile::render(const Sections& sections) {
  std::string text;
  sections.forEach([&text](const std::string& name, const Section& keys) {
    text += "[" + name + "]\r\n";
    keys.forEach([&text](const std::string& key, const std::string& value) { text += key + " = " + value + "\r\n"; });
    text += "\r\n";
  });
  return text;
}

namespace {

std::unique_ptr<IniFile>& userConfig() {
  static std::unique_ptr<IniFile> store;
  return store;
}

}  // namespace

void OpenUserConfig(const std::string& folder) {
  // Opening again reuses the object, and Open replaces its path and values.
  if (!userConfig()) userConfig() = std::make_unique<IniFile>();
  userConfig()->Open(folder, "user.ini");
}

bool GetUserConfigBool(const std::string& section, const std::string& key) {
  std::string value;
  if (!GetUserConfigString(section, key, value)) return true;
  return value == "true";
}

bool GetUserConfigString(const std::string& section, const std::string& key, std::string& value) {
  return userConfig() && userConfig()->GetValue(section, key, value);
}

bool SetUserConfigBool(const std::string& section, const std::string& key, bool value) {
  // The spelling must match the exact comparison in GetUserConfigBool.
  return SetUserConfigString(section, key, value ? "true" : "false");
}

bool SetUserConfigString(const std::string& section, const std::string& key, const std::string& value) {
  return userConfig() && userConfig()->SetValue(section, key, value);
}

void CloseUserConfig() {
  if (userConfig()) userConfig()->Clear();
  userConfig().reset();
}
