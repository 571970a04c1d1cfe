// The application's widgets drawn with the pinned fonts on the headless desktop, compared with
// tests/loader_xwin/reference/<window>.png within the shared tolerance (a mismatch writes the
// actual picture and the difference; ZRB_UPDATE_REFERENCES=1 remakes them on purpose).
#include <gtest/gtest.h>

#include <string>

#include "app_widgets_fixture.h"
#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/tips.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "support/image_compare.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

namespace app_widgets_test {
namespace {

// Shared set-up for the picture tests. The pinned fonts and the one language are chosen before a
// widget is made, so a picture does not change with the fonts or the locale of the machine that
// runs the test.
class AppReferenceTest : public AppWidgetsTest {
 protected:
  AppReferenceTest() : AppWidgetsTest(Text::Pinned) { useLanguage(false); }

};

class DropListReferenceTest : public AppReferenceTest, public testing::WithParamInterface<float> {};

TEST_P(DropListReferenceTest, TheOpenList) {
  setScale(GetParam());
  auto* combo = dynamic_cast<CComboBoxDrop*>(showInWindow(
      "<CComboBoxDrop id=\"comb\" layout_width=\"200\" layout_height=\"32\" layout_marginLeft=\"20\" "
      "layout_marginTop=\"30\"/>"));
  ASSERT_NE(combo, nullptr);
  combo->addItem("English", "English");
  // This row's value is the one set below, so the list opens with its second row as the current
  // one. The third row's text cannot fit a box 200 wide, which puts the shortening of long text
  // into the picture.
  combo->addItem("`?Lang", "Chinese_S");
  combo->addItem("A language name far too long for its row", "long");
  combo->setValue("Chinese_S");
  run();
  // The loop runs before this call so that the combo box is settled in its window, and again after
  // it so that the list's own window can come up before it is compared.
  ASSERT_TRUE(combo->openDropList());
  run();
  ASSERT_NE(combo->dropList(), nullptr);
  // The scale goes into the picture's name as a whole percentage: 2.0f gives "200", so the list is
  // compared with combobox_drop_list_scale_200.
  const std::string scale = std::to_string(static_cast<int>(GetParam() * 100));
  EXPECT_TRUE(looksLike(combo->dropList(), "combobox_drop_list_scale_" + scale));
  EXPECT_TRUE(looksLike(combo, "combobox_drop_scale_" + scale));
}

INSTANTIATE_TEST_SUITE_P(Scales, DropListReferenceTest, testing::Values(1.0f, 2.0f));

TEST_F(AppReferenceTest, ThePopUpTip) {
  auto* base = new CPopTipWindowBase();
  base->m_strId = "base";
  base->m_width = 400;
  base->m_height = 300;
  // The rectangle is given as x, y, width and height, and is set before show() so that the window
  // comes up in its place.
  toRootLayoutParams(base->getLayoutInParent())->m_rectLogic.setXYWH(300, 200, 400, 300);
  base->show(xShowToTop | xShowActivate);
  run();
  base->ShowPopTip("Reset the device failed!", kPopTipError);
  run();
  ASSERT_NE(base->popTip(), nullptr);
  // The fake clock is not advanced after ShowPopTip, so a tip that goes away with time is still
  // there to be drawn.
  EXPECT_TRUE(looksLike(base->popTip(), "pop_tip_widget"));
  base->close();
  run();
}

TEST_F(AppReferenceTest, TheToolTip) {
  xView* view = showInWindow(
      "<View id=\"tipped\" layout_width=\"100\" layout_height=\"40\" mouseAcceptable=\"true\" "
      "mouseTrackable=\"true\"><CToolTipHandle text=\"Extend Display\"/></View>");
  ASSERT_NE(view, nullptr);
  // The backend takes the cursor in screen coordinates but the mouse move in the window's own,
  // hence the conversion for the first call only.
  loop_.backend().setCursorPosition(screenPointOf(view, {10, 10}));
  loop_.backend().pushMouseMove(view->getHostWindow()->getHandle(), {10, 10});
  run();
  // The tip waits for the pointer to rest. One second of fake time is enough for its frame to
  // exist, which the assertion on frame() relies on.
  advance(1000);
  auto* handle = dynamic_cast<CToolTipHandle*>(view->m_pHandler);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle->frame(), nullptr);
  EXPECT_TRUE(looksLike(handle->frame(), "tool_tip_text"));
}

TEST_F(AppReferenceTest, TheWaitingView) {
  auto* waiting = dynamic_cast<CFeedbackUploadWaittingWidget*>(showInWindow(
      "<CFeedbackUploadWaittingWidget id=\"wait\" layout_width=\"match_parent\" layout_height=\"match_parent\"/>"));
  ASSERT_NE(waiting, nullptr);
  EXPECT_TRUE(looksLike(waiting, "feedback_upload_waitting_widget"));
}

}  // namespace
}  // namespace app_widgets_test
