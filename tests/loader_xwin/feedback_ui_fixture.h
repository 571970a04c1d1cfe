// The feedback views' test ground: the application widgets' fixture with the desktop's programs
// scripted (file and folder choosers, opener, file manager), a temporary HOME with user.ini open
// in it, the scripted loader, and pictures written into HOME.
#pragma once

#include <string>
#include <vector>

#include "app_widgets_fixture.h"
#include "platform/desktop.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"

namespace feedback_ui_test {

class FeedbackUiTest : public app_widgets_test::AppWidgetsTest {
 protected:
  explicit FeedbackUiTest(app_widgets_test::Text text = app_widgets_test::Text::FixedWidth);
  ~FeedbackUiTest() override;

  // The chooser answers with these names (cancelled when empty).
  void scriptChoice(const std::vector<std::string>& names);
  // A width x height PNG in HOME, filled with `argb`; its path.
  std::string writePicture(const std::string& name, int width, int height, unsigned argb);
  // A file in HOME that no decoder takes; its path.
  std::string writeJunk(const std::string& name);
  // Every program the desktop was asked to run or start, in order.
  std::vector<std::vector<std::string>> desktopRuns() const { return desktop_.runs(); }
  // Runs whose first word is `program`.
  std::vector<std::vector<std::string>> runsOf(const std::string& program) const;

  testing_support::ScopedHome home_;
  platform::desktop::ScriptedBackend desktop_;
  testing_support::FakeLoaderApi loader_;

 private:
  testing_support::ScopedLoaderApi loaderScope_{loader_};
};

// Whether `argv` holds `word`.
bool hasWord(const std::vector<std::string>& argv, const std::string& word);

}  // namespace feedback_ui_test
