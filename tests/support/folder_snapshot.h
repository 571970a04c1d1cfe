// What a folder holds, to compare file for file before and after an install or a fault.
#pragma once

#include <map>
#include <string>

namespace testing_support {

// Every entry under `folder` by relative path: a file's bytes, "-> target" for a link (never
// followed), "/" for a folder. Empty when `folder` is missing.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::string& folder);

}  // namespace testing_support
