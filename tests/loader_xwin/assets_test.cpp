// The launcher's pictures in res/ (compiled into this program as they are into the launcher): every
// SVG is drawn by the toolkit's renderer within its subset and without a message; every picture
// name the window uses resolves at the four display scales; bitmap variants follow the scale;
// nine-patches carry their markers in row 0 and column 0 only; icon 104 is there.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources.h"
#include "support/ui_test_desktop.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xgraphic.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xnine_patch.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/surface_fixture.h"
#include "xwindow/window/xWindowManager.h"

const platform::resources::Table& resourceTable_launcher_assets();

namespace {

// kScales and kPercents run in parallel: the same index means the same scale, as 1.25 and 125 at
// index 1. The first must stay 1.0, since the bitmap test takes its base size from it.
constexpr float kScales[] = {1.0f, 1.25f, 1.5f, 2.0f};
constexpr int kPercents[] = {100, 125, 150, 200};

// Gives each test the launcher's resource table and a window manager that looks names up in it.
// Tests reach a picture either directly through table() or by its file name through
// windowManager_, and several compare the two ways.
class Assets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing_support::registerSvgLayerOnce(); }
  void SetUp() override {
    platform::resources::useTable(table());
    setSvgWindowManager(&windowManager_);
  }
  // windowManager_ belongs to the single test object, so the global pointer to it is cleared
  // before that object goes.
  void TearDown() override { setSvgWindowManager(nullptr); }

  static const platform::resources::Table& table() { return resourceTable_launcher_assets(); }
  // Collects pointers into the table, in table order, so nothing is copied. The type is compared
  // by content and case: "svg" would not find "SVG" entries. An unknown type gives an empty list,
  // over which a test's loop would pass without checking anything.
  static std::vector<const platform::resources::Entry*> entriesOfType(std::string_view type) {
    std::vector<const platform::resources::Entry*> found;
    for (std::size_t i = 0; i < table().count; ++i) {
      if (table().entries[i].type == type) found.push_back(&table().entries[i]);
    }
    return found;
  }

  // The launcher's name rule, as the application maps file names.
  testing_support::ResourceWindowManager windowManager_;
};

// ---- SVG icons ----

// What the renderer reads: anything else would be dropped without a word and the icon would
// silently draw differently from what its file says.
const std::set<std::string, std::less<>> kSvgElements = {
    "svg",      "g",       "defs", "rect",           "circle", "ellipse", "line",
    "polyline", "polygon", "path", "linearGradient", "stop",   "use"};
// The transparent comparison std::less<> lets contains() take a string_view or a C string
// directly, without building a std::string for each lookup.
const std::set<std::string, std::less<>> kSvgAttributes = {"xmlns",        "xmlns:xlink", "width",  "height",
                                                           "id",           "opacity",     "stroke", "stroke-opacity",
                                                           "stroke-width", "fill-rule",   "fill",   "fill-opacity",
                                                           "transform",    "x",           "y",      "rx",
                                                           "ry",           "cx",          "cy",     "r",
                                                           "x1",           "y1",          "x2",     "y2",
                                                           "points",       "d",           "offset", "stop-color",
                                                           "stop-opacity", "xlink:href"};
// Attributes the renderer reads as whole numbers: a fraction would be cut off unseen.
const std::set<std::string, std::less<>> kIntegerAttributes = {"width", "height", "stroke-width", "r", "rx", "ry"};
// Path commands the renderer knows; another letter ends the path there.
constexpr std::string_view kPathCommands = "MmLlHhVvCcSsQqTtAaZz";

