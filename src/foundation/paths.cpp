/*
 * Takes path strings apart and puts them together by searching for separators from either end. The
 * three small search functions return kNone when they find nothing, and the callers turn that into
 * their special cases for empty, root and separator-only paths. Splitting, joining and appending
 * work on the text alone; pathReal also asks for the current folder.
 */
#include "foundation/paths.h"

#include <unistd.h>

#include <vector>

namespace {

constexpr std::size_t kNone = std::string::npos;

std::size_t lastNonSeparator(const std::string& s, std::size_t from = kNone) {
  if (s.empty()) return kNone;
  std::size_t i = from == kNone ? s.size() - 1 : from;
  // `from` must be a valid index. The test for 0 comes before the decrement, because an unsigned
  // index would wrap around.
  for (;; --i) {
    if (!isPathSeparator(s[i])) return i;
    if (i == 0) return kNone;
  }
}

// Searches below `before`, which is itself left out; with `before` 0 there is nothing to search.
std::size_t lastSeparator(const std::string& s, std::size_t before) {
  for (std::size_t i = before; i-- > 0;) {
    if (isPathSeparator(s[i])) return i;
  }
  return kNone;
}

std::size_t firstNonSeparator(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!isPathSeparator(s[i])) return i;
  }
  return kNone;
}

}  // namespace

std::string pathJoin(std::string a, std::string b) {
  const std::size_t d = lastNonSeparator(a);
  if (d == kNone) return a + b;
  const std::size_t f = firstNonSeparator(b);
  if (f == kNone) return a.substr(0, d + 1) + "/";
  const std::size_t g = lastNonSeparator(b);
  // For "a//" and "/b/", d is 0, f and g are both 1, and the result is "a/b".
  return a.substr(0, d + 1) + "/" + b.substr(f, g - f + 1);
}

std::string pathJoin(std::string a, std::string b, std::string c) {
  // Joining from the left lets an empty middle part vanish: "a", "" and "c" give "a/" first, then
  // "a/c".
  return pathJoin(pathJoin(std::move(a), std::move(b)), std::move(c));
}

std::string pathJoin(std::string a, std::string b, std::string c, std::string d) {
  return pathJoin(pathJoin(std::move(a), std::move(b), std::move(c)), std::move(d));
}

void pathSplit(std::string path, std::string& dir, std::string& base) {
  dir.clear();
  base.clear();
  const std::size_t b = lastNonSeparator(path);
  if (b == kNone) {
    dir = path;
    return;
  }
  const std::size_t c = lastSeparator(path, b);
  if (c == kNone) {
    if (b == path.size() - 1) {
      base = path;
    } else {
      dir = path.substr(0, b + 1);
    }
    return;
  }
  // For "D:\a\\b\" b is 6 and c is 5, so the base is "b"; the search back from c then stops at 3,
  // which leaves "D:\a" as the folder.
  base = path.substr(c + 1, b - c);
  const std::size_t f = c == 0 ? kNone : lastNonSeparator(path, c);
  // When everything before the name is separators, the folder is the root: keep one separator.
  dir = f == kNone ? path.substr(0, c == 0 ? 1 : c) : path.substr(0, f + 1);
}

std::string pathDirName(std::string path) {
  std::string dir, base;
  pathSplit(std::move(path), dir, base);
  return dir;
}

std::string pathBaseName(std::string path) {
  std::string dir, base;
  pathSplit(std::move(path), dir, base);
  return base;
}

std::string pathAppend(std::string path, std::string suffix) {
  const std::size_t d = lastNonSeparator(path);
  if (d == kNone) return suffix;
  std::string out = path.substr(0, d + 1) + suffix;
  // Only the first separator of a trailing run is put back, in its own form: "dir//" with ".bak"
  // gives "dir.bak/".
  if (d + 1 < path.size()) out += path[d + 1];
  return out;
}

std::string pathReal(std::string path) {
  if (path.empty()) return path;
  std::string absolute = path;
  if (!isPathSeparator(path[0])) {
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    absolute = std::string(cwd.data()) + "/" + path;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t end = start;
    while (end < absolute.size() && !isPathSeparator(absolute[end])) ++end;
    const std::string part = absolute.substr(start, end - start);
    if (part == "..") {
      // A ".." with nothing left to remove is dropped, so the result cannot climb above the root:
      // "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  if (out.empty()) return "/";
  // A trailing separator of the input survives as one "/": "/a/./b/../c\" gives "/a/c/".
  if (isPathSeparator(path.back())) out += "/";
  return out;
}
