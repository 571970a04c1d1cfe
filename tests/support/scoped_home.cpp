/*
 * Moves the process into a throwaway home and back. The constructor makes the folder, saves the
 * old variables, sets new ones and only then resets the application roots; the destructor resets
 * the roots, restores the variables and deletes the tree last.
 */
#include "support/scoped_home.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "foundation/app_folders.h"

namespace testing_support {
namespace {

// Has to name every variable that the constructor's layout sets, since only these are saved and
// restored.
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_RUNTIME_DIR"};

void resetAppRoots() {
  setAppRootPath("");
  setNewAppRootPath("");
}

}  // namespace

ScopedHome::ScopedHome() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorbelle-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  root_ = buffer.data();

  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    // An empty optional records that the variable was unset, which differs from its being set to
    // an empty string.
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  const std::pair<const char*, std::string> layout[] = {
      {"HOME", root_},
      {"XDG_CONFIG_HOME", root_ + "/.config"},
      {"XDG_DATA_HOME", root_ + "/.local/share"},
      {"XDG_CACHE_HOME", root_ + "/.cache"},
      {"XDG_RUNTIME_DIR", root_ + "/run"},
  };
  for (const auto& [name, value] : layout) {
    std::filesystem::create_directories(value);
    ::chmod(value.c_str(), 0700);
    ::setenv(name, value.c_str(), 1);
  }
  resetAppRoots();
}

ScopedHome::~ScopedHome() {
  resetAppRoots();
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable so the tree can go.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symlinks are skipped because chmod follows them and would change a folder outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(root_, ignored);
}

}  // namespace testing_support
