// The icon-text button's measure, text area and placement, and the application's styles, with
// the fixed-width text renderer (10 px a character) and a 16 x 16 icon.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../xwindow/surface_fixture.h"
#include "loader_xwin/app_styles.h"
#include "loader_xwin/icon_text_button.h"
#include "loader_xwin/program_classes.h"
#include "support/fixed_width_text.h"
#include "support/ui_loop.h"
#include "xwindow/kernel/xgraphic.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xViewEvent.h"
#include "xwindow/window/xWindowManager.h"

namespace {

class IconTextButtonTest : public ::testing::Test {
 protected:
  IconTextButtonTest() {
    RegisterProgramClasses();
    setCurrentWindowManager(&manager_);
  }
  ~IconTextButtonTest() override { setCurrentWindowManager(nullptr); }

  // A button made from its layout element, with a 16 x 16 icon, laid out at 100 x 32 (scale 1).
  xIconTextButton* load(const std::string& attributes) {
    pugi::xml_document document;
    const std::string xml = "<IconTextButton layout_width=\"100\" layout_height=\"32\" text=\"abc\" " + attributes + "/>";
    EXPECT_TRUE(document.load_string(xml.c_str()));
    xView* view = createView("IconTextButton");
    auto* button = dynamic_cast<xIconTextButton*>(view);
    EXPECT_NE(button, nullptr);
    button->loadFromXml(document.document_element());
    button->m_src.image.createBitmap(16, 16);
    buttons_.emplace_back(button);
    // The button is its own root, laid out as its window would.
    manager_.layoutViewInBoundRect(button, {0, 0, 100, 32});
    return button;
  }

  // Where the text was drawn when the button painted its content.
  xRect paintedTextRect(xIconTextButton* button) {
    surface_test::PaintedSurface surface(200, 100);
    text_.clearDraws();
    xPainter painter(&surface.screen(), button->getLayoutRect(), xRegion(button->getLayoutRect()));
    EXPECT_TRUE(button->paintContent(painter));
    EXPECT_EQ(text_.draws().size(), 1u);
    if (text_.draws().empty()) return {};
    return text_.draws().back().rect.offsetBy(-button->getLayoutRect().left, -button->getLayoutRect().top);
  }

