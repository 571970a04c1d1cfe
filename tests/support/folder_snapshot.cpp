#include "support/folder_snapshot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace testing_support {

Snapshot snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  Snapshot entries;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder, error))) return entries;
  for (auto item = fs::recursive_directory_iterator(folder, error); !error && item != fs::recursive_directory_iterator();
       item.increment(error)) {
    // Each path comes once: its entry is built in place (g++ 12's optimiser takes an assignment
    // over a fresh entry for an overlapping copy).
    std::string name = fs::relative(item->path(), folder).string();
    if (item->is_symlink()) {
      entries.emplace(std::move(name), "-> " + fs::read_symlink(item->path()).string());
    } else if (item->is_directory()) {
      entries.emplace(std::move(name), "/");
    } else {
      std::ifstream in(item->path(), std::ios::binary);
      entries.emplace(std::move(name), std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  return entries;
}

}  // namespace testing_support
