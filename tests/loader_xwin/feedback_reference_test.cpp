// The feedback window and the result box drawn with the pinned fonts and the launcher's own
// language tables on the headless desktop, compared with tests/loader_xwin/reference/<window>.png
// within the shared tolerance (ZRB_UPDATE_REFERENCES=1 remakes them on purpose).
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "feedback_ui_fixture.h"
#include "loader_xwin/feedback_msg_box.h"
#include "loader_xwin/feedback_widget.h"
#include "loader_xwin/image_file_choose_box.h"
#include "loader_xwin/launcher_main.h"
#include "platform/resources.h"
#include "support/image_compare.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/window/xWindowObject.h"

namespace feedback_ui_test {
namespace {

class FeedbackReferenceTest : public FeedbackUiTest {
 protected:
  FeedbackReferenceTest() : FeedbackUiTest(app_widgets_test::Text::Pinned) {
    platform::resources::useTable(resourceTable_res());
    // The fonts chosen for Latin runs inside Chinese texts depend on what the process drew
    // first: an English text is drawn before anything else, so a test run alone draws as one run
    // after others.
    useLanguage(false);
    xView* warmUp = showInWindow(
        "<TextView id=\"warmUp\" layout_width=\"200\" layout_height=\"30\" textSize=\"13\" text=\"10/300 QQ\"/>");
    if (warmUp != nullptr) {
      loop_.backend().pushPaint(warmUp->getHostWindow()->getHandle());
      run();
    }
  }

};

using WindowParam = std::tuple<int, bool, float>;  // tab, Chinese, scale

class FeedbackWindowReferenceTest : public FeedbackReferenceTest, public testing::WithParamInterface<WindowParam> {};

TEST_P(FeedbackWindowReferenceTest, TheWindow) {
  const auto [tab, chinese, scale] = GetParam();
  useLanguage(chinese);
  setScale(scale);
  loader_.allowUpload = true;
  auto* widget = new CFeedbackWidget(tab);
  widget->loadLayout(CFeedbackWidget::kLayout);
  CFeedbackReport report([](const FeedbackInfo&) {});
  widget->Initialize("", report);
  widget->show(xShowToTop | xShowActivate);
  run();
  scriptChoice({writePicture("blue.png", 90, 60, 0xFF2060C0), writePicture("green.png", 40, 80, 0xFF10C29B),
                writeJunk("broken.png")});
  widget->chooser()->addPictures();
  widget->describeEdit()->setText(chinese ? "连接后屏幕一直是黑的" : "The screen stays black after connecting");
  widget->directoryEdit()->setText("/home/user/exports");
  run();
  const std::string name = std::string("feedback_widget_tab") + std::to_string(tab) + (chinese ? "_zh_" : "_en_") +
                           std::to_string(static_cast<int>(scale * 100));
  EXPECT_TRUE(looksLike(widget, name));
}

INSTANTIATE_TEST_SUITE_P(TabsLanguagesScales, FeedbackWindowReferenceTest,
                         testing::Combine(testing::Values(0, 1), testing::Bool(), testing::Values(1.0f, 2.0f)));

TEST_F(FeedbackReferenceTest, TheResultBoxWithoutAFile) {
  useLanguage(false);
  auto* box = new CFeedbackMessageBox(0);
  box->ShowResult({"`?Thank for you feedback!", "pop_icon_success.svg", 0, ""}, xShowToTop | xShowActivate);
  run();
  EXPECT_TRUE(looksLike(box, "feedback_msg_box_no_file"));
}

TEST_F(FeedbackReferenceTest, TheResultBoxWithAFile) {
  useLanguage(false);
  auto* box = new CFeedbackMessageBox(0);
  box->ShowResult({"`?Log upload failed, The export is successful, you can view your exported file",
                   "pop_icon_error.svg", 0, home_.path("export.zip")},
                  xShowToTop | xShowActivate);
  run();
  EXPECT_TRUE(looksLike(box, "feedback_msg_box_with_file"));
}

}  // namespace
}  // namespace feedback_ui_test
