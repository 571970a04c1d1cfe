// The window manager's resources and pictures: the application's name mapping, layouts, the
// picture variant per display scale, the image-name prefix, SVG names, animation frames, and that
// only absolute paths are ever read as files.
//
// The fixture table is compiled from resource_fixtures/: arrow#DPI_{100,125,150,200}.png are
// 10, 12, 15 and 20 pixels square, theme/arrow#DPI_150.png 9, plain.png 7 x 3,
// twice#DPI_125#DPI.png 5 x 5, bitmap_icon.svg a 6 x 4 PNG under an SVG name, logo.svg SVG text,
// edge#DPI_100.9.png a 30 x 30 nine-patch with its run at x = 10 to 19, spinner.gif and
// theme/spinner.gif the decoders' 5-frame animated.gif, broken.gif and layouts/broken.xml bytes
// that do not parse, layouts/empty.xml no bytes, layouts/utf16.xml UTF-16 with a byte-order mark.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "support/scoped_home.h"
#include "support/ui_test_desktop.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/window/xWindowManager.h"

const platform::resources::Table& resourceTable_resource_fixtures();

namespace {

// The application's mapping (the launcher's rule), recording every file name it is asked for.
class TestWindowManager : public xWindowManager {
 public:
  bool resolveResourceName(std::string& name, std::string& type) override {
    asked.push_back(name);
    return testing_support::resolveByLauncherRule(name, type);
  }
  std::vector<std::string> asked;
};

std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixture(const std::string& name) { return std::string(RESOURCE_FIXTURE_DIR) + "/" + name; }

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fake SVG layer: answers with `succeed`, records what it was asked.
struct SvgLoaderRecord {
  bool succeed = false;
  std::vector<std::string> names;
  std::vector<float> scales;
};
SvgLoaderRecord g_svg;
int g_svgHolder;

bool fakeSvgLoader(const std::string& name, xImage& image, float scale) {
  g_svg.names.push_back(name);
  g_svg.scales.push_back(scale);
  if (!g_svg.succeed) return false;
  image.setSvg(std::shared_ptr<xSvgImage>(reinterpret_cast<xSvgImage*>(&g_svgHolder), [](xSvgImage*) {}));
  return true;
}

class WindowManagerResources : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::resources::useTable(resourceTable_resource_fixtures());
    g_svg = {};
    setSvgLoader(nullptr);
  }
  void TearDown() override { setSvgLoader(nullptr); }

  TestWindowManager manager;
};

// ---- Resources and layouts ----

TEST_F(WindowManagerResources, ResourcesComeFromTheTableByNameAndTypeIgnoringCase) {
  const platform::resources::Entry* plain = manager.loadResource("idb_png_Plain", "png");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(plain->data, plain->data + plain->size),
            fileBytes(fixture("plain.png")));
  EXPECT_EQ(manager.loadResource("IDB_PNG_PLAIN", "XML"), nullptr);
  EXPECT_EQ(manager.loadResource("IDB_PNG_MISSING", "PNG"), nullptr);

  const platform::resources::Entry* layout = manager.loadNamedResource("layouts/main.xml");
  ASSERT_NE(layout, nullptr);
  EXPECT_STREQ(layout->name, "IDR_XML_LAYOUTS_MAIN");
  EXPECT_EQ(manager.asked, std::vector<std::string>{"layouts/main.xml"});
  EXPECT_EQ(manager.loadNamedResource("layouts/missing.xml"), nullptr);
  EXPECT_EQ(manager.loadNamedResource("notes.txt"), nullptr);  // the mapping names nothing
}

TEST_F(WindowManagerResources, WithoutTheApplicationsMappingNothingIsFound) {
  xWindowManager bare;
  pugi::xml_document document;
  xImage image;
  std::vector<xImage> frames;
  EXPECT_EQ(bare.loadNamedResource("layouts/main.xml"), nullptr);
  EXPECT_FALSE(bare.loadXmlResource("layouts/main.xml", document));
  EXPECT_FALSE(bare.loadImage("plain.png", image, 1.0f));
  EXPECT_FALSE(bare.loadGifFrames("spinner.gif", frames, 1.0f));
  EXPECT_TRUE(frames.empty());
  // The table itself answers: only the mapping is missing.
  EXPECT_NE(bare.loadResource("IDB_PNG_PLAIN", "PNG"), nullptr);
}

