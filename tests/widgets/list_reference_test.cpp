// A sectioned list drawn by Cairo and Pango with the pinned fonts at scales 1 and 1.5: separators,
// section titles with their lines, the title line, the focused and hovered backgrounds and the
// scroll bar beside the rows, compared with the pictures in tests/widgets/reference/.
#include <string>

#include "list_fixture.h"
#include "support/image_compare.h"
#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/window/xViewTree.h"

namespace widgets_test {
namespace {

class ListReferenceImage : public ListTest {
 protected:
  // The real renderer, not the fixed-width one.
  ListReferenceImage() { setTextRenderer(nullptr); }

  void drawAndCompare(const char* monitor, const std::string& name) {
    adapter_.count = 12;
    adapter_.sections = {{0, 2, 22, 0, "Fruit"}, {3, 11, 22, 4, "Vegetables"}};
    ASSERT_NE(show("<ListView background=\"#FFFFFF\" layout_width=\"200\" layout_height=\"220\" "
                   "item_height=\"28\" item_space=\"1\" page_item_count=\"6\" scroll_type=\"2\" focus_type=\"2\" "
                   "slidable=\"true\" items_style=\"1\" section_count=\"2\" space_line_style=\"1\" "
                   "space_line_color=\"#A8AAB5\" section_title_space=\"1\" section_title_line_type=\"1\" "
                   "section_text_size=\"14\" section_text_margin=\"6\" section_text_align=\"left|center_vertical\" "
                   "title_space=\"2\" focusItemBG=\"TestRowPainter\">"
                   "<TextView id=\"title\" layout_height=\"wrap_content\" text=\"Groceries\" textSize=\"14\"/>"
                   "<ScrollBar id=\"scrollCtrl\" layout_width=\"8\" block=\"block.png\"/></ListView>",
                   monitor),
              nullptr);
    list_->titleView()->show();
    run();
    list_->setFocusedData(1);
    focusRow();
    mouse(list_->rowOfData(3), xEventMouseEnter);
    run();
    const surface_test::Snapshot snapshot = paintTree(list_);
    EXPECT_TRUE(testing_support::matchesReference(snapshot.pixels.data(), snapshot.width, snapshot.height,
                                                  snapshot.width * 4, "widgets", name));
  }
};

TEST_F(ListReferenceImage, SectionedListAtScale1) { drawAndCompare(kMonitor100, "list_scale_100"); }

TEST_F(ListReferenceImage, SectionedListAtScale150) { drawAndCompare(kMonitor150, "list_scale_150"); }

}  // namespace
}  // namespace widgets_test