// Accepts decimal digits only: "24" passes, while an empty value, "1.5", "-3" and "24px" do not.
bool isWholeNumber(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Every place where `element`'s subtree leaves the renderer's subset, one line each.
void collectSubsetFaults(const pugi::xml_node& element, std::vector<std::string>& faults) {
  // An unknown element is reported, but its attributes and children are still examined, so one run
  // lists all the faults of a file.
  if (!kSvgElements.contains(element.name())) faults.push_back(std::string("element <") + element.name() + ">");
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    if (!kSvgAttributes.contains(name)) faults.push_back(std::string("attribute ") + attribute.name());
    // A rect's width and height are numbers; the document's size is an integer.
    const bool rectSize = std::string_view(element.name()) != "svg" && (name == "width" || name == "height");
    // Width and height are held to whole numbers on the svg element alone: width="1.5" is a fault
    // on <svg> but not on <rect>. The other names in the set, such as rx or stroke-width, must be
    // whole on whatever element they stand.
    const bool integer = kIntegerAttributes.contains(name) && !rectSize;
    if (integer && !isWholeNumber(attribute.value())) {
      faults.push_back(std::string(element.name()) + " " + attribute.name() + "=\"" + attribute.value() +
                       "\" is not a whole number");
    }
    if (name == "d") {
      for (const char c : std::string_view(attribute.value())) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // The letter e is let through because it can be the exponent of a number, as in 1e-3. Any
        // other letter outside the known commands is a fault, so "B" is reported; digits, signs
        // and separators are not looked at.
        if (letter && c != 'e' && c != 'E' && kPathCommands.find(c) == std::string_view::npos) {
          faults.push_back(std::string("path command ") + c);
        }
      }
    }
  }
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_element) collectSubsetFaults(child, faults);
    // pugixml's default parsing drops text that is only whitespace, so the indentation between
    // elements does not count here; only real text does.
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      faults.push_back(std::string("text in <") + element.name() + ">");
    }
  }
}

// A resource entry for messages ("IDR_SVG_ICON_HOME_ERROR SVG").
std::string describe(const platform::resources::Entry& entry) { return std::string(entry.name) + " " + entry.type; }

// Counts every pixel with some alpha, however faint, not just the fully opaque ones. Zero
// therefore means that nothing at all was drawn.
int opaquePixels(const xGraphic& bitmap) {
  int count = 0;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) count += bitmap.pixel(x, y).alpha() > 0 ? 1 : 0;
  }
  return count;
}

TEST_F(Assets, EverySvgStaysWithinTheRenderersSubset) {
  const std::vector<const platform::resources::Entry*> svgs = entriesOfType("SVG");
  // Without this an empty or wrongly built table would let the loop below pass with nothing
  // checked.
  ASSERT_FALSE(svgs.empty());
  for (const platform::resources::Entry* entry : svgs) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(entry->data, entry->size)) << describe(*entry);
    std::vector<std::string> faults;
    collectSubsetFaults(document.document_element(), faults);
    EXPECT_EQ(std::string_view(document.document_element().name()), "svg") << describe(*entry);
    for (const std::string& fault : faults) ADD_FAILURE() << describe(*entry) << ": " << fault;
  }
}

TEST_F(Assets, EverySvgLoadsAndDrawsAtEachScaleWithoutAMessage) {
  for (const platform::resources::Entry* entry : entriesOfType("SVG")) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(entry->data, entry->size));
    // The size is read from the file itself, so the expectation does not depend on the loader
    // being tested. A missing or non-numeric attribute reads as 0 and stops the test below.
    const int logicalWidth = document.document_element().attribute("width").as_int();
    const int logicalHeight = document.document_element().attribute("height").as_int();
    ASSERT_GT(logicalWidth, 0) << describe(*entry);
    ASSERT_GT(logicalHeight, 0) << describe(*entry);
    for (const float scale : kScales) {
      SCOPED_TRACE(describe(*entry) + " at " + std::to_string(scale));
      // Opened before the load and renewed for each scale, so messages from both loading and
      // rasterizing are caught and reported under the right scale.
      testing_support::ToolkitLogCapture log;
      xImage image;
      ASSERT_TRUE(loadSvgImageFromMemory(entry->data, entry->size, image, scale));
      // The scaled size is cut, not rounded: a 25 pixel wide icon at 1.25 is 31.25 and must come
      // out 31 wide.
      EXPECT_EQ(image.width(), static_cast<int>(logicalWidth * scale));
      EXPECT_EQ(image.height(), static_cast<int>(logicalHeight * scale));
      // Loading gives the size, and rasterizing must leave a bitmap behind; the pixels can only be
      // counted after this step.
      ASSERT_TRUE(rasterizeSvgImage(image));
      ASSERT_TRUE(image.bitmap());
      EXPECT_GT(opaquePixels(*image.bitmap()), 0) << "draws nothing";
      for (const testing_support::ToolkitLogLine& line : log.lines()) ADD_FAILURE() << "logged: " << line.text;
    }
  }
}

