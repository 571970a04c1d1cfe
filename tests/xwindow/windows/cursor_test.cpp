// The window's cursor from a picture of the resources: the variant for the window's scale, an SVG
// drawn at that scale, the top-left pixel its hot spot, handed to the native window; a picture
// that does not load leaves the cursor as it was.
//
// The pictures are those of resource_fixtures/ (see window_manager_resources_test.cpp):
// arrow#DPI_{100,125,150,200}.png are 10, 12, 15 and 20 pixels square, logo.svg a 24 x 24 icon
// whose square from 2 to 22 is #10C29B.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "support/ui_loop.h"
#include "support/ui_test_desktop.h"
#include "xwindow/kernel/xgraphic.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xWindowObject.h"

const platform::resources::Table& windowsTestResources();

namespace {

// The premultiplied pixels of the fixture picture `name`, as the window gets them.
std::vector<std::uint32_t> fixturePixels(const std::string& name, int& width, int& height) {
  xGraphic picture;
  std::vector<std::uint32_t> pixels;
  // On failure the result is empty and `width` and `height` keep the caller's values, so check for
  // emptiness before using them.
  if (!picture.loadFromFile(std::string(RESOURCE_FIXTURE_DIR) + "/" + name)) return pixels;
  cairo_surface_t* surface = picture.surface();
  width = cairo_image_surface_get_width(surface);
  height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may exceed width * 4, so the row offset is added to the byte
    // pointer before the cast. The wider type keeps y * stride from overflowing an int.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    // Copies `width` pixels and skips any padding at the row's end, which leaves a tightly packed
    // list that can be compared with the window's pixels directly.
    pixels.insert(pixels.end(), row, row + width);
  }
  return pixels;
}

class CursorTest : public ::testing::Test {
 protected:
  // The members already exist when this body runs, so the address of manager_ can be handed out.
  // Table, SVG layer and monitors must be in place before showRoot, which depends on them for the
  // scale and the pictures.
  CursorTest() {
    platform::resources::useTable(windowsTestResources());
    testing_support::registerSvgLayerOnce();
    setSvgWindowManager(&manager_);
    setCurrentWindowManager(&manager_);
    testing_support::addTestMonitor(manager_, "DISPLAY1", 1.0f);
    testing_support::addTestMonitor(manager_, "DISPLAY2", 1.25f);
    testing_support::addTestMonitor(manager_, "DISPLAY3", 1.5f);
    testing_support::addTestMonitor(manager_, "DISPLAY4", 2.0f);
  }
  // The root goes first, while the manager is still current, then the views waiting for deletion.
  // The two global pointers are cleared last but before manager_ itself is destroyed, so they
  // never dangle.
  ~CursorTest() override {
    root_.reset();
    manager_.deleteClosedViews();
    setSvgWindowManager(nullptr);
    setCurrentWindowManager(nullptr);
  }

  // A shown 100 x 60 root window on the monitor `monitor`.
  xWindowObject* showRoot(const char* monitor) {
    // Replaces and destroys the root of an earlier call; do not keep using a window pointer
    // obtained for it.
    root_ = std::make_unique<xFrameLayout>();
    root_->m_strId = "root";
    root_->m_width = 100;
    root_->m_height = 60;
    // The monitor must be named before show(), as the window takes its scale from it: "DISPLAY2"
    // gives 1.25.
    toRootLayoutParams(root_->getLayoutInParent())->m_strMonitorName = monitor;
    root_->show(xShowToTop);
    // Showing is finished by the loop; the tests use the native window through fake() right
    // afterwards.
    EXPECT_TRUE(loop_.runUntilIdle());
    return root_->getHostWindow();
  }
  // Looked up anew on each call, so it follows the root that showRoot made last.
  xPlatform::HeadlessWindow* fake() { return loop_.windowOf(root_.get()); }

  testing_support::UiLoop loop_;
  testing_support::ResourceWindowManager manager_;
  std::unique_ptr<xFrameLayout> root_;
};

