// The application's widget classes are found by the names its layouts use.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_widgets_fixture.h"
#include "xwindow/widget/src/xListViewStyle.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xViewHandler.h"

namespace app_widgets_test {
namespace {

TEST_F(AppWidgetsTest, LayoutsFindEveryClassByItsElementName) {
  struct Case {
    const char* element;
    const char* idPrefix;
  };
  for (const Case& c : {Case{"CComboBoxDrop", "@CComboBoxDrop:"}, Case{"EditScrollCtrl", "@EditScrollCtrl:"},
                        Case{"CFeedbackUploadWaittingWidget", "@CFeedbackUploadWaittingWidget:"},
                        Case{"MultiEditScrollView", "@MultiEditScrollView:"}, Case{"TabBar", "@TabBar:"}}) {
    std::unique_ptr<xView> view(createView(c.element));
    ASSERT_NE(view, nullptr) << c.element;
    EXPECT_EQ(view->m_strId.rfind(c.idPrefix, 0), 0u) << view->m_strId;
  }
  for (const char* handler : {"CEditHintTextHandle", "CMouseHoverRectHandle", "CToolTipHandle"}) {
    std::unique_ptr<xViewHandler> made(createHandler(handler));
    EXPECT_NE(made, nullptr) << handler;
  }
  std::unique_ptr<xItemBGPainter> painter(createItemBGPainter("CComboBoxItemGPainter"));
  ASSERT_NE(painter, nullptr);
  EXPECT_EQ(painter->getClassName(), "CComboBoxItemGPainter");
}

}  // namespace
}  // namespace app_widgets_test