// Drawn as vectors on a larger surface, an icon stays inside its own size: what lies outside would
// be cut off wherever the icon is shown. A pixel of anti-aliasing is allowed at each edge.
TEST_F(Assets, EverySvgDrawsInsideItsOwnSize) {
  // The free border around the icon makes an overflow visible. It has to be wider than the one
  // pixel that is allowed, or a drawing that goes too far would be cut by the surface and pass.
  constexpr int kMargin = 8;
  for (const platform::resources::Entry* entry : entriesOfType("SVG")) {
    for (const float scale : kScales) {
      SCOPED_TRACE(describe(*entry) + " at " + std::to_string(scale));
      xImage image;
      ASSERT_TRUE(loadSvgImageFromMemory(entry->data, entry->size, image, scale));
      const int width = image.width();
      const int height = image.height();
      surface_test::PaintedSurface surface(width + 2 * kMargin, height + 2 * kMargin);
      // Both the painter's area and its region cover the whole surface, margin included, so the
      // painter does not clip at the icon's own edge and hide what the test looks for.
      const xRect all{0, 0, width + 2 * kMargin, height + 2 * kMargin};
      xPainter painter(&surface.screen(), all, xRegion(all));
      painter.drawImage({kMargin, kMargin, kMargin + width, kMargin + height}, image);
      const xRect painted = surface.snapshot().paintedBounds();
      // For a 24 pixel icon the surface is 40 by 40 and the icon lies from 8 to 32, so the painted
      // bounds may reach from 7 to 33.
      EXPECT_GE(painted.left, kMargin - 1);
      EXPECT_GE(painted.top, kMargin - 1);
      EXPECT_LE(painted.right, kMargin + width + 1);
      EXPECT_LE(painted.bottom, kMargin + height + 1);
    }
  }
}