  testing_support::UiLoop loop_;
  testing_support::FixedWidthTextRenderer text_;
  xWindowManager manager_;
  std::vector<std::unique_ptr<xIconTextButton>> buttons_;
};

TEST_F(IconTextButtonTest, DefaultsAndAttributes) {
  xIconTextButton* plain = load("");
  EXPECT_EQ(plain->orientation(), xIconTextButton::kHorizontal);
  EXPECT_EQ(plain->iconTextDistance(), 0);
  EXPECT_EQ(plain->getAlign(), xGravityLeft | xGravityCenterVertical);
  EXPECT_EQ(plain->m_strId.rfind("@IconTextButton:", 0), 0u);
  xIconTextButton* given =
      load("orientation=\"0\" icontextdistance=\"6\" backgroundPress=\"p.png\" backgroundHover=\"h.png\"");
  EXPECT_EQ(given->orientation(), xIconTextButton::kVertical);
  EXPECT_EQ(given->iconTextDistance(), 6);
  EXPECT_EQ(given->m_backgroundPress.name, "p.png");
  EXPECT_EQ(given->m_backgroundHover.name, "h.png");
}

// Attributes -> wrap size, the text area and where the text is drawn (button-local).
TEST_F(IconTextButtonTest, MeasureTextAreaAndPlacement) {
  struct Case {
    const char* attributes;
    int wrapWidth;
    int wrapHeight;
    int textAreaRight;
    int textLeft;
    int textTop;
  };
  // Text "abc": 30 x 20 (the default size 20); icon 16 x 16.
  const Case cases[] = {
      // Icon first, text after the distance, the group at the left.
      {"icontextdistance=\"4\"", 50, 20, 80, 20, 6},
      // The horizontal gravity right puts the text first.
      {"icontextdistance=\"4\" gravity=\"right|center_vertical\"", 50, 20, 80, 0, 6},
      // The group centred: (100 - 50) / 2 = 25, text after icon and distance.
      {"icontextdistance=\"4\" align=\"center\"", 50, 20, 80, 45, 6},
      // Vertical: icon above, the text 16 + 2 below the group's top; the widest of both.
      {"orientation=\"0\" icontextdistance=\"2\" align=\"center\"", 30, 38, 100, 35, -3 + 16 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    xIconTextButton* button = load(c.attributes);
    EXPECT_EQ(button->wrapContentWidth(), c.wrapWidth);
    EXPECT_EQ(button->wrapContentHeight(), c.wrapHeight);
    EXPECT_EQ(button->getTextRect().right, c.textAreaRight);
    const xRect text = paintedTextRect(button);
    EXPECT_EQ(text.left, c.textLeft);
    EXPECT_EQ(text.top, c.textTop);
    EXPECT_EQ(text.width(), 30);
  }
}

// A picture of one colour, `width` x `height`.
xImage solidPicture(int width, int height, std::uint32_t argb) {
  xImage image;
  EXPECT_TRUE(image.createBitmap(width, height));
  cairo_t* cr = cairo_create(image.bitmap()->surface());
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_mark_dirty(image.bitmap()->surface());
  return image;
}

// State -> the background drawn: the press picture while pressed, the hover picture while only
// hovered, the view's own background otherwise; state colours, when given, win over pictures.
TEST_F(IconTextButtonTest, BackgroundPicturesFollowTheState) {
  struct Case {
    const char* attributes;
    bool hovered;
    bool pressed;
    std::uint32_t middle;
  };
  const Case cases[] = {
      {"background=\"#FF0000FF\"", false, false, 0xFF0000FF},
      {"background=\"#FF0000FF\"", true, false, 0xFF00FF00},
      {"background=\"#FF0000FF\"", true, true, 0xFFFF0000},
      {"bgColorNormal=\"#FF101010\" bgColorHover=\"#FF202020\"", true, false, 0xFF202020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.attributes << " hovered " << c.hovered << " pressed " << c.pressed);
    xIconTextButton* button = load(c.attributes);
    button->m_backgroundPress.image = solidPicture(100, 32, 0xFFFF0000);
    button->m_backgroundHover.image = solidPicture(100, 32, 0xFF00FF00);
    xMouseEvent event(xEventMouseEnter, 1, 0, {5, 5});
    if (c.hovered) button->onMouseEnter(event);
    if (c.pressed) button->onMouseDown(event);
    surface_test::PaintedSurface surface(100, 32);
    xPainter painter(&surface.screen(), button->getLayoutRect(), xRegion(button->getLayoutRect()));
    EXPECT_TRUE(button->paintBackground(painter));
    EXPECT_EQ(surface.snapshot().at(50, 16), c.middle);
  }
}

TEST_F(IconTextButtonTest, TheStylesAreRegisteredAsSharedObjects) {
  for (const char* name : {"CBtnHoverHandStyle", "CCleanBGStyle", "CRoundBGStyle"}) {
    xStyle* first = createStyle(name);
    EXPECT_NE(first, nullptr) << name;
    EXPECT_EQ(createStyle(name), first) << name;
  }
  EXPECT_NE(createStyle("CBtnHoverHandStyle"), createStyle("CRoundBGStyle"));
}

// A view over a white parent: the clean style leaves the white, the round one paints its grey
// (alpha 226 over white) inside and not in the rounded-off corner.
TEST_F(IconTextButtonTest, BackgroundStylesPaint) {
  struct Case {
    const char* style;
    std::uint32_t middle;
  };
  // 0x44 * 226/255 + 0xFF * 29/255 = 89 (0x59).
  const Case cases[] = {{"CCleanBGStyle", 0xFFFFFFFF}, {"CRoundBGStyle", 0xFF595959}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    surface_test::PaintedSurface surface(40, 20);
    const xRect whole{0, 0, 40, 20};
    xPainter parent(&surface.screen(), whole, xRegion(whole));
    parent.fillRect(whole, xColor{0xFFFFFFFF});
    xView view;
    view.m_pStyle = createStyle(c.style);
    view.setLayoutRect(whole);
    xPainter painter(&surface.screen(), whole, xRegion(whole));
    EXPECT_TRUE(view.paintBackground(painter));
    const surface_test::Snapshot shot = surface.snapshot();
    const std::uint32_t middle = shot.at(20, 10);
    EXPECT_NEAR(static_cast<int>(middle & 0xFF), static_cast<int>(c.middle & 0xFF), 2);
    EXPECT_EQ(shot.at(0, 0), 0xFFFFFFFFu);  // a corner stays white either way
  }
}

// The clean style drops only the default background colour: a view's own background colour (the
// drop list's picture frame) still paints, and the background paint event still reaches a view
// that paints its background itself (the tips' dark box).
TEST_F(IconTextButtonTest, TheCleanStyleKeepsTheViewsOwnBackground) {
  struct SelfPainted : xView {
    int painted = 0;
    bool paintBackground(xPainter& painter) override {
      ++painted;
      return xView::paintBackground(painter);
    }
  };
  surface_test::PaintedSurface surface(40, 20);
  const xRect whole{0, 0, 40, 20};
  xPainter parent(&surface.screen(), whole, xRegion(whole));
  parent.fillRect(whole, xColor{0xFFFFFFFF});
  SelfPainted view;
  view.m_pStyle = createStyle("CCleanBGStyle");
  view.setLayoutRect(whole);
  view.m_drawableBg.setColor(xColor{0xFF0000FF});
  xPainter painter(&surface.screen(), whole, xRegion(whole));
  xViewEvent_paint event(xEventPaintBackground, painter);
  EXPECT_TRUE(manager_.dispatchViewEvent(&view, event));
  EXPECT_EQ(view.painted, 1);
  EXPECT_EQ(surface.snapshot().at(20, 10), 0xFF0000FFu);
}

}  // namespace
