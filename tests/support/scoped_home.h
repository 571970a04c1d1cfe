// Points HOME and the XDG base folders at a fresh temporary folder for the lifetime of the object
// and restores the previous values afterwards; the folder and everything in it is then removed.
// The application roots the process keeps (foundation/app_folders.h: one set, or the new
// application's once worked out from HOME) are reset at both ends, so none outlives its home.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace testing_support {

class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  // The temporary folder (HOME), without a trailing separator.
  const std::string& root() const { return root_; }

  // A path under the temporary folder.
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testing_support