// Every picture the window and its pages, the settings, feedback and tip windows name.
const std::vector<std::string>& pictureNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = {"arrow_icon_down.svg",
                                     "arrow_icon_up.svg",
                                     "btn_check_box_nor.svg",
                                     "btn_check_box_pre.svg",
                                     "btn_notes.svg",
                                     "btn_radio_nor.svg",
                                     "btn_radio_pre.svg",
                                     "btn_windows_title_close.svg",
                                     "btn_windows_title_close_hov.svg",
                                     "btn_windows_title_close_press.svg",
                                     "btn_windows_title_feedback.svg",
                                     "btn_windows_title_logo#DPI.png",
                                     "btn_windows_title_settings.svg",
                                     "btn_windows_title_settings_hov.svg",
                                     "feedback_btn_remove_pic.svg",
                                     "feedback_btn_upload_pic.svg",
                                     "icon_home_error.svg",
                                     "icon_home_upgrade.svg",
                                     "icon_home_zrb20.svg",
                                     "icon_home_zrb30.svg",
                                     "icon_home_zrb31.svg",
                                     "icon_refresh_line.svg",
                                     "icon_wrong_arrow_left.svg",
                                     "icon_wrong_arrow_left_hover.svg",
                                     "icon_wrong_arrow_right.svg",
                                     "icon_wrong_arrow_right_hover.svg",
                                     "icon_wrong_background.svg",
                                     "icon_wrong_hotspot.svg",
                                     "icon_wrong_insert.svg",
                                     "icon_wrong_pc.svg",
                                     "icon_wrong_usb.svg",
                                     "icon_wrong_usb_text#DPI.png",
                                     "icon_wrong_zrb20#DPI.png",
                                     "icon_wrong_zrb20_small#DPI.png",
                                     "icon_wrong_zrb30.svg",
                                     "icon_wrong_zrb30_small.svg",
                                     "icon_wrong_zrb31.svg",
                                     "icon_wrong_zrb31_small.svg",
                                     "menu_bg#DPI.9.png",
                                     "pop_icon_error.svg",
                                     "pop_icon_success.svg",
                                     "progress_bar_bg#DPI.9.png",
                                     "progress_bar_fg#DPI.9.png",
                                     "tips_icon_error.svg",
                                     "tips_icon_information.svg",
                                     "tips_icon_success.svg"};
    // The frames are numbered from 1 without leading zeros, icon_loading_1.svg to
    // icon_loading_36.svg, the same range the animation test walks through.
    for (int frame = 1; frame <= 36; ++frame) list.push_back("icon_loading_" + std::to_string(frame) + ".svg");
    return list;
  }();
  return names;
}

TEST_F(Assets, EveryPictureTheWindowNamesResolvesAtEachScale) {
  for (const std::string& name : pictureNames()) {
    for (const float scale : kScales) {
      testing_support::ToolkitLogCapture log;
      xImage image;
      // Both checks are non-fatal, so a run names each picture and scale that fails and not just
      // the first.
      EXPECT_TRUE(windowManager_.loadImage(name, image, scale)) << name << " at " << scale;
      EXPECT_FALSE(image.isNull()) << name << " at " << scale;
      // The message takes the first logged line. That is sound because gtest evaluates the
      // streamed text only when the check fails, and then there is at least one line.
      EXPECT_TRUE(log.lines().empty()) << name << " at " << scale << " logged " << log.lines().front().text;
    }
  }
}

