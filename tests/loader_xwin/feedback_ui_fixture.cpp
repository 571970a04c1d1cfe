/*
 * Puts the feedback tests on a scripted desktop and a private user configuration for as long as
 * the fixture lives. Answers queued by scriptChoice go to the programs the tested code runs, and
 * runsOf later picks the recorded command lines by program name. The picture and junk writers put
 * files into the temporary HOME and return their paths, ready to be scripted as a choice.
 */
#include "feedback_ui_fixture.h"

#include <cairo.h>

#include <algorithm>

#include "foundation/files.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/ini_file.h"

namespace feedback_ui_test {

FeedbackUiTest::FeedbackUiTest(app_widgets_test::Text text) : AppWidgetsTest(text) {
  platform::desktop::setBackend(&desktop_);
  pathFileMkdir(home_.path("config"));
  OpenUserConfig(home_.path("config/"));
}

// Members are destroyed after this body, so the configuration closes while its folder still exists
// and the backend is unset before desktop_ goes.
FeedbackUiTest::~FeedbackUiTest() {
  CloseUserConfig();
  platform::desktop::setBackend(nullptr);
}

// A cancel is status 1 with no output. Otherwise the names are joined by the separator and end in
// a newline, with status 0.
void FeedbackUiTest::scriptChoice(const std::vector<std::string>& names) {
  if (names.empty()) {
    desktop_.script({true, true, 1, "", false});
    return;
  }
  std::string output;
  for (const std::string& name : names) {
    if (!output.empty()) output += kChooserSeparator;
    output += name;
  }
  desktop_.script({true, true, 0, output + "\n", false});
}

std::string FeedbackUiTest::writePicture(const std::string& name, int width, int height, unsigned argb) {
  const std::string path = home_.path(name);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // Unpacks 0xAARRGGBB into fractions: 0xFF2060C0 gives alpha 1, red 32/255, green 96/255 and blue
  // 192/255.
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
  cairo_paint(cr);
  // A second colour in one corner, so a thumbnail shows which way up it is.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, width / 3.0, height / 3.0);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  return path;
}

std::string FeedbackUiTest::writeJunk(const std::string& name) {
  const std::string path = home_.path(name);
  const std::string text = "not a picture";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  return path;
}

std::vector<std::vector<std::string>> FeedbackUiTest::runsOf(const std::string& program) const {
  std::vector<std::vector<std::string>> found;
  for (const auto& argv : desktop_.runs()) {
    if (!argv.empty() && argv[0] == program) found.push_back(argv);
  }
  return found;
}

bool hasWord(const std::vector<std::string>& argv, const std::string& word) {
  return std::find(argv.begin(), argv.end(), word) != argv.end();
}

}  // namespace feedback_ui_test
