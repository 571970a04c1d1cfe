// The C++ source of a resource table: every named file's bytes as a constant array, and the table
// of platform/resources.h behind one function.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/resgen/resource_folder.h"

namespace resgen {

// The source defining `const platform::resources::Table& <function>()` for a fit folder (no
// faults). The same folder contents give the same bytes: no time, no absolute path. Empty when a
// file cannot be read, with the reason in `fault`.
std::optional<std::string> tableSource(const std::filesystem::path& folder,
                                       const FolderContents& contents, const std::string& function,
                                       std::string& fault);

}  // namespace resgen
