// One layout with every widget in its states, drawn by Cairo and Pango with the pinned fonts at
// scales 1 and 1.5 and compared with the pictures in tests/widgets/reference/.
#include <memory>
#include <string>

#include "support/image_compare.h"
#include "widgets_fixture.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xProgressBar.h"
#include "xwindow/widget/src/xRadioButton.h"
#include "xwindow/widget/src/xScrollBar.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xViewTree.h"

namespace widgets_test {
namespace {

class ReferenceImage : public WidgetsTest {
 protected:
  // The real renderer, not the fixed-width one.
  ReferenceImage() { setTextRenderer(nullptr); }

  template <typename Kind>
  Kind* find(xView* root, const char* id) {
    return dynamic_cast<Kind*>(root->findViewById(id));
  }

  void drawAndCompare(const char* monitor, const std::string& name) {
    auto root = makeRoot(monitor);
    ASSERT_TRUE(root->loadLayout("reference.xml"));
    // As showing the window does: the tree learns its scale, then is laid out.
    manager_.dispatchScaleChange(root.get(), root->getScale(1), 0, true);
    layOut(root.get());

    mouse(find<xButton>(root.get(), "hovered"), xEventMouseEnter);
    mouse(find<xButton>(root.get(), "pressed"), xEventMouseEnter);
    mouse(find<xButton>(root.get(), "pressed"), xEventMouseDown);
    find<xButton>(root.get(), "disabled")->setDisable(true);
    find<xProgressBar>(root.get(), "colourProgress")->setValue(40, false);
    find<xProgressBar>(root.get(), "pictureProgress")->setValue(70, false);
    find<xRadioButton>(root.get(), "radioOn")->setChecked(true);
    mouse(find<xRadioButton>(root.get(), "radioHover"), xEventMouseEnter);
    find<xScrollBar>(root.get(), "scroll")->SetScrollInfo(20, 100, 40);
    // The marquee after its pause and three steps.
    advance(2600);

    const surface_test::Snapshot snapshot = paintTree(root.get());
    EXPECT_TRUE(testing_support::matchesReference(snapshot.pixels.data(), snapshot.width, snapshot.height,
                                                  snapshot.width * 4, "widgets", name));
  }
};

TEST_F(ReferenceImage, EveryWidgetAtScale1) { drawAndCompare(kMonitor100, "widgets_scale_100"); }

TEST_F(ReferenceImage, EveryWidgetAtScale150) { drawAndCompare(kMonitor150, "widgets_scale_150"); }

}  // namespace
}  // namespace widgets_test
