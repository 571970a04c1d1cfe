// The fonts the toolkit's tests see: only DejaVu Sans (regular and bold) and WenQuanYi Micro Hei,
// unhinted, gray anti-aliased, through a fontconfig file that the build makes in its own folder
// (with its own cache). Every program linking xwindow_test_support points FONTCONFIG_FILE at it
// before main, so no test can reach the fonts before they are pinned.
#pragma once

#include <string>

namespace testing_support {

// The build's test fontconfig file.
std::string testFontconfigFile();

// Points FONTCONFIG_FILE at it, replacing any value; aborts with a message when the file is
// missing. Must run before the process's first text call: fontconfig reads it once.
void pinTestFonts();

}  // namespace testing_support
