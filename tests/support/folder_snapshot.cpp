#include "support/folder_snapshot.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace testing_support {

Snapshot snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  Snapshot entries;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder, error))) return entries;
  for (auto item = fs::recursive_directory_iterator(folder, error); !error && item != fs::recursive_directory_iterator();
       item.increment(error)) {
    const std::string name = fs::relative(item->path(), folder).string();
    if (item->is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(item->path()).string();
    } else if (item->is_directory()) {
      entries[name] = "/";
    } else {
      std::ifstream in(item->path(), std::ios::binary);
      entries[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

}  // namespace testing_support
