// The small INI store of user.ini, a file the sharing application reads too: the written form
// (sections and keys in hash order, "key = value", CRLF line ends) is what that program expects.
// Read once on Open, replaced whole on every change (renamed over, or written in place where its
// folder takes no new name: see replaceFileContents).
//
// Lines: a section line's first non-blank character is '['; the name runs to the first ']' (or
// the line's end), blanks trimmed. A key line holds '=' with no '/' before it; key and value are
// trimmed of blanks (' ' only). Other lines are ignored; "\r" is dropped on reading.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <utility>

// A string-keyed table iterated in the order the sharing application writes: 100 buckets by the
// hash below, the most recently added entry first within a bucket.
template <class V>
class IniHashTable {
 public:
  static constexpr std::size_t kBuckets = 100;

  // h = h * 131 + c over the bytes as signed chars, in unsigned 32-bit arithmetic.
  static std::size_t bucketOf(const std::string& key) {
    std::uint32_t h = 0;
    for (char c : key) {
      const std::int32_t byte = static_cast<signed char>(c);
      h = h * 131u + static_cast<std::uint32_t>(byte);
    }
    return (h & 0x7fffffffu) % kBuckets;
  }

  V* find(const std::string& key) {
    for (auto& entry : buckets_[bucketOf(key)]) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  V& operator[](const std::string& key) {
    if (V* found = find(key)) return *found;
    auto& bucket = buckets_[bucketOf(key)];
    bucket.emplace_front(key, V());
    return bucket.front().second;
  }
  void clear() {
    for (auto& bucket : buckets_) bucket.clear();
  }
  template <class F>
  void forEach(F visit) const {
    for (const auto& bucket : buckets_) {
      for (const auto& entry : bucket) visit(entry.first, entry.second);
    }
  }

 private:
  std::array<std::list<std::pair<std::string, V>>, kBuckets> buckets_;
};

class IniFile {
 public:
  // Larger files are taken as unreadable.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  // Reads folder + name (no separator added). False, with an empty store, when the file cannot be
  // read. When it does not exist, a later SetValue creates it; when it exists but is unreadable
  // or too large, SetValue fails and the file is never overwritten.
  bool Open(const std::string& folder, const std::string& name);
  // True and `value` filled when section and key exist; otherwise false, `value` untouched.
  bool GetValue(const std::string& section, const std::string& key, std::string& value);
  // Stores the value and rewrites the file. False, with file and stored values as before, when
  // the write fails, no path is set, the file was not readable, or a text holds a line break.
  bool SetValue(const std::string& section, const std::string& key, const std::string& value);
  // Forgets the path and every value.
  void Clear();

  // The file's text for the stored values, as SetValue writes it.
  std::string written() const;

 private:
  using Section = IniHashTable<std::string>;
  using Sections = IniHashTable<Section>;

  static std::string render(const Sections& sections);
  void parse(const std::string& text);

  mutable std::mutex mutex_;
  std::string path_;
  bool writable_ = false;
  Sections sections_;
};

// The process's user.ini (UI thread). Reads answer the defaults while it is not open.
void OpenUserConfig(const std::string& folder);
// "true" when the store is closed or the key is missing; else whether the value is exactly "true".
bool GetUserConfigBool(const std::string& section, const std::string& key);
bool GetUserConfigString(const std::string& section, const std::string& key, std::string& value);
// False when the store is not open or the write failed.
bool SetUserConfigBool(const std::string& section, const std::string& key, bool value);
bool SetUserConfigString(const std::string& section, const std::string& key, const std::string& value);
void CloseUserConfig();
