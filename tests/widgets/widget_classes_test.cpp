// The widget classes in the registries: a layout naming every element makes each class.
#include <memory>
#include <string>

#include "widgets_fixture.h"
#include "xwindow/widget/src/CHintTextHandle.h"
#include "xwindow/widget/src/widget_classes.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xComboBox.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xProgressBar.h"
#include "xwindow/widget/src/xRadioButton.h"
#include "xwindow/widget/src/xScrollBar.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/widget/src/xValueHandler.h"
#include "xwindow/window/class_registries.h"

namespace widgets_test {
namespace {

// Each instantiation is a plain function, so the table below can hold it as a pointer. A null view
// gives false, and a class derived from Kind passes too.
template <typename Kind>
bool isKind(xView* view) {
  return dynamic_cast<Kind*>(view) != nullptr;
}

// The table follows the order of the root's children in every_widget.xml, because the loop walks
// the siblings in step with it. An element put between them in the layout needs its row at the
// same place here; elements after the last row are not looked at by the loop.
TEST_F(WidgetsTest, ALayoutNamingEveryElementMakesEachClass) {
  // The fixture's constructor has registered the classes already.
  registerWidgetClasses();  // again: nothing changes
  auto root = makeRoot(kMonitor100);
  ASSERT_TRUE(root->loadLayout("every_widget.xml"));
  const struct {
    const char* id;
    const char* element;
    bool (*check)(xView*);
  } expected[] = {
      {"text", "TextView", isKind<xTextView>},       {"button", "Button", isKind<xButton>},
      {"image", "ImageView", isKind<xImageView>},    {"progress", "ProgressBar", isKind<xProgressBar>},
      {"radio", "RadioButton", isKind<xRadioButton>}, {"scroll", "ScrollBar", isKind<xScrollBar>},
      {"busy", "AnimationBox", isKind<xAnimationBox>}, {"list", "ListView", isKind<xListView>},
      {"combo", "ComboBox", isKind<xComboBox>},
  };
  xView* child = root->m_pChild;
  for (const auto& e : expected) {
    // Has to stop the test, as the lines below read through the pointer.
    ASSERT_NE(child, nullptr) << e.element;
    EXPECT_EQ(child->m_strId, e.id);
    EXPECT_TRUE(e.check(child)) << e.element;
    child = child->m_pNextSibling;
  }
  // Handlers are not children, so the loop does not meet them; each is reached through the
  // m_pHandler of its view.
  auto* hinted = dynamic_cast<xTextView*>(root->findViewById("text"));
  ASSERT_NE(hinted, nullptr);
  EXPECT_NE(dynamic_cast<CHintTextHandle*>(hinted->m_pHandler), nullptr);
  EXPECT_FALSE(loop_.log().contains("Unknow attribute"));
  auto* combo = dynamic_cast<xComboBox*>(root->findViewById("combo"));
  ASSERT_NE(combo, nullptr);
  EXPECT_NE(dynamic_cast<xComboBoxHandler*>(combo->m_pHandler), nullptr);
  xView* valued = root->findViewById("valued");
  ASSERT_NE(valued, nullptr);
  auto* valueHandler = dynamic_cast<xValueHandler*>(valued->m_pHandler);
  ASSERT_NE(valueHandler, nullptr);
  EXPECT_EQ(valueHandler->typeTag(), xValueHandler::kTypeTag);

  // A view made without a layout gets an id that begins with its element name. rfind with position
  // 0 tests only the start of the string, so 0 means the prefix is there.
  std::unique_ptr<xView> made(createView("Button"));
  EXPECT_EQ(made->m_strId.rfind("@Button:", 0), 0u) << made->m_strId;
}

}  // namespace
}  // namespace widgets_test