struct XmlCase {
  const char* file;
  bool parses;
  const char* root;       // the root element's name when it parses
  const char* attribute;  // one of its attributes, name=value
  const char* value;
};

TEST_F(WindowManagerResources, XmlResourcesParseOrFail) {
  const XmlCase cases[] = {
      {"layouts/main.xml", true, "FrameLayout", "id", "@+id/root"},
      {"Layouts/MAIN.xml", true, "FrameLayout", "layout_width", "560"},
      {"layouts/utf16.xml", true, "Root", "name", "\xE4\xB8\xAD\xE6\x96\x87"},  // converted to UTF-8
      {"layouts/broken.xml", false, nullptr, nullptr, nullptr},
      {"layouts/empty.xml", false, nullptr, nullptr, nullptr},
      {"layouts/missing.xml", false, nullptr, nullptr, nullptr},
      {"layouts", false, nullptr, nullptr, nullptr},
  };
  for (const XmlCase& c : cases) {
    pugi::xml_document document;
    ASSERT_EQ(manager.loadXmlResource(c.file, document), c.parses) << c.file;
    if (!c.parses) continue;
    EXPECT_STREQ(document.document_element().name(), c.root) << c.file;
    EXPECT_STREQ(document.document_element().attribute(c.attribute).value(), c.value) << c.file;
  }
}

// ---- Picture names and variants ----

struct NameCase {
  const char* prefix;
  const char* name;
  float scale;
  const char* resolved;
};

TEST_F(WindowManagerResources, ImageNamesGetTheScalesVariantAndThePrefix) {
  const NameCase cases[] = {
      {"", "arrow#DPI.png", 1.0f, "arrow#DPI_100.png"},
      {"", "arrow#DPI.png", 1.25f, "arrow#DPI_125.png"},
      {"", "arrow#DPI.png", 1.5f, "arrow#DPI_150.png"},
      {"", "arrow#DPI.png", 2.0f, "arrow#DPI_200.png"},
      {"", "plain.png", 1.5f, "plain.png"},
      {"", "twice#DPI#DPI.png", 1.25f, "twice#DPI_125#DPI.png"},
      {"", "edge#DPI.9.png", 1.0f, "edge#DPI_100.9.png"},
      {"", "arrow#DPI.png", 0.29f, "arrow#DPI_29.png"},  // truncated as float arithmetic gives it
      {"theme/", "arrow#DPI.png", 1.5f, "theme/arrow#DPI_150.png"},
      {"theme/", "plain.png", 1.0f, "theme/plain.png"},
      // SVG names are the SVG layer's: neither variant nor prefix.
      {"theme/", "icon#DPI.svg", 2.0f, "icon#DPI.svg"},
      // Scales no int can count saturate instead of overflowing.
      {"", "a#DPI.png", std::numeric_limits<float>::quiet_NaN(), "a#DPI_0.png"},
      {"", "a#DPI.png", 1e30f, "a#DPI_2147483647.png"},
      {"", "a#DPI.png", -1e30f, "a#DPI_-2147483648.png"},
  };
  for (const NameCase& c : cases) {
    manager.setImageNamePrefix(c.prefix);
    EXPECT_EQ(manager.resolveImageName(c.name, c.scale), c.resolved)
        << c.prefix << c.name << " at " << c.scale;
  }
}

struct VariantCase {
  const char* name;
  float scale;
  int width;  // 0: not found
};

TEST_F(WindowManagerResources, EachScaleLoadsItsOwnVariant) {
  const VariantCase cases[] = {
      {"arrow#DPI.png", 1.0f, 10},
      {"arrow#DPI.png", 1.25f, 12},
      {"arrow#DPI.png", 1.5f, 15},
      {"arrow#DPI.png", 2.0f, 20},
      {"arrow#DPI.png", 1.75f, 0},  // no such variant
      // Without "#DPI" one picture serves every scale.
      {"plain.png", 1.0f, 7},
      {"plain.png", 1.25f, 7},
      {"plain.png", 1.5f, 7},
      {"plain.png", 2.0f, 7},
      // "#DPI" twice: only the first gets the suffix.
      {"twice#DPI#DPI.png", 1.25f, 5},
      {"twice#DPI#DPI.png", 1.0f, 0},
      {"missing.png", 1.0f, 0},
      {"plain", 1.0f, 0},
  };
  for (const VariantCase& c : cases) {
    xImage image;
    EXPECT_EQ(manager.loadImage(c.name, image, c.scale), c.width != 0) << c.name << " at " << c.scale;
    EXPECT_EQ(image.width(), c.width) << c.name << " at " << c.scale;
    EXPECT_FALSE(image.ninePatch()) << c.name;
  }
}