// The animation's frames are one drawing, each turned 10 degrees on from the one before about the
// centre of its ring: a frame out of step would make the spinner jump.
TEST_F(Assets, LoadingFramesTurnOneDrawingInTenDegreeSteps) {
  // One animation frame reduced to what the test compares: the ring must stay identical, while the
  // arc's end points move. A default Frame, with an empty arc, stands for a picture that was not
  // found.
  struct Frame {
    std::string ring;  // the circle element, as text
    double centreX = 0;
    double centreY = 0;
    std::vector<double> arc;  // the path's numbers: start x, y, rx, ry, rotation, flags, end x, y
  };
  auto frame = [&](int index) {
    const std::string name = "icon_loading_" + std::to_string(index) + ".svg";
    const std::optional<platform::resources::ResourceName> resource = platform::resources::resourceNameFor(name);
    const platform::resources::Entry* entry = platform::resources::find(table(), resource->name, resource->type);
    Frame result;
    // The empty arc makes the caller's check for nine numbers fail, which is how a missing frame
    // is reported from a lambda that has to return a value.
    if (entry == nullptr) return result;
    pugi::xml_document document;
    document.load_buffer(entry->data, entry->size);
    const pugi::xml_node svg = document.document_element();
    result.centreX = svg.child("circle").attribute("cx").as_double();
    result.centreY = svg.child("circle").attribute("cy").as_double();
    for (const pugi::xml_attribute& attribute : svg.child("circle").attributes()) {
      // The attributes are joined in file order, as in "cx=12 cy=12 r=10 ", so even a changed
      // order or another spelling of the same number counts as a different ring.
      result.ring += std::string(attribute.name()) + "=" + attribute.value() + " ";
    }
    std::string data = svg.child("path").attribute("d").value();
    // With the two command letters blanked the path is a plain list of numbers: "M2 12A10 10 0 0 1
    // 12 2" gives 2, 12, 10, 10, 0, 0, 1, 12, 2. Reading stops at the first thing that is not a
    // number, such as a comma or another command, and the count then falls short of nine.
    for (char& c : data) {
      if (c == 'M' || c == 'A') c = ' ';
    }
    std::istringstream numbers(data);
    for (double number = 0; numbers >> number;) result.arc.push_back(number);
    return result;
  };
  const Frame first = frame(1);
  // One move gives two numbers and one arc seven. The fixed indices used below rely on this count.
  ASSERT_EQ(first.arc.size(), 9u);
  const double centreX = first.centreX;
  const double centreY = first.centreY;
  // Rotates a point about the first frame's ring centre. As y grows downwards, a positive angle
  // turns clockwise on screen: about (12, 12), the point (12, 2) turned by 90 degrees lands on
  // (22, 12), from the top to the right.
  auto turned = [&](double x, double y, double degrees) {
    const double angle = degrees * 3.14159265358979323846 / 180;
    return std::pair{centreX + (x - centreX) * std::cos(angle) - (y - centreY) * std::sin(angle),
                     centreY + (x - centreX) * std::sin(angle) + (y - centreY) * std::cos(angle)};
  };
  // Each frame is measured against frame 1 and not against its neighbour, so small roundings
  // cannot add up. Frame 10 stands at 90 degrees and frame 36 at 350, one step short of the full
  // turn, so the jump back to frame 1 is a step like the others.
  for (int index = 2; index <= 36; ++index) {
    SCOPED_TRACE("frame " + std::to_string(index));
    const Frame current = frame(index);
    ASSERT_EQ(current.arc.size(), 9u);
    EXPECT_EQ(current.ring, first.ring);
    const double degrees = 10.0 * (index - 1);
    const auto [startX, startY] = turned(first.arc[0], first.arc[1], degrees);
    const auto [endX, endY] = turned(first.arc[7], first.arc[8], degrees);
    // The tolerance leaves room for coordinates written with few decimals; a whole step of 10
    // degrees moves the points much further unless they lie almost at the centre.
    EXPECT_NEAR(current.arc[0], startX, 0.01);
    EXPECT_NEAR(current.arc[1], startY, 0.01);
    EXPECT_NEAR(current.arc[7], endX, 0.01);
    EXPECT_NEAR(current.arc[8], endY, 0.01);
    // Indices 2 to 6 are the radii, the rotation and the two flags. Turning the drawing leaves
    // them alone, so they must match exactly.
    for (std::size_t i = 2; i < 7; ++i) EXPECT_EQ(current.arc[i], first.arc[i]) << "arc value " << i;
  }
}

// ---- Bitmap variants ----

struct Variants {
  // The bitmaps of one picture by scale in percent. The pointers lead into the resource table,
  // which must outlive the map.
  std::map<int, const platform::resources::Entry*> byPercent;
};

// The "#DPI" bitmaps by their name without the scale ("IDB_PNG_PROGRESS_BAR_BG#DPI").
std::map<std::string, Variants> dpiBitmaps(const platform::resources::Table& table) {
  std::map<std::string, Variants> found;
  for (std::size_t i = 0; i < table.count; ++i) {
    const platform::resources::Entry& entry = table.entries[i];
    const std::string name = entry.name;
    const std::size_t dpi = name.find("#DPI_");
    if (std::string_view(entry.type) != "PNG" || dpi == std::string::npos) continue;
    // For "IDB_PNG_PROGRESS_BAR_BG#DPI_125" the number begins five characters after the '#',
    // giving 125, and the key keeps four, giving "IDB_PNG_PROGRESS_BAR_BG#DPI". std::stoi ignores
    // what follows the digits and throws when there are none.
    const int percent = std::stoi(name.substr(dpi + 5));
    found[name.substr(0, dpi + 4)].byPercent[percent] = &entry;
  }
  return found;
}

