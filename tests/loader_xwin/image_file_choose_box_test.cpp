// The picture chooser on the headless desktop with a scripted file chooser: how many pictures it
// keeps, which dialog it opens, deleting, opening a picture, and the slots' states and thumbnails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feedback_ui_fixture.h"
#include "loader_xwin/image_file_choose_box.h"
#include "support/signal_counter.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/window/xWindowObject.h"

namespace feedback_ui_test {
namespace {

using Paths = std::vector<std::string>;

class ChooserTest : public FeedbackUiTest {
 protected:
  CImageFileChooseBox* showChooser() {
    auto* box = dynamic_cast<CImageFileChooseBox*>(showInWindow(
        "<CImageFileChooseBox id=\"ImageFileChooseBox\" layout_width=\"wrap_content\" layout_height=\"68\" "
        "layout_marginLeft=\"10\" layout_marginTop=\"10\"/>",
        100, 100, 420, 100));
    if (box != nullptr) box->init();
    run();
    return box;
  }

  // Clicks the add button of the empty slot, the chooser answering with `names`.
  void addThroughDialog(CImageFileChooseBox* box, const Paths& names) {
    scriptChoice(names);
    const std::size_t slot = box->paths().size();
    ASSERT_LT(slot, box->items().size());
    click(box->items()[slot]->addButton());
  }

  void click(xView* view) {
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isAppeared());
    const std::uintptr_t handle = view->getHostWindow()->getHandle();
    const xPoint point = centreOf(view);
    loop_.backend().pushMouseMove(handle, point);
    loop_.backend().pushMouseDown(handle, point);
    loop_.backend().pushMouseUp(handle, point);
    run();
  }

  std::vector<std::vector<std::string>> choosers() const { return runsOf("zenity"); }
};

TEST_F(ChooserTest, SlotsFollowTheCount) {
  CImageFileChooseBox* box = showChooser();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->items().size(), 5u);
  EXPECT_EQ(box->maxCount(), 5);
  // Nothing chosen: the first slot is the add button, the others are gone.
  EXPECT_TRUE(box->items()[0]->isVisible());
  EXPECT_EQ(box->items()[0]->state(), CImageFileChooseListItem::kEmpty);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(box->items()[i]->m_visibility, xGone) << i;

