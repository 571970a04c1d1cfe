// The launcher's widgets that load a layout file of their own into themselves, loaded again while
// they are on screen: a listener told that a child of that layout appears may delete the widget,
// which then reads nothing more (CComboBoxDrop's rows are with its own tests).
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <utility>

#include "app_widgets_fixture.h"
#include "loader_xwin/image_file_choose_box.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xLinearLayout.h"

namespace app_widgets_test {
namespace {

template <xView* (*Make)()>
xView* madeDeletingOnAppear() {
  return deletingOnAppear(Make());
}

struct LayoutCase {
  const char* name;
  const char* xml;        // the widget, shown, then loaded again on screen
  const char* className;  // a class of its own layout, registered for that load as one that
                          // deletes the widget as it appears
  xView* (*deleting)();
  xView* (*plain)();      // registered again afterwards
};

class LoadedOnScreenTest : public AppWidgetsTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(LoadedOnScreenTest, AWidgetDeletedWhileItsLayoutLoadsReadsNothingMore) {
  const LayoutCase& row = GetParam();
  xView* widget = showInWindow(row.xml);
  ASSERT_NE(widget, nullptr);
  run();
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(row.xml));
  registerViewClass(row.className, row.deleting);
  deleterOnAppear().doomed = widget;
  widget->loadFromXml(document.document_element());
  registerViewClass(row.className, row.plain);
  EXPECT_EQ(deleterOnAppear().doomed, nullptr);
  run();
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, LoadedOnScreenTest,
    testing::Values(LayoutCase{"UploadWaiting",
                               "<CFeedbackUploadWaittingWidget layout_width=\"300\" layout_height=\"200\"/>",
                               "LinearLayout", madeDeletingOnAppear<createLinearLayout>, createLinearLayout},
                    LayoutCase{"ImageFileChooseBox", "<CImageFileChooseBox layout_width=\"300\" layout_height=\"80\"/>",
                               "CImageFileChooseListItem", madeDeletingOnAppear<createImageFileChooseListItem>,
                               createImageFileChooseListItem}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app_widgets_test
