// The settings file config.ini in the application root's "config" folder (see app_folders.h): one
// process-wide store that reads the file once, at its first use, answers typed queries with
// defaults, and rewrites the whole file after every change. Section and key names are compared
// exactly (case-sensitive). A key present with an empty value counts as missing.
//
// The file is never read again during the process: edits made by another program meanwhile are
// not seen and are replaced by the store's copy at its next write. A file that starts with the
// UTF-8 byte-order mark is accepted; the file is always written without one, through
// replaceFileContents (files.h): a new file renamed over it, so a failed write leaves the old file
// whole, or, where its folder takes no new name, the old file written over in place, which only a
// failure during that write (an I/O error, a full disk) leaves part old. The mark's bytes
// elsewhere are part of the name or value they stand in, and a rewrite keeps them there (a first
// key that starts with them is written after an empty line).
//
// No operation reports an error: a missing, unreadable or oversized (over 1 MiB) file behaves as an
// empty one, an unusable value yields the default, and a failed save keeps the new value in memory
// only. Any thread may call; one mutex serialises the load, every lookup and every write with its
// save.
#pragma once

#include <memory>
#include <mutex>
#include <string>

class ConfigStore {
 public:
  ConfigStore();
  ~ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  // The value read as a boolean by its first character: 1, t, T, y, Y and "on" (any case) are
  // true; 0, f, F, n, N and "of..." (any case) false. Missing: `defaultValue`, written back as
  // "true"/"false" when `writeDefault`. Any other value: `defaultValue`, and it replaces the value
  // in the file when `writeDefault`.
  bool getConfigBool(const std::string& section, const std::string& key, bool defaultValue, bool writeDefault);

  // The value as a decimal number with optional sign, or hexadecimal after "0x"/"0X". A value of
  // more than 63 characters or with anything after the number gives `defaultValue` and is left as
  // it is. Missing: `defaultValue`, written back with "%ld" when `writeDefault`.
  long getConfigLong(const std::string& section, const std::string& key, long defaultValue, bool writeDefault);

  // The value; missing: `defaultValue`, written back when `writeDefault`.
  std::string getConfigString(const std::string& section, const std::string& key, const std::string& defaultValue,
                              bool writeDefault);

  // Sets the value printed with "%ld" (the section is made when missing) and saves.
  void setConfigLong(const std::string& section, const std::string& key, long value);

 private:
  struct Document;

  // Loads the file on first use. Called with the mutex held.
  void loadOnce();
  // The value of the key, null when missing or empty. Called with the mutex held.
  const char* findValue(const std::string& section, const std::string& key) const;
  // Writes the whole document to the file. Called with the mutex held.
  void save();

  std::mutex mutex_;
  std::string path_;  // empty until the first load
  std::unique_ptr<Document> document_;
};

// The process-wide store, made on first use and never destroyed (threads may read settings while
// the process exits).
ConfigStore& getConfigStore();
