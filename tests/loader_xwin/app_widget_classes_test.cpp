// The application's widget classes are found by the names its layouts use.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app_widgets_fixture.h"
#include "xwindow/widget/src/xListViewStyle.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xViewHandler.h"

namespace app_widgets_test {
namespace {

// Creates one object for each name and checks its kind by what the object says of itself. A
// non-null result alone would not show that the name led to the right class, so the views are
// checked by their default id and the painter by its class name.
TEST_F(AppWidgetsTest, LayoutsFindEveryClassByItsElementName) {
  struct Case {
    const char* element;
    const char* idPrefix;
  };
  // Each view's default id names its class without the leading 'C' or 'x', and its address.
  for (const Case& c : {Case{"CComboBoxDrop", "@ComboBoxDrop:"}, Case{"EditScrollCtrl", "@EditScrollCtrl:"},
                        Case{"CFeedbackUploadWaittingWidget", "@FeedbackUploadWaittingWidget:"},
                        Case{"CImageFileChooseBox", "@ImageFileChooseBox:"},
                        Case{"CImageFileChooseListItem", "@ImageFileChooseListItem:"},
                        Case{"CFailImageHintView", "@FailImageHintView:"}, Case{"IconTextButton", "@IconTextButton:"},
                        Case{"MultiEditScrollView", "@MultiEditScrollView:"}, Case{"TabBar", "@TabBar:"}}) {
    std::unique_ptr<xView> view(createView(c.element));
    ASSERT_NE(view, nullptr) << c.element;
    char address[32];
    // The id ends in the object's own address, so the expected text is built after creation, with
    // the pointer taken as xView* and printed by %p.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(view.get()));
    EXPECT_EQ(view->m_strId, c.idPrefix + std::string(address));
  }
  // For the handlers only creation is checked.
  for (const char* handler : {"CEditHintTextHandle", "CMouseHoverRectHandle", "CToolTipHandle"}) {
    std::unique_ptr<xViewHandler> made(createHandler(handler));
    EXPECT_NE(made, nullptr) << handler;
  }
  const std::shared_ptr<xItemBGPainter> painter = createItemBGPainter("CComboBoxItemGPainter");
  ASSERT_NE(painter, nullptr);
  EXPECT_EQ(painter->getClassName(), "CComboBoxItemGPainter");
  // Compares the pointers, not the contents: a second request must return the very same object.
  EXPECT_EQ(createItemBGPainter("CComboBoxItemGPainter"), painter) << "one painter for every list";
}

}  // namespace
}  // namespace app_widgets_test