TEST_F(WindowManagerResources, NinePatchNamesGetTheirRuns) {
  xImage image;
  ASSERT_TRUE(manager.loadImage("edge#DPI.9.png", image, 1.0f));
  ASSERT_TRUE(image.ninePatch());
  EXPECT_EQ(image.ninePatch()->horizontalStart, 10);
  EXPECT_EQ(image.ninePatch()->horizontalEnd, 20);
  EXPECT_EQ(image.ninePatch()->verticalStart, -1);
  EXPECT_EQ(image.contentWidth(), 28);

  // The next picture loaded into the same image does not keep them.
  ASSERT_TRUE(manager.loadImage("plain.png", image, 1.0f));
  EXPECT_FALSE(image.ninePatch());
  EXPECT_EQ(image.contentWidth(), 7);
}

TEST_F(WindowManagerResources, ThePrefixChoosesAnotherSetOfPictures) {
  manager.setImageNamePrefix("theme/");
  xImage image;
  ASSERT_TRUE(manager.loadImage("arrow#DPI.png", image, 1.5f));
  EXPECT_EQ(image.width(), 9);
  EXPECT_FALSE(manager.loadImage("arrow#DPI.png", image, 1.0f));  // the theme has no 100 variant
  EXPECT_EQ(manager.asked.back(), "theme/arrow#DPI_100.png");

  std::vector<xImage> frames;
  ASSERT_TRUE(manager.loadGifFrames("spinner.gif", frames, 1.0f));
  EXPECT_EQ(manager.asked.back(), "theme/spinner.gif");
  EXPECT_EQ(frames.size(), 5u);
}

TEST_F(WindowManagerResources, AFailedLoadLeavesANullImageAndABadScaleTouchesNothing) {
  xImage image;
  ASSERT_TRUE(manager.loadImage("plain.png", image, 1.0f));
  EXPECT_FALSE(manager.loadImage("plain.png", image, -1.0f));
  EXPECT_FALSE(manager.loadImage("plain.png", image, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(image.width(), 7);
  EXPECT_EQ(manager.asked.size(), 1u);  // refused before any lookup

  EXPECT_FALSE(manager.loadImage("missing.png", image, 1.0f));
  EXPECT_TRUE(image.isNull());
  ASSERT_TRUE(manager.loadImage("plain.png", image, 1.0f));
  EXPECT_FALSE(manager.loadImage("broken.gif", image, 1.0f));  // found, does not decode
  EXPECT_TRUE(image.isNull());
  EXPECT_TRUE(manager.loadImage("plain.png", image, 0.0f));  // 0 is no negative scale
}

// ---- SVG names ----

TEST_F(WindowManagerResources, AnSvgNameFailingAsSvgIsStillTriedAsABitmapResource) {
  // No SVG layer installed.
  xImage image;
  ASSERT_TRUE(manager.loadImage("bitmap_icon.svg", image, 1.5f));
  EXPECT_EQ(image.width(), 6);
  EXPECT_EQ(image.height(), 4);
  EXPECT_FALSE(image.svg());

  // An SVG layer that fails: asked once with the name as given, then the bitmap resource.
  setSvgLoader(fakeSvgLoader);
  manager.setImageNamePrefix("theme/");
  ASSERT_TRUE(manager.loadImage("bitmap_icon.svg", image, 1.5f));
  EXPECT_EQ(g_svg.names, std::vector<std::string>{"bitmap_icon.svg"});
  EXPECT_EQ(g_svg.scales, std::vector<float>{1.5f});
  EXPECT_EQ(manager.asked.back(), "bitmap_icon.svg");  // no prefix for an SVG name
  EXPECT_EQ(image.width(), 6);
  EXPECT_FALSE(image.svg());

  // SVG text is no bitmap.
  EXPECT_FALSE(manager.loadImage("logo.svg", image, 1.0f));
  EXPECT_TRUE(image.isNull());
}

TEST_F(WindowManagerResources, AnSvgThatLoadsEndsTheLoad) {
  setSvgLoader(fakeSvgLoader);
  g_svg.succeed = true;
  xImage image;
  ASSERT_TRUE(manager.loadImage("logo.svg", image, 2.0f));
  EXPECT_TRUE(image.svg());
  EXPECT_FALSE(image.bitmap());
  EXPECT_EQ(g_svg.names, std::vector<std::string>{"logo.svg"});
  EXPECT_TRUE(manager.asked.empty());  // no bitmap lookup followed
}

// ---- Animation frames ----

TEST_F(WindowManagerResources, GifFramesComeFromTheResourceAndAreAppended) {
  std::vector<xImage> frames(1);
  ASSERT_TRUE(manager.loadGifFrames("spinner.gif", frames, 1.0f));
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_TRUE(frames[0].isNull());  // what the list held stays first
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].width(), 4) << i;
    EXPECT_EQ(frames[i].height(), 4) << i;
  }
  EXPECT_EQ(frames[2].bitmap()->pixel(1, 1).value, 0xFFFF00FFu);  // the second frame's magenta
  EXPECT_EQ(frames[4].bitmap()->pixel(0, 0).value, 0xFFFFFF00u);  // the fourth frame's yellow

  std::vector<xImage> none;
  EXPECT_FALSE(manager.loadGifFrames("broken.gif", none, 1.0f));
  EXPECT_FALSE(manager.loadGifFrames("missing.gif", none, 1.0f));
  EXPECT_TRUE(none.empty());
}

