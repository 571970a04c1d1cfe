#include "foundation/config_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/paths.h"

// The one translation unit that holds the INI library's implementation.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace {

// config.ini is a small hand-edited file; anything larger is not ours to load into memory.
constexpr long long kMaxFileSize = 1024 * 1024;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The whole file, or nothing when it is missing, unreadable or larger than kMaxFileSize.
std::string readSmallFile(const std::string& path) {
  FilePtr file(open_file(path, "rb"));
  if (!file) return {};
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0 || info.st_size > kMaxFileSize) return {};
  std::string data(static_cast<std::size_t>(info.st_size), '\0');
  const std::size_t n = std::fread(data.data(), 1, data.size(), file.get());
  if (n != data.size()) return {};
  return data;
}

// The boolean reading of a non-empty value; -1 when the value is none of the known forms.
int booleanValue(const char* value) {
  switch (value[0]) {
    case '1': case 't': case 'T': case 'y': case 'Y':
      return 1;
    case '0': case 'f': case 'F': case 'n': case 'N':
      return 0;
    case 'o': case 'O':
      if (value[1] == 'n' || value[1] == 'N') return 1;
      if (value[1] == 'f' || value[1] == 'F') return 0;
      return -1;
    default:
      return -1;
  }
}

}  // namespace

struct ConfigStore::Document {
  // No UTF-8 conversion, one value per key, single-line values.
  CSimpleIniCaseA ini{false, false, false};
};

ConfigStore::ConfigStore() : document_(std::make_unique<Document>()) {}

ConfigStore::~ConfigStore() = default;

void ConfigStore::loadOnce() {
  if (!path_.empty()) return;
  const std::string folder = pathJoin(getAppRootPath(), "config");
  pathFileMkdir(folder);
  path_ = pathJoin(folder, "config.ini");
  const std::string data = readSmallFile(path_);
  // A file that cannot be parsed behaves as an empty one.
  if (!data.empty() && document_->ini.LoadData(data) < 0) document_->ini.Reset();
}

const char* ConfigStore::findValue(const std::string& section, const std::string& key) const {
  const char* value = document_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

void ConfigStore::save() {
  std::string data;
  // Never with a byte-order mark, even when the file was read with one.
  if (document_->ini.Save(data, false) < 0) return;
  // A first key whose name starts with the mark's bytes (read from a mark past the file's start)
  // would lose them to the next load, which takes them for the file's mark: an empty first line
  // keeps them in the key.
  if (data.compare(0, std::strlen(SI_UTF8_SIGNATURE), SI_UTF8_SIGNATURE) == 0) data.insert(0, "\n");
  replaceFileContents(path_, data);
}

bool ConfigStore::getConfigBool(const std::string& section, const std::string& key, bool defaultValue,
                                bool writeDefault) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadOnce();
  if (const char* value = findValue(section, key)) {
    const int parsed = booleanValue(value);
    if (parsed >= 0) return parsed == 1;
  }
  if (writeDefault) {
    document_->ini.SetBoolValue(section.c_str(), key.c_str(), defaultValue);
    save();
  }
  return defaultValue;
}

long ConfigStore::getConfigLong(const std::string& section, const std::string& key, long defaultValue,
                                bool writeDefault) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadOnce();
  if (findValue(section, key) != nullptr) {
    return document_->ini.GetLongValue(section.c_str(), key.c_str(), defaultValue);
  }
  if (writeDefault) {
    document_->ini.SetLongValue(section.c_str(), key.c_str(), defaultValue);
    save();
  }
  return defaultValue;
}

std::string ConfigStore::getConfigString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue, bool writeDefault) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadOnce();
  if (const char* value = findValue(section, key)) return value;
  if (writeDefault) {
    document_->ini.SetValue(section.c_str(), key.c_str(), defaultValue.c_str());
    save();
  }
  return defaultValue;
}

void ConfigStore::setConfigLong(const std::string& section, const std::string& key, long value) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadOnce();
  document_->ini.SetLongValue(section.c_str(), key.c_str(), value);
  save();
}

ConfigStore& getConfigStore() {
  // Never destroyed: threads still running during the process's exit may read settings.
  static ConfigStore* store = new ConfigStore;
  return *store;
}
