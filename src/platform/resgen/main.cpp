// zrb-resgen <folder> <out.cpp> [<function>]: compiles a resource folder into a C++ table (see
// platform/resources.h). Exit status 0 when <out.cpp> was written; 1, with one line per fault on
// standard error, when the folder is not fit or the file cannot be written (an older <out.cpp> is
// then left as it was).
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/resgen/resource_folder.h"
#include "platform/resgen/table_source.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultFunction = "resourceTable";

bool isIdentifier(const std::string& text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text) {
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '_') return false;
  }
  return true;
}

void report(const std::string& line) { std::fprintf(stderr, "zrb-resgen: %s\n", line.c_str()); }

// Written beside the target and renamed over it, so a build never sees half a file.
bool writeFile(const fs::path& target, const std::string& text) {
  std::error_code ignored;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ignored);
  const fs::path temporary = target.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) fs::remove(temporary, ignored);
  return !error;
}

int run(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    report("usage: zrb-resgen <folder> <out.cpp> [<function>]");
    return 1;
  }
  fs::path folder = fs::path(argv[1]).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // "res/" names the folder "res"
  const fs::path output = argv[2];
  const std::string function = argc == 4 ? argv[3] : kDefaultFunction;
  if (!isIdentifier(function)) {
    report("\"" + function + "\" is not a C++ function name");
    return 1;
  }
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    report(folder.generic_string() + ": not a folder");
    return 1;
  }

  const resgen::FolderContents contents = resgen::readFolder(folder);
  for (const std::string& fault : contents.faults) report(fault);
  if (!contents.faults.empty()) return 1;

  std::string fault;
  const auto source = resgen::tableSource(folder, contents, function, fault);
  if (!source) {
    report(fault);
    return 1;
  }
  if (!writeFile(output, *source)) {
    report(output.generic_string() + ": cannot be written");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    report(e.what());
    return 1;
  }
}