// ---- Files: absolute paths only ----

// Makes a folder the working folder for the object's lifetime.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) : previous_(getcwd(nullptr, 0), std::free) {
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~WorkingFolder() { EXPECT_EQ(chdir(previous_.get()), 0); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::unique_ptr<char, void (*)(void*)> previous_;
};

TEST_F(WindowManagerResources, OnlyAnAbsolutePathIsReadAsAFile) {
  testing_support::ScopedHome folder;
  const std::vector<unsigned char> gif = fileBytes(fixture("spinner.gif"));
  const std::vector<unsigned char> png = fileBytes(fixture("plain.png"));
  // Planted in the working folder under names the table lacks, or holds only as broken bytes.
  writeFile(folder.path("local.gif"), gif);
  writeFile(folder.path("broken.gif"), gif);
  writeFile(folder.path("local.svg"), png);
  writeFile(folder.path("local.png"), png);
  setSvgLoader(fakeSvgLoader);

  {
    WorkingFolder here(folder.root());
    std::vector<xImage> frames;
    EXPECT_FALSE(manager.loadGifFrames("local.gif", frames, 1.0f));
    EXPECT_FALSE(manager.loadGifFrames("broken.gif", frames, 1.0f));
    EXPECT_FALSE(manager.loadGifFrames("./local.gif", frames, 1.0f));
    EXPECT_TRUE(frames.empty());
    xImage image;
    EXPECT_FALSE(manager.loadImage("local.svg", image, 1.0f));
    EXPECT_FALSE(manager.loadImage("local.png", image, 1.0f));
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(g_svg.names, std::vector<std::string>{"local.svg"});  // the SVG layer was asked
  }

  std::vector<xImage> frames;
  ASSERT_TRUE(manager.loadGifFrames(folder.path("local.gif"), frames, 1.0f));
  EXPECT_EQ(frames.size(), 5u);
  // A prefix that makes the name absolute reads the file too.
  manager.setImageNamePrefix(folder.root() + "/");
  frames.clear();
  ASSERT_TRUE(manager.loadGifFrames("local.gif", frames, 1.0f));
  EXPECT_EQ(frames.size(), 5u);

  // An absolute SVG name that is no SVG: the bitmap file of that name.
  xImage image;
  ASSERT_TRUE(manager.loadImage(folder.path("local.svg"), image, 1.0f));
  EXPECT_EQ(image.width(), 7);
  EXPECT_EQ(g_svg.names.back(), folder.path("local.svg"));
}

}  // namespace