xImage decoded(const platform::resources::Entry& entry) {
  xImage image;
  // A fatal assertion cannot be used in a function that returns a value, so a failed decode is
  // recorded here and the image is still returned; callers go on to check its bitmap.
  EXPECT_TRUE(image.loadFromMemory(entry.data, entry.size)) << describe(entry);
  return image;
}

TEST_F(Assets, EveryDpiBitmapIsDrawnAtTheFourScales) {
  const std::map<std::string, Variants> bitmaps = dpiBitmaps(table());
  ASSERT_FALSE(bitmaps.empty());
  for (const auto& [base, variants] : bitmaps) {
    // Four variants here and each of the four percentages present in the next line mean exactly
    // those scales, with no extra one.
    ASSERT_EQ(variants.byPercent.size(), 4u) << base << " lacks a scale";
    for (const int percent : kPercents) ASSERT_TRUE(variants.byPercent.contains(percent)) << base << " " << percent;
  }
  // The same names through the window's lookup: a nine-patch's variants are nine-patches.
  for (const std::string& name : pictureNames()) {
    if (name.find("#DPI") == std::string::npos) continue;
    const bool ninePatch = name.find(".9.") != std::string::npos;
    // Filled by the first pass, at scale 1.0, and the base for the three that follow.
    std::optional<int> width100;
    std::optional<int> height100;
    for (std::size_t i = 0; i < std::size(kScales); ++i) {
      SCOPED_TRACE(name + " at " + std::to_string(kPercents[i]));
      xImage image;
      ASSERT_TRUE(windowManager_.loadImage(name, image, kScales[i]));
      // A nine-patch's border is one pixel at every scale; only its content follows the scale.
      const int width = ninePatch ? image.contentWidth() : image.width();
      const int height = ninePatch ? image.contentHeight() : image.height();
      // Checked in both directions: a ".9." name must yield a nine-patch, and an ordinary bitmap
      // must not be taken for one.
      EXPECT_EQ(static_cast<bool>(image.ninePatch()), ninePatch);
      if (!width100) {
        width100 = width;
        height100 = height;
        continue;
      }
      // Up to one pixel of rounding is accepted either way. From 33 pixels, 1.25 gives 41.25, so
      // 41 and 42 pass and 43 does not.
      EXPECT_LE(std::abs(width - *width100 * kScales[i]), 1.0f) << width << " from " << *width100;
      EXPECT_LE(std::abs(height - *height100 * kScales[i]), 1.0f) << height << " from " << *height100;
    }
  }
}

