// The pictures the pages name, in their layouts and in code, load from res/ at the four display
// scales, at sizes that follow the scale.
#include <pugixml.hpp>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loader_xwin/device_pictures.h"
#include "pages_fixture.h"
#include "platform/resources.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xImageView.h"

namespace pages_test {
namespace {

// 1.0 must stay first: the size test takes its base width from that pass and measures the other
// scales against it.
constexpr float kScales[] = {1.0f, 1.25f, 1.5f, 2.0f};
const char* const kLayouts[] = {"page_proceeding.xml", "page_downloading.xml", "page_failed.xml", "page_retry.xml",
                                "page_check_upgrade.xml"};
// Attributes whose value names pictures ("pics": several, separated by ",").
const char* const kPictureAttributes[] = {"src", "pixHover", "pixPress", "pixDisable", "bg", "bar", "pics"};

// Sorts out values that aren't pictures, since the listed attributes are read whatever they hold.
// The extension may stand anywhere in the value.
bool isPictureName(const std::string& value) {
  return value.find(".svg") != std::string::npos || value.find(".png") != std::string::npos ||
         value.find(".gif") != std::string::npos;
}

// Reads the layouts from the built-in resources. A missing layout is recorded as a failure and
// skipped, so the others are still searched. The set merges names used more than once.
std::set<std::string> pictureNamesOfLayouts() {
  std::set<std::string> names;
  for (const char* layout : kLayouts) {
    const auto resource = platform::resources::resourceNameFor(layout);
    const platform::resources::Entry* entry = resource ? platform::resources::find(resource->name, resource->type) : nullptr;
    EXPECT_NE(entry, nullptr) << layout;
    if (entry == nullptr) continue;
    pugi::xml_document document;
    EXPECT_TRUE(document.load_buffer(entry->data, entry->size)) << layout;
    // Selects elements at every depth, so nested widgets are included.
    for (pugi::xpath_node node : document.select_nodes("//*")) {
      for (pugi::xml_attribute attribute : node.node().attributes()) {
        const std::string name = attribute.name();
        bool listed = name == "background";
        for (const char* each : kPictureAttributes) listed = listed || name == each;
        if (!listed) continue;
        std::stringstream values(attribute.value());
        std::string value;
        // Splits at commas, so "a.svg,b.png" gives two names and a value without a comma gives
        // one. Blanks around a name would stay part of it.
        while (std::getline(values, value, ',')) {
          if (isPictureName(value)) names.insert(value);
        }
      }
    }
  }
  return names;
}

using PagePicturesTest = PagesTest;

TEST_F(PagePicturesTest, EveryPictureOfTheLayoutsLoadsAtTheFourScales) {
  const std::set<std::string> names = pictureNamesOfLayouts();
  // The device, the arrows, the progress bar and the 36 loading frames at least.
  EXPECT_GE(names.size(), 45u);
  for (const std::string& name : names) {
    // Stays 0 if the picture fails to load at scale 1, which skips the size checks that would have
    // no base.
    int width100 = 0;
    for (float scale : kScales) {
      xImage image;
      EXPECT_TRUE(manager_.loadImage(name, image, scale)) << name << " at " << scale;
      if (scale == 1.0f) width100 = image.width();
      // Nine-patches keep their border; a picture's size follows the scale.
      if (name.find(".9.") == std::string::npos && width100 > 0) {
        // One pixel of tolerance allows for rounding: a width of 33 at 1.25 is 41.25, so both 41
        // and 42 pass.
        EXPECT_NEAR(image.width(), width100 * scale, 1.0) << name << " at " << scale;
      }
    }
  }
}

TEST_F(PagePicturesTest, EveryPictureNamedInCodeLoadsAtTheFourScales) {
  std::set<std::string> names;
  for (int device = 0; device <= 5; ++device) names.insert(DeviceImageName(static_cast<ZRBDeviceType>(device)));
  for (ZRBDeviceType device : {ZRBDeviceType::unknown, ZRBDeviceType::third, ZRBDeviceType::newest}) {
    api_.deviceType = device;
    // 0x100 brings the three general hints, which use both the plug-in and the computer drawing;
    // 0x33101 brings the single usb hint.
    for (int code : {0x100, 0x33101}) {
      api_.connectErrorCode = code;
      // Without the release, showPage would refresh the old page instead of building one for this
      // device and code.
      releaseShown();
      auto* page = dynamic_cast<CFailedPage*>(showPage(4));
      ASSERT_NE(page, nullptr);
      for (const FailHint& hint : page->Hints()) {
        for (const HintPicture& picture : hint.pictures) names.insert(picture.name);
      }
    }
  }
  // Guards against a loop below that passes because hardly any names were collected.
  EXPECT_GE(names.size(), 15u);
  for (const std::string& name : names) {
    for (float scale : kScales) {
      xImage image;
      EXPECT_TRUE(manager_.loadImage(name, image, scale)) << name << " at " << scale;
    }
  }
}

TEST_F(PagePicturesTest, TheHintDrawingsAreLoadedAtTheWindowsScale) {
  api_.connectErrorCode = 0x100;
  api_.deviceType = ZRBDeviceType::third;
  auto* page = dynamic_cast<CFailedPage*>(showPage(4));
  ASSERT_NE(page, nullptr);
  // Hint 1 is the plug-in drawing, and its first picture is the device. Its width is read before
  // any move, so the later widths are compared with scale 1 and not with the previous step.
  const int width100 = page->Hints()[1].pictures[0].image.width();
  ASSERT_GT(width100, 0);
  for (float scale : {1.25f, 1.5f, 2.0f}) {
    moveToScale(scale);
    for (const FailHint& hint : page->Hints()) {
      // Moving to another scale rebuilds the drawings, so each image must have been loaded again.
      for (const HintPicture& picture : hint.pictures) EXPECT_FALSE(picture.image.isNull()) << picture.name;
    }
    EXPECT_NEAR(page->Hints()[1].pictures[0].image.width(), width100 * scale, 1.0) << scale;
  }
}

TEST_F(PagePicturesTest, TheDevicePictureAndTheLoadingFramesShow) {
  for (ZRBDeviceType device : {ZRBDeviceType::unknown, ZRBDeviceType::first, ZRBDeviceType::third}) {
    api_.deviceType = device;
    // The page is built again for each device, so the picture checked belongs to the type just
    // set.
    releaseShown();
    showPage(1);
    auto* image = find<xImageView>("imageZRB20");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->picture().loaded()) << image->picture().name;
  }
  // Looks in the page that the last pass of the loop left on show.
  auto* frames = find<xAnimationBox>("boxLoadingFrames");
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->interval(), 50);
  EXPECT_EQ(frames->frames().size(), 36u);
}

}  // namespace
}  // namespace pages_test
