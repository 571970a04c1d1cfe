#include "support/pinned_fonts.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {

std::string testFontconfigFile() { return ZRB_TEST_FONTCONFIG_FILE; }

void pinTestFonts() {
  const std::string file = testFontconfigFile();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "pinned test fonts: %s is missing; configure the build again\n", file.c_str());
    std::abort();
  }
  ::setenv("FONTCONFIG_FILE", file.c_str(), 1);
}

namespace {

// Runs before main in every program this object is linked into (see tests/support/CMakeLists.txt).
const bool g_fontsPinned = (pinTestFonts(), true);

}  // namespace

}  // namespace testing_support
