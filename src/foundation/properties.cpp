/*
 * Keeps the process's properties as text in one map behind a mutex. The typed setters turn their
 * value into text, and the typed getters parse it again, so a value written as one type can be
 * read as another. Each call takes the lock on its own: a read followed by a write is not one
 * atomic step.
 */
#include "foundation/properties.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace {

class PropertyStore {
 public:
  // Never destroyed, so that threads still running during the process's exit can use it.
  static PropertyStore& instance() {
    static PropertyStore* store = new PropertyStore;
    return *store;
  }

  std::optional<std::string> get(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Returns a copy made under the lock, so a later set by another thread cannot change what the
    // caller holds.
    return it->second;
  }

  void set(const std::string& key, std::string value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.insert_or_assign(key, std::move(value));
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

// The decimal reading of a stored value, clamped to the int range.
int decimalValue(const std::string& text) {
  // Read as long so that a larger number can be clamped: "3000000000" gives INT_MAX instead of a
  // wrapped value.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

bool getPropertyBool(const std::string& key, bool defaultValue) {
  const auto value = PropertyStore::instance().get(key);
  // The default counts only for a missing key. A stored "true" has no digits, reads as 0 and gives
  // false even when the default is true.
  return value ? decimalValue(*value) == 1 : defaultValue;
}

int getPropertyInt(const std::string& key, int defaultValue) {
  const auto value = PropertyStore::instance().get(key);
  return value ? decimalValue(*value) : defaultValue;
}

std::string getPropertyString(const std::string& key, const std::string& defaultValue) {
  return PropertyStore::instance().get(key).value_or(defaultValue);
}

void setPropertyBool(const std::string& key, bool value) {
  PropertyStore::instance().set(key, value ? "1" : "0");
}

void setPropertyInt(const std::string& key, int value) {
  PropertyStore::instance().set(key, std::to_string(value));
}

void setPropertyString(const std::string& key, const std::string& value) {
  PropertyStore::instance().set(key, value);
}