// Row 0 and column 0 hold nothing but whole opaque markers (at least one run), the other two border
// lines nothing at all: a half-transparent edge pixel would be read as picture, or a stray opaque
// one as a stretch band.
TEST_F(Assets, NinePatchMarkersSitOnlyInRowAndColumnZero) {
  for (const std::string& picture : pictureNames()) {
    if (picture.find(".9.") == std::string::npos) continue;
    for (const float scale : kScales) {
      // Follows the lookup by hand, from the file name to the variant for this scale, then to the
      // resource name and its entry. The test needs the raw entry to read the border pixels as
      // they are stored.
      const std::string name = windowManager_.resolveImageName(picture, scale);
      const std::optional<platform::resources::ResourceName> resource = platform::resources::resourceNameFor(name);
      ASSERT_TRUE(resource) << name;
      const platform::resources::Entry* found = platform::resources::find(table(), resource->name, resource->type);
      ASSERT_NE(found, nullptr) << name;
      const platform::resources::Entry& entry = *found;
      SCOPED_TRACE(name);
      const xImage image = decoded(entry);
      ASSERT_TRUE(image.bitmap());
      const xGraphic& bitmap = *image.bitmap();
      const int width = bitmap.width();
      const int height = bitmap.height();
      // Compares the whole colour value, so a marker must be fully opaque black and an empty pixel
      // must be zero in all its channels; a grey or half-transparent pixel fails.
      auto borderPixelIsMarkerOrEmpty = [&](int x, int y) {
        const xColor pixel = bitmap.pixel(x, y);
        return pixel.value == 0 || pixel.value == 0xFF000000u;
      };
      int rowMarkers = 0;
      int columnMarkers = 0;
      for (int x = 0; x < width; ++x) {
        EXPECT_TRUE(borderPixelIsMarkerOrEmpty(x, 0)) << "row 0, x " << x;
        rowMarkers += bitmap.pixel(x, 0).alpha() == 255 ? 1 : 0;
        EXPECT_EQ(bitmap.pixel(x, height - 1).value, 0u) << "last row, x " << x;
      }
      for (int y = 0; y < height; ++y) {
        EXPECT_TRUE(borderPixelIsMarkerOrEmpty(0, y)) << "column 0, y " << y;
        columnMarkers += bitmap.pixel(0, y).alpha() == 255 ? 1 : 0;
        EXPECT_EQ(bitmap.pixel(width - 1, y).value, 0u) << "last column, y " << y;
      }
      // The corner lies on both marker lines and the loops above would accept a marker there, so
      // it is ruled out separately.
      EXPECT_EQ(bitmap.pixel(0, 0).value, 0u) << "the corner belongs to no band";
      // Markers in one direction are enough, for a picture that stretches only that way.
      EXPECT_GT(rowMarkers + columnMarkers, 0);
      // What the toolkit reads from them: one band inside the content.
      xImage detected = decoded(entry);
      // Works on a second decoded copy, so the detection cannot disturb the bitmap whose pixels
      // were counted above.
      detected.detectNinePatch(name);
      ASSERT_TRUE(detected.ninePatch());
      const xNinePatch& bands = *detected.ninePatch();
      if (rowMarkers > 0) {
        // The band's length equals the number of markers only if they form a single run. Markers
        // at x 5, 6, 7 and 10 count four, but a band from 5 to 8 has length three and one from 5
        // to 11 has six.
        EXPECT_EQ(bands.horizontalEnd - bands.horizontalStart, rowMarkers) << "one run in row 0";
        EXPECT_GE(bands.horizontalStart, 1);
        // The end is exclusive. In a bitmap 20 pixels wide the content is columns 1 to 18, so a
        // band starts at 1 or later and ends at 19 at the latest, clear of both border columns.
        EXPECT_LE(bands.horizontalEnd, width - 1);
      }
      if (columnMarkers > 0) {
        EXPECT_EQ(bands.verticalEnd - bands.verticalStart, columnMarkers) << "one run in column 0";
        EXPECT_GE(bands.verticalStart, 1);
        EXPECT_LE(bands.verticalEnd, height - 1);
      }
    }
  }
}

// ---- Window icon ----

TEST_F(Assets, WindowIcon104IsA256PixelPicture) {
  // This entry is found by its number, written as "#104", and not by a name derived from a file
  // name.
  const platform::resources::Entry* icon = platform::resources::find(table(), "#104", "PNG");
  ASSERT_NE(icon, nullptr);
  const xImage image = decoded(*icon);
  EXPECT_EQ(image.width(), 256);
  EXPECT_EQ(image.height(), 256);
  ASSERT_TRUE(image.bitmap());
  // More than half of the 65536 pixels must show something, which an empty or nearly empty picture
  // of the right size would not.
  EXPECT_GT(opaquePixels(*image.bitmap()), 256 * 256 / 2);
  // Its master is among the icons, drawn like them.
  EXPECT_NE(platform::resources::find(table(), "IDR_SVG_APP_ICON", "SVG"), nullptr);
}

}  // namespace