  addThroughDialog(box, {home_.path("a.png"), home_.path("b.png")});
  ASSERT_EQ(box->paths(), (Paths{home_.path("a.png"), home_.path("b.png")}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(box->items()[i]->state(), CImageFileChooseListItem::kPicture) << i;
    EXPECT_EQ(box->items()[i]->path(), box->paths()[i]);
    EXPECT_FALSE(box->items()[i]->addButton()->isVisible()) << i;
    EXPECT_TRUE(box->items()[i]->deleteButton()->isVisible()) << i;
  }
  EXPECT_EQ(box->items()[2]->state(), CImageFileChooseListItem::kEmpty);
  EXPECT_TRUE(box->items()[2]->isVisible());
  EXPECT_TRUE(box->items()[2]->addButton()->isVisible());
  EXPECT_FALSE(box->items()[2]->deleteButton()->isVisible());
  EXPECT_EQ(box->items()[3]->m_visibility, xGone);
}

TEST_F(ChooserTest, FiveChosenWithTwoAttachedKeepsTheFirstThree) {
  CImageFileChooseBox* box = showChooser();
  ASSERT_NE(box, nullptr);
  addThroughDialog(box, {"/p/1.png", "/p/2.png"});
  addThroughDialog(box, {"/p/3.png", "/p/4.png", "/p/5.png", "/p/6.png", "/p/7.png"});
  EXPECT_EQ(box->paths(), (Paths{"/p/1.png", "/p/2.png", "/p/3.png", "/p/4.png", "/p/5.png"}));
  // Full: every slot shows a picture and none is the add button.
  for (CImageFileChooseListItem* item : box->items()) {
    EXPECT_EQ(item->state(), CImageFileChooseListItem::kPicture);
    EXPECT_TRUE(item->isVisible());
  }
  // Both dialogs were the multiple one, owned by the chooser's window and filtered to pictures.
  const auto runs = choosers();
  ASSERT_EQ(runs.size(), 2u);
  const std::string owner = "--attach=" + std::to_string(box->getHostWindow()->getHandle());
  for (const auto& argv : runs) {
    EXPECT_TRUE(hasWord(argv, "--multiple"));
    EXPECT_TRUE(hasWord(argv, owner));
    EXPECT_TRUE(hasWord(argv, "--title=Open File"));
    EXPECT_TRUE(hasWord(argv, "--file-filter=Image (*.png;*.jpg;*.bmp) | *.png *.jpg *.bmp"));
    EXPECT_EQ(argv, FileChooserArguments(box->getHostWindow()->getHandle(), "Open File", "",
                                         "Image (*.png;*.jpg;*.bmp)", "", true))
        << "nothing else: no start folder, no start file";
  }
}

// A chooser answering with more names than it may give: the first ones are taken as far as there
// are slots, and the cut is logged.
TEST_F(ChooserTest, AnAnswerPastTheNameBoundStillAddsItsFirstPictures) {
  CImageFileChooseBox* box = showChooser();
  ASSERT_NE(box, nullptr);
  testing_support::ToolkitLogCapture log;
  Paths names;
  for (std::size_t i = 0; i <= kChooserMaxNames; ++i) names.push_back("/p/" + std::to_string(i) + ".png");
  addThroughDialog(box, names);
  EXPECT_EQ(box->paths(), (Paths{"/p/0.png", "/p/1.png", "/p/2.png", "/p/3.png", "/p/4.png"}));
  EXPECT_EQ(log.count("Dead loop break at", xLogInfo), 1);
  EXPECT_FALSE(box->isChooserOpen());
}

TEST_F(ChooserTest, DuplicatesAreDropped) {
  CImageFileChooseBox* box = showChooser();
  ASSERT_NE(box, nullptr);
  addThroughDialog(box, {"/p/a.png", "/p/b.png", "/p/a.png"});
  EXPECT_EQ(box->paths(), (Paths{"/p/a.png", "/p/b.png"}));
  // Exact bytes: another spelling of a name is another picture.
  addThroughDialog(box, {"/p/b.png", "/p/A.png", "/p//a.png"});
  EXPECT_EQ(box->paths(), (Paths{"/p/a.png", "/p/b.png", "/p/A.png", "/p//a.png"}));
}

TEST_F(ChooserTest, OneSlotLeftOpensTheSingleDialogAndCancelChangesNothing) {
  CImageFileChooseBox* box = showChooser();
  ASSERT_NE(box, nullptr);
  addThroughDialog(box, {"/p/1.png", "/p/2.png", "/p/3.png", "/p/4.png"});
  addThroughDialog(box, {});  // cancelled
  EXPECT_EQ(box->paths().size(), 4u);
  addThroughDialog(box, {"/p/5.png"});
  EXPECT_EQ(box->paths().size(), 5u);
  EXPECT_EQ(box->paths().back(), "/p/5.png");
  const auto runs = choosers();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(hasWord(runs[0], "--multiple"));
  const std::uintptr_t owner = box->getHostWindow()->getHandle();
  EXPECT_EQ(runs[1], FileChooserArguments(owner, "Open File", "", "Image (*.png;*.jpg;*.bmp)", "", false));
  EXPECT_EQ(runs[2], runs[1]);
  // A full chooser has no add button to click.
  for (CImageFileChooseListItem* item : box->items()) EXPECT_FALSE(item->addButton()->isVisible());
}

// Without a chooser program nothing changes here; the box says so to its window.
TEST_F(ChooserTest, NoChooserInstalledChangesNothingAndIsSignalled) {
  CImageFileChooseBox* box = showChooser();
  ASSERT_NE(box, nullptr);
  testing_support::SignalCounter missing;
  box->m_signalChooserMissing.connect(&missing, &testing_support::SignalCounter::onSignal);
  desktop_.script({false, false, -1, "", false});
  click(box->items()[0]->addButton());
  EXPECT_TRUE(box->paths().empty());
  EXPECT_FALSE(box->isChooserOpen());
  EXPECT_EQ(missing.count, 1);
  EXPECT_EQ(choosers().size(), 1u);
  EXPECT_TRUE(box->items()[0]->addButton()->isVisible());
}

TEST_F(ChooserTest, DeleteRemovesThatPictureAndTheOthersMoveUp) {
  CImageFileChooseBox* box = showChooser();
  ASSERT_NE(box, nullptr);
  addThroughDialog(box, {"/p/1.png", "/p/2.png", "/p/3.png"});
  click(box->items()[1]->deleteButton());
  EXPECT_EQ(box->paths(), (Paths{"/p/1.png", "/p/3.png"}));
  EXPECT_EQ(box->items()[1]->path(), "/p/3.png");
  EXPECT_EQ(box->items()[2]->state(), CImageFileChooseListItem::kEmpty);
  EXPECT_TRUE(box->items()[2]->isVisible());
  EXPECT_EQ(box->items()[3]->m_visibility, xGone);
  // Deleting down to none leaves the add button alone.
  click(box->items()[0]->deleteButton());
  click(box->items()[0]->deleteButton());
  EXPECT_TRUE(box->paths().empty());
  EXPECT_TRUE(box->items()[0]->addButton()->isVisible());
  EXPECT_EQ(box->items()[1]->m_visibility, xGone);
}

TEST_F(ChooserTest, DoubleClickOpensThePictureWithItsProgram) {
  CImageFileChooseBox* box = showChooser();
  ASSERT_NE(box, nullptr);
  const std::string picture = writePicture("my picture.png", 30, 20, 0xFF2060C0);
  addThroughDialog(box, {picture});
  CImageFileChooseListItem* item = box->items()[0];
  const std::uintptr_t handle = item->getHostWindow()->getHandle();
  const xRect rect = item->getLayoutRect();
  // Away from the delete button in the top right corner.
  const xPoint point{rect.left + 10, rect.bottom - 10};
  loop_.backend().pushMouseMove(handle, point);
  loop_.backend().pushMouseDown(handle, point);
  loop_.backend().pushMouseUp(handle, point);
  loop_.backend().pushDoubleClick(handle, point);
  loop_.backend().pushMouseUp(handle, point);
  run();
  const auto opened = runsOf("xdg-open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (std::vector<std::string>{"xdg-open", picture}));
  EXPECT_EQ(box->paths(), Paths{picture});

  // The empty slot's double-click opens nothing.
  const xRect empty = box->items()[1]->getLayoutRect();
  const xPoint emptyPoint{empty.left + 10, empty.bottom - 10};
  scriptChoice({});  // its add button takes the first click of the double-click
  loop_.backend().pushMouseMove(handle, emptyPoint);
  loop_.backend().pushMouseDown(handle, emptyPoint);
  loop_.backend().pushMouseUp(handle, emptyPoint);
  loop_.backend().pushDoubleClick(handle, emptyPoint);
  loop_.backend().pushMouseUp(handle, emptyPoint);
  run();
  EXPECT_EQ(runsOf("xdg-open").size(), 1u);
}

TEST_F(ChooserTest, ThumbnailsFollowTheScaleAndAnUndecodablePictureStaysWithoutOne) {
  CImageFileChooseBox* box = showChooser();
  ASSERT_NE(box, nullptr);
  const std::string wide = writePicture("wide.png", 120, 40, 0xFFC04020);
  const std::string junk = writeJunk("junk.png");
  addThroughDialog(box, {wide, junk, home_.path("missing.png")});
  ASSERT_EQ(box->paths(), (Paths{wide, junk, home_.path("missing.png")}));
  const xImage& thumbnail = box->items()[0]->thumbnail();
  ASSERT_FALSE(thumbnail.isNull());
  EXPECT_EQ(thumbnail.width(), 68);
  EXPECT_EQ(thumbnail.height(), 68);
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(box->items()[i]->thumbnail().isNull()) << i;
    EXPECT_EQ(box->items()[i]->state(), CImageFileChooseListItem::kPicture) << i;
    // Still there to be deleted.
    EXPECT_TRUE(box->items()[i]->deleteButton()->isAppeared()) << i;
    EXPECT_FALSE(box->items()[i]->deleteButton()->getLayoutRect().isEmpty()) << i;
  }
  setScale(2.0f);
  run();
  ASSERT_FALSE(box->items()[0]->thumbnail().isNull());
  EXPECT_EQ(box->items()[0]->thumbnail().width(), 136);
  EXPECT_EQ(box->items()[0]->thumbnail().height(), 136);
}

}  // namespace
}  // namespace feedback_ui_test
