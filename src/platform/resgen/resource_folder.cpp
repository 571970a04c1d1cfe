/*
 * Lists a resource folder, gives its files names and gathers faults as it goes instead of stopping
 * at the first. readFolder() runs the steps over one shared FolderContents, and their order
 * matters: the files must be listed before names are given, and both naming steps must be done
 * before unnamed files and duplicates are sought. A fault does not undo what was gathered, so a
 * caller must find the fault list empty before it relies on the names.
 */
#include "platform/resgen/resource_folder.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/resources.h"

namespace resgen {
namespace {

namespace fs = std::filesystem;

bool isPathCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '/' || c == '#' || c == '-';
}

// The path characters are also all the generated source may hold in its names and comments, so
// no name needs escaping there.
bool usesPathCharacters(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isPathCharacter);
}

std::string shown(const fs::path& folder, const std::string& relative) {
  return (folder / relative).generic_string();
}

void listFiles(const fs::path& folder, FolderContents& contents) {
  std::error_code walkError;
  fs::recursive_directory_iterator it(folder, walkError);
  // A failed increment sets walkError and ends the walk. The files found so far are kept, and the
  // later steps still run on them.
  for (; !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    std::error_code ignored;  // an entry that vanishes or cannot be asked is no regular file
    if (it->is_directory(ignored)) {
      // is_directory looks through links, so a link to a folder lands here. The iterator does not
      // enter it by default, and without this fault its files would be missing silently.
      if (it->is_symlink(ignored)) {
        contents.faults.push_back(shown(folder, relative) + ": a link to a folder is not followed");
      }
    } else if (!it->is_regular_file(ignored)) {
      contents.faults.push_back(shown(folder, relative) + ": not a regular file");
    } else if (relative != kListFileName) {
      // The whole relative path is compared, so only the list at the top of the tree is left out;
      // "sub/resources.list" counts as a file that needs a name.
      contents.files.push_back(relative);
    }
  }
  if (walkError) {
    contents.faults.push_back(folder.generic_string() + ": cannot read the folder: " +
                              walkError.message());
  }
  // The walk gives entries in no set order; sorting makes the later steps report faults in the
  // same order on every run.
  std::sort(contents.files.begin(), contents.files.end());
}

void nameByRule(const fs::path& folder, FolderContents& contents) {
  for (const std::string& path : contents.files) {
    if (!usesPathCharacters(path)) {
      contents.faults.push_back(shown(folder, path) +
                                ": has a character outside [A-Za-z0-9_./#-]; rename it");
      continue;
    }
    // No name from the rule is not a fault yet, since the list may still supply one; findUnnamed()
    // settles it afterwards.
    if (auto named = platform::resources::resourceNameFor(path)) {
      contents.names.push_back({path, named->name, named->type});
    }
  }
}

void nameByList(const fs::path& folder, FolderContents& contents) {
  const fs::path listPath = folder / kListFileName;
  std::ifstream list(listPath);
  if (!list) return;
  const std::set<std::string> present(contents.files.begin(), contents.files.end());
  std::string line;
  for (int lineNumber = 1; std::getline(list, line); ++lineNumber) {
    const std::string where = listPath.generic_string() + ":" + std::to_string(lineNumber) + ": ";
    std::istringstream fields(line);
    std::string path, name, type, extra;
    // A blank line is skipped but still counted, so the line numbers in faults match the file.
    if (!(fields >> path)) continue;
    if (!(fields >> name >> type) || (fields >> extra)) {
      contents.faults.push_back(where + "expected \"<path> <name> <type>\"");
    } else if (present.count(path) == 0) {
      // The path must match a walked one byte for byte: "./a.ini" is refused even when "a.ini"
      // exists.
      contents.faults.push_back(where + "no file " + shown(folder, path));
    } else if (!usesPathCharacters(name) || !usesPathCharacters(type)) {
      contents.faults.push_back(where + "name and type may only use [A-Za-z0-9_./#-]");
    } else {
      contents.names.push_back({path, name, type});
    }
  }
}

void findUnnamed(const fs::path& folder, FolderContents& contents) {
  std::set<std::string> named;
  for (const NamedFile& entry : contents.names) named.insert(entry.path);
  for (const std::string& path : contents.files) {
    // Paths with a bad character were reported by nameByRule() already; leaving them out here
    // avoids a second fault for the same file.
    if (usesPathCharacters(path) && named.count(path) == 0) {
      contents.faults.push_back(shown(folder, path) +
                                ": nothing names it (the rule names .xml, .png, .9.png, .gif and "
                                ".svg files with a name before the first \".\"); list it in " +
                                kListFileName);
    }
  }
}

void sortAndFindDuplicates(const fs::path& folder, FolderContents& contents) {
  auto less = [](const NamedFile& left, const NamedFile& right) {
    if (platform::resources::entryLess(left.name, left.type, right.name, right.type)) return true;
    if (platform::resources::entryLess(right.name, right.type, left.name, left.type)) return false;
    // The path breaks ties, so entries equal in name and type still have a fixed order.
    return left.path < right.path;
  };
  std::sort(contents.names.begin(), contents.names.end(), less);
  for (std::size_t i = 1; i < contents.names.size(); ++i) {
    const NamedFile& previous = contents.names[i - 1];
    const NamedFile& current = contents.names[i];
    // After the sort a neighbour is never smaller, so "not less" means equal. "a.9.png" and
    // "a.png" both become IDB_PNG_A of type PNG and meet here. Listing a file under the very name
    // the rule gives it is caught too.
    if (!platform::resources::entryLess(previous.name, previous.type, current.name, current.type)) {
      contents.faults.push_back(shown(folder, previous.path) + " as " + previous.name + " " +
                                previous.type + " and " + shown(folder, current.path) + " as " +
                                current.name + " " + current.type +
                                ": one name and type twice (case is ignored)");
    }
  }
}

}  // namespace

FolderContents readFolder(const fs::path& folder) {
  FolderContents contents;
  listFiles(folder, contents);
  nameByRule(folder, contents);
  nameByList(folder, contents);
  findUnnamed(folder, contents);
  sortAndFindDuplicates(folder, contents);
  return contents;
}

}  // namespace resgen
