// The cursor from a picture of the resources on a real X server: the work station on the X11
// backend shows a window, the window takes the picture as its cursor, and the server, asked
// through XFixes as any client may, shows that picture while the pointer is over the window.
#include "xwindow/x11/x11_fixture.h"

#include <X11/extensions/Xfixes.h>
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "support/ui_test_desktop.h"
#include "xwindow/kernel/xgraphic.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"
#include "xwindow/window/xWorkStation.h"

const platform::resources::Table& x11TestResources();

namespace {

using testing_support::X11Test;

// The cursor the server shows now, pixels premultiplied ARGB.
struct ShownCursor {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<std::uint32_t> pixels;
};

ShownCursor shownCursor(Display* display) {
  ShownCursor shown;
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) return shown;
  shown.width = image->width;
  shown.height = image->height;
  shown.hotX = image->xhot;
  shown.hotY = image->yhot;
  // XFixes hands 32-bit pixels in longs.
  for (int i = 0; i < image->width * image->height; ++i) {
    shown.pixels.push_back(static_cast<std::uint32_t>(image->pixels[i]));
  }
  XFree(image);
  return shown;
}

class X11CursorTest : public X11Test {
 protected:
  ~X11CursorTest() override {
    if (station_ != nullptr) station_->shutdown();
    station_.reset();
  }

  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    int eventBase = 0;
    int errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(client(), &eventBase, &errorBase)) << "the server has no XFixes";
    platform::resources::useTable(x11TestResources());
    station_ = std::make_unique<testing_support::ResourceStation>("ui-x11");
    ASSERT_TRUE(station_->registerCurrentThread());
    (void)station_->afterRegister();
    ASSERT_TRUE(station_->start());
    root_ = new xFrameLayout;
    root_->m_strId = "w";
    toRootLayoutParams(root_->getLayoutInParent())->m_rectLogic.setXYWH(50, 50, 200, 100);
    root_->show(xShowToTop | xShowActivate);
    ASSERT_TRUE(runLoopUntil(*station_, [&] { return viewable(root_); }));
    movePointer(100, 100);
    syncBoth();
  }

  std::unique_ptr<testing_support::ResourceStation> station_;
  xFrameLayout* root_ = nullptr;
};

TEST_F(X11CursorTest, TheServerShowsThePictureOverTheWindow) {
  xWindowObject* window = root_->getHostWindow();
  // The variant of the picture for the window's scale, as the window manager resolves it.
  xGraphic picture;
  const std::string file = station_->resolveImageName("arrow#DPI.png", window->m_scale);
  ASSERT_TRUE(picture.loadFromFile(std::string(RESOURCE_FIXTURE_DIR) + "/" + file)) << file;
  const int width = picture.width();
  const int height = picture.height();
  cairo_surface_t* surface = picture.surface();
  const auto expectedAt = [&](int x, int y) {
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  };

  ASSERT_TRUE(window->setCursorFromResource("arrow#DPI.png"));
  syncBoth();
  ShownCursor shown;
  ASSERT_TRUE(runLoopUntil(*station_, [&] {
    shown = shownCursor(client());
    return shown.width == width && shown.height == height;
  })) << "shown " << shown.width << "x" << shown.height << ", wanted " << width << "x" << height;
  EXPECT_EQ(shown.hotX, 0);
  EXPECT_EQ(shown.hotY, 0);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{width / 2, height / 2}, std::pair{width - 1, height - 1},
                             std::pair{width - 1, 0}, std::pair{1, height - 2}}) {
    EXPECT_EQ(shown.pixels[static_cast<std::size_t>(y) * width + x], expectedAt(x, y)) << "pixel " << x << "," << y;
  }

  // The arrow again: the picture goes.
  ASSERT_TRUE(window->setArrowCursor());
  syncBoth();
  ASSERT_TRUE(runLoopUntil(*station_, [&] { return shownCursor(client()).pixels != shown.pixels; }));
}

}  // namespace
