// The main window and the message box as their windows present them (headless, pinned fonts,
// English texts), compared with tests/loader_xwin/reference/.
#include <string>

#include "foundation/files.h"
#include "loader_xwin/msg_box.h"
#include "loader_xwin/translation.h"
#include "main_window_fixture.h"
#include "support/image_compare.h"
#include "support/scoped_home.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/xWindowObject.h"

namespace main_window_test {
namespace {

// Checks the look of the main window and the message box by comparing the last frame each
// presented with a stored image. The constructor installs the translator and loads the English
// table before a test makes its window, and the destructor takes both away again. A test brings
// the window into a scene, runs the loop until idle so that the frame is presented, and passes the
// root view on to the comparison.
class MainWindowReference : public MainWindowTest {
 protected:
  MainWindowReference() {
    setTextTranslator(&TranslateText);
    useLanguage("English");
  }
  ~MainWindowReference() override {
    setTextTranslator(nullptr);
    UninitLanguage();
  }

  // The user's choice in user.ini ("English", "Chinese_S"), and its table loaded.
  void useLanguage(const std::string& name) {
    const std::string folder = GetAppDataPath() + "/config";
    // An ASSERT leaves only this function, so after a failed write the table is not loaded and the
    // test itself carries on.
    ASSERT_TRUE(pathFileMkdir(folder));
    const std::string ini = "[Setting]\nstrWebLanguage=" + name + "\n";
    ASSERT_TRUE(writeFile(folder + "/user.ini", ini.data(), static_cast<int>(ini.size())));
    LoadLanguageTable();
  }

  // The last frame the window of `root` presented.
  ::testing::AssertionResult presentedMatches(xView* root, const std::string& name) {
    xPlatform::HeadlessWindow* fake = fakeOf(root);
    // The presence check comes first because back() on an empty list is undefined.
    if (fake == nullptr || fake->presents().empty()) return ::testing::AssertionFailure() << "nothing presented";
    const xPlatform::HeadlessImage& frame = fake->presents().back().frame;
    // The row stride is in bytes at four per pixel: a frame 560 wide passes 2240.
    return testing_support::matchesReference(frame.pixels.data(), frame.width, frame.height, frame.width * 4,
                                             "loader_xwin", name);
  }

  // As a member it exists before the constructor body writes user.ini, and it outlives the
  // destructor body.
  testing_support::ScopedHome home_;
};

TEST_F(MainWindowReference, FailurePageWithTheTitleButtons) {
  CMainWindow* window = makeWindow();
  window->ShowPage(4);
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_TRUE(presentedMatches(window, "main_window_failure_en_100"));
}

TEST_F(MainWindowReference, ConnectingPageWithoutThem) {
  CMainWindow* window = makeWindow();
  EXPECT_TRUE(presentedMatches(window, "main_window_connecting_en_100"));
}

TEST_F(MainWindowReference, MessageBox) {
  processorState = 1;
  CMainWindow* window = makeWindow();
  window->ShowMsgBoxOnQueue();
  ASSERT_TRUE(loop_.runUntilIdle());
  ASSERT_NE(window->msgBox(), nullptr);
  EXPECT_TRUE(presentedMatches(window->msgBox(), "msg_box_en_100"));
}

TEST_F(MainWindowReference, ChineseFailurePageAndMessageBox) {
  // Replaces the constructor's English before any view is made.
  useLanguage("Chinese_S");
  processorState = 1;
  CMainWindow* window = makeWindow();
  window->ShowPage(4);
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_TRUE(presentedMatches(window, "main_window_failure_zh_100"));
  window->ShowMsgBoxOnQueue();
  ASSERT_TRUE(loop_.runUntilIdle());
  ASSERT_NE(window->msgBox(), nullptr);
  EXPECT_TRUE(presentedMatches(window->msgBox(), "msg_box_zh_100"));
}

}  // namespace
}  // namespace main_window_test
