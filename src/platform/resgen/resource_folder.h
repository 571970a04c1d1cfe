// What zrb-resgen reads: the files of a resource folder and the names they get, from the name rule
// (platform/resources.h) and the folder's "resources.list", with every fault that must stop the
// build.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace resgen {

// Not a resource itself: lines "<path> <name> <type>" naming files the rule cannot name (blank
// lines are skipped). A listed file keeps any name the rule gives it as well.
inline constexpr const char* kListFileName = "resources.list";

struct NamedFile {
  std::string path;  // relative to the folder, "/" between folders
  std::string name;
  std::string type;
};

struct FolderContents {
  std::vector<std::string> files;  // relative paths in byte order, the list file left out
  std::vector<NamedFile> names;    // ordered as the table is (platform::resources::entryLess)
  std::vector<std::string> faults; // one line each, naming the files; empty when the folder is fit
};

// Reads the folder tree under `folder` (folder links are not followed: they are faults, like any
// entry that is not a folder or a regular file). Faults: a path with a character outside
// [A-Za-z0-9_./#-]; a file nothing names; a (name, type) given twice ignoring ASCII case; a list
// line that is not three fields, names a file that is not in the folder, or has a name or type
// outside the path characters.
FolderContents readFolder(const std::filesystem::path& folder);

}  // namespace resgen