TEST_F(CursorTest, APictureIsTheVariantOfTheWindowsScale) {
  const struct {
    const char* monitor;
    float scale;
    const char* file;
  } cases[] = {{"DISPLAY1", 1.0f, "arrow#DPI_100.png"},
               {"DISPLAY2", 1.25f, "arrow#DPI_125.png"},
               {"DISPLAY3", 1.5f, "arrow#DPI_150.png"},
               {"DISPLAY4", 2.0f, "arrow#DPI_200.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    xWindowObject* window = showRoot(c.monitor);
    ASSERT_NE(window, nullptr);
    // A precondition: with another scale, a different variant would load and the pixel comparison
    // below would mislead.
    ASSERT_FLOAT_EQ(window->m_scale, c.scale);
    int width = 0;
    int height = 0;
    const std::vector<std::uint32_t> expected = fixturePixels(c.file, width, height);
    ASSERT_FALSE(expected.empty());
    // The scale times 100 completes the name: at 1.25 "#DPI" becomes "#DPI_125", a picture of 12 x
    // 12, and the recorded call reads "setCursorFromImage 12x12 at 0 0".
    EXPECT_TRUE(window->setCursorFromResource("arrow#DPI.png"));
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    EXPECT_EQ(fake()->calls().back(), "setCursorFromImage " + size + " at 0 0");
    EXPECT_EQ(fake()->cursorImage().width, width);
    EXPECT_EQ(fake()->cursorImage().height, height);
    // Equal pixel for pixel, so the variant reaches the window without being scaled again.
    EXPECT_EQ(fake()->cursorImage().pixels, expected);
    EXPECT_EQ(fake()->cursorHotSpot(), (xPoint{0, 0}));
  }
}

TEST_F(CursorTest, AnSvgIsDrawnAtTheWindowsScale) {
  xWindowObject* window = showRoot("DISPLAY4");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->setCursorFromResource("logo.svg"));
  const xPlatform::HeadlessImage& cursor = fake()->cursorImage();
  // The 24 x 24 icon at scale 2.0 gives 48 x 48, and its square from 2 to 22 covers 4 to 44. So
  // (2, 2) and (45, 45) stay transparent, while (5, 5) and (24, 24) are filled.
  ASSERT_EQ(cursor.width, 48);
  ASSERT_EQ(cursor.height, 48);
  EXPECT_EQ(cursor.pixel(2, 2), 0u);  // outside the square
  EXPECT_EQ(cursor.pixel(5, 5), 0xFF10C29Bu);
  EXPECT_EQ(cursor.pixel(24, 24), 0xFF10C29Bu);
  EXPECT_EQ(cursor.pixel(45, 45), 0u);
}

TEST_F(CursorTest, APictureThatDoesNotLoadLeavesTheCursorAsItWas) {
  xWindowObject* window = showRoot("DISPLAY1");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->setCursorFromResource("arrow#DPI.png"));
  // Forgets the successful call, so that the empty list below proves the failed ones never reached
  // the native window.
  fake()->clearCalls();
  EXPECT_FALSE(window->setCursorFromResource("missing.png"));
  // A different failure from the one above: this resource exists but does not decode.
  EXPECT_FALSE(window->setCursorFromResource("broken.gif"));
  EXPECT_TRUE(fake()->calls().empty());
  EXPECT_EQ(fake()->cursorImage().width, 10);
  EXPECT_EQ(loop_.log().count("setCursorFromResource missing.png: no such picture", 1), 1);

  // A shape or a file replaces the picture.
  EXPECT_TRUE(window->setCursorKind(xCursorHand));
  // Choosing a shape drops the stored picture, so its width falls from 10 to 0.
  EXPECT_EQ(fake()->cursorImage().width, 0);
  EXPECT_EQ(fake()->cursor(), xPlatform::CursorShape::Hand);
}

TEST_F(CursorTest, AWindowWithoutItsNativeWindowHasNoCursor) {
  xFrameLayout root;
  // Built directly and never shown, so it has no native window. The call must answer false here
  // even though the same picture loads in the tests above.
  xWindowObject window(&manager_, &root);
  EXPECT_FALSE(window.setCursorFromResource("arrow#DPI.png"));
}

}  // namespace
