// Pictures: loading, the nine-patch convention, resizing, frames, drawables, and how bitmaps land
// on a surface.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/xgeometry_print.h"
#include "support/xlog_capture.h"
#include "surface_fixture.h"
#include "xwindow/kernel/xcairo.h"
#include "xwindow/kernel/xdrawable.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xsvg_hooks.h"

namespace {

using surface_test::PaintedSurface;
using surface_test::Snapshot;

// Pixel words are ARGB with alpha in the top byte. These are fully opaque, so the premultiplied
// and the plain form are the same word, and one constant serves both for filling raw surface
// memory and for checking what pixel() returns.
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kYellow = 0xFFFFFF00u;

using PixelFunction = std::function<std::uint32_t(int x, int y)>;

// A bitmap image whose pixels (premultiplied) come from `pixel`.
xImage imageOf(int width, int height, const PixelFunction& pixel) {
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so compile
  // only in functions returning void.
  xImage image;
  EXPECT_TRUE(image.createBitmap(width, height));
  cairo_surface_t* surface = image.bitmap()->surface();
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
  // The stride is in bytes and Cairo may pad a row, so rows are stepped by stride / 4 words and
  // not by the width.
  const int wordsPerRow = cairo_image_surface_get_stride(surface) / 4;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) data[y * wordsPerRow + x] = pixel(x, y);
  }
  // The loop wrote to the memory behind Cairo's back. Cairo must be told before it uses the
  // surface again, or it may go on with state cached from the old pixels.
  cairo_surface_mark_dirty(surface);
  return image;
}

// Encodes the image's bitmap as a PNG in memory. Cairo hands over the file in pieces and takes a
// plain C callback, so the lambda captures nothing and reaches the vector through the closure
// pointer, appending each piece in order.
std::vector<unsigned char> pngBytes(const xImage& image) {
  std::vector<unsigned char> bytes;
  cairo_surface_write_to_png_stream(
      image.bitmap()->surface(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<std::vector<unsigned char>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

// A 30 x 30 nine-patch: row 0 opaque black at x = 10 to 19; content red left of the run, green
// under it, blue right of it; pixel (10, 1) yellow when `markFill`.
xImage ninePatchPicture(bool markFill = false) {
  // The tests run from the top, so row 0 holds nothing but the marker run and the other three
  // border lines are clear. Inside the border that leaves 28 columns: red 1 to 9, green 10 to 19
  // and blue 20 to 28, or 9 + 10 + 9.
  return imageOf(30, 30, [markFill](int x, int y) -> std::uint32_t {
    if (y == 0) return x >= 10 && x < 20 ? kBlack : 0;
    if (x == 0 || x == 29 || y == 29) return 0;
    if (markFill && x == 10 && y == 1) return kYellow;
    return x < 10 ? kRed : x < 20 ? kGreen : kBlue;
  });
}

// A folder of its own for each test that writes files, removed with its contents when the object
// goes out of scope. Paths handed out by file() and write() are usable only while the object
// lives.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xwindow_images_XXXXXX").string();
    // mkdtemp creates the folder and puts the chosen name over the X's in place, so it needs the
    // string's writable buffer.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // With an error_code, remove_all reports a failure there and does not throw filesystem errors,
    // which would end the program if they left a destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  // An empty name gives the folder's own path with a separator at the end, which one loading test
  // uses to try a folder as a picture.
  std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }
  // The stream is closed as the function returns, so the bytes have left its buffer before the
  // caller can load the returned path.
  std::string write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file(name);
  }

 private:
  std::string path_;
};

std::string fixture(const char* name) { return std::string(IMAGE_FIXTURE_DIR) + "/" + name; }

// ---- Nine-patch information ----

TEST(NinePatch, DetectedFromTheFirstOpaqueRunOfRowAndColumnZero) {
  // Runs are half open: opaque pixels 10 to 19 give start 10 and end 20. Column 0 has no opaque
  // pixel, which shows as -1 in both vertical fields. width() still counts the border, while the
  // content sizes leave out one pixel on each side, 30 - 2 = 28.
  xImage image = ninePatchPicture();
  image.detectNinePatch("button.9.png");
  ASSERT_TRUE(image.ninePatch());
  EXPECT_EQ(image.ninePatch()->horizontalStart, 10);
  EXPECT_EQ(image.ninePatch()->horizontalEnd, 20);
  EXPECT_EQ(image.ninePatch()->verticalStart, -1);
  EXPECT_EQ(image.ninePatch()->verticalEnd, -1);
  EXPECT_FALSE(image.ninePatch()->fill);
  EXPECT_EQ(image.width(), 30);
  EXPECT_EQ(image.contentWidth(), 28);
  EXPECT_EQ(image.contentHeight(), 28);
}

TEST(NinePatch, OnlyFullyOpaqueRunsCountAndOnlyTheFirst) {
  // Row 0 carries two opaque runs, 2 to 4 and 8 to 11. The expected 2 and 5 show that the search
  // stops at the end of the first run and neither joins the second nor prefers it for being
  // longer.
  xImage image = imageOf(20, 12, [](int x, int y) -> std::uint32_t {
    if (y == 0) return (x >= 2 && x < 5) || (x >= 8 && x < 12) ? kBlack : 0;
    if (x == 0) return y >= 3 && y < 7 ? 0xFE000000u : 0;  // alpha 254: no marker
    return kGreen;
  });
  image.detectNinePatch("a.9.png");
  ASSERT_TRUE(image.ninePatch());
  EXPECT_EQ(image.ninePatch()->horizontalStart, 2);
  EXPECT_EQ(image.ninePatch()->horizontalEnd, 5);
  EXPECT_EQ(image.ninePatch()->verticalStart, -1);
}

TEST(NinePatch, NoMarkersNoInformation) {
  // The whole of row 0 and column 0 is half transparent, so no pixel there is a marker. Without
  // information there is no border to leave out either, and the content stays the full 10 pixels
  // wide.
  xImage image = imageOf(10, 10, [](int x, int y) { return x == 0 || y == 0 ? 0x80000000u : kGreen; });
  image.detectNinePatch("plain.9.png");
  EXPECT_FALSE(image.ninePatch());
  EXPECT_EQ(image.contentWidth(), 10);
}

TEST(NinePatch, AFilledNinePatchTakesTheColourUnderTheRunsStart) {
  // The ".c.9.png" ending is what turns the fill on; the plain ".9.png" names above leave it off.
  // Only pixel (10, 1), straight below the run's first pixel, is yellow, so a colour read one
  // pixel away would come out as another one.
  xImage image = ninePatchPicture(true);
  image.detectNinePatch("panel.c.9.png");
  ASSERT_TRUE(image.ninePatch());
  EXPECT_TRUE(image.ninePatch()->fill);
  EXPECT_EQ(image.ninePatch()->fillColor.value, kYellow);

  // Only a vertical run: the colour under its start in column 1.
  xImage vertical = imageOf(10, 10, [](int x, int y) -> std::uint32_t {
    if (x == 0) return y >= 4 && y < 6 ? kBlack : 0;
    if (y == 0) return 0;
    return x == 1 && y == 4 ? kBlue : kGreen;
  });
  vertical.detectNinePatch("v.c.9.png");
  ASSERT_TRUE(vertical.ninePatch());
  EXPECT_EQ(vertical.ninePatch()->fillColor.value, kBlue);
}

// One row of the table for ninePatchCells. Rectangles are left, top, right, bottom with the last
// two exclusive. Sources are in picture coordinates, border included, so content starts at 1;
// destinations are in the coordinates of `dest`. The order of `cells` matters, since the test
// compares index by index.
struct CellsCase {
  const char* name;
  xNinePatch patch;
  int width;
  int height;
  xRect dest;
  std::vector<xNinePatchCell> cells;
};

// Builds run information by hand, without a picture to detect it in. A pair of -1 stands for no
// run in that direction, as detection reports it.
xNinePatch runs(int hs, int he, int vs, int ve, bool fill = false) {
  xNinePatch patch;
  patch.horizontalStart = hs;
  patch.horizontalEnd = he;
  patch.verticalStart = vs;
  patch.verticalEnd = ve;
  patch.fill = fill;
  return patch;
}

// Cells outside a run keep their size and the run takes the rest. In the first row the fixed
// columns are 10 - 1 = 9 and 29 - 20 = 9 wide, so the run gets 100 - 18 = 82, from 9 to 91. With a
// destination only 12 wide nothing is left for the run: its cell is dropped, and the right column,
// kept against the right edge, starts at 12 - 9 = 3 and overlaps the left one. A direction without
// a run forms a single band over the whole content.
const CellsCase kCells[] = {
    {"horizontal run: outer columns keep their width", runs(10, 20, -1, -1), 30, 30, {0, 0, 100, 28},
     {{{1, 1, 10, 29}, {0, 0, 9, 28}, false},
      {{10, 1, 20, 29}, {9, 0, 91, 28}, false},
      {{20, 1, 29, 29}, {91, 0, 100, 28}, false}}},
    {"vertical run, moved destination", runs(-1, -1, 5, 10), 12, 20, {50, 40, 60, 100},
     {{{1, 1, 11, 5}, {50, 40, 60, 44}, false},
      {{1, 5, 11, 10}, {50, 44, 60, 91}, false},
      {{1, 10, 11, 19}, {50, 91, 60, 100}, false}}},
    {"both runs: nine cells, row by row", runs(3, 5, 4, 6), 8, 10, {0, 0, 20, 30},
     {{{1, 1, 3, 4}, {0, 0, 2, 3}, false},
      {{3, 1, 5, 4}, {2, 0, 18, 3}, false},
      {{5, 1, 7, 4}, {18, 0, 20, 3}, false},
      {{1, 4, 3, 6}, {0, 3, 2, 27}, false},
      {{3, 4, 5, 6}, {2, 3, 18, 27}, false},
      {{5, 4, 7, 6}, {18, 3, 20, 27}, false},
      {{1, 6, 3, 9}, {0, 27, 2, 30}, false},
      {{3, 6, 5, 9}, {2, 27, 18, 30}, false},
      {{5, 6, 7, 9}, {18, 27, 20, 30}, false}}},
    {"a vertical run reaching the bottom border gives two rows", runs(3, 5, 4, 10), 8, 10, {0, 0, 20, 30},
     {{{1, 1, 3, 4}, {0, 0, 2, 3}, false},
      {{3, 1, 5, 4}, {2, 0, 18, 3}, false},
      {{5, 1, 7, 4}, {18, 0, 20, 3}, false},
      {{1, 4, 3, 9}, {0, 3, 2, 30}, false},
      {{3, 4, 5, 9}, {2, 3, 18, 30}, false},
      {{5, 4, 7, 9}, {18, 3, 20, 30}, false}}},
    {"a horizontal run reaching the right border stops at it", runs(10, 30, -1, -1), 30, 30, {0, 0, 100, 28},
     {{{1, 1, 10, 29}, {0, 0, 9, 28}, false}, {{10, 1, 29, 29}, {9, 0, 100, 28}, false}}},
    {"a run from the corner starts inside the border", runs(0, 4, -1, -1), 10, 10, {0, 0, 40, 8},
     {{{1, 1, 4, 9}, {0, 0, 35, 8}, false}, {{4, 1, 9, 9}, {35, 0, 40, 8}, false}}},
    {"a destination narrower than the fixed columns loses the middle", runs(10, 20, -1, -1), 30, 30,
     {0, 0, 12, 28},
     {{{1, 1, 10, 29}, {0, 0, 9, 28}, false}, {{20, 1, 29, 29}, {3, 0, 12, 28}, false}}},
    {"a filled nine-patch fills only cells that change size", runs(10, 20, -1, -1, true), 30, 30,
     {0, 0, 100, 28},
     {{{1, 1, 10, 29}, {0, 0, 9, 28}, false},
      {{10, 1, 20, 29}, {9, 0, 91, 28}, true},
      {{20, 1, 29, 29}, {91, 0, 100, 28}, false}}},
    {"no run, no cells", runs(-1, -1, -1, -1), 30, 30, {0, 0, 100, 28}, {}},
};

TEST(NinePatch, Cells) {
  for (const CellsCase& c : kCells) {
    const std::vector<xNinePatchCell> cells = ninePatchCells(c.patch, c.width, c.height, c.dest);
    // The sizes must agree before the loop, which indexes both vectors by the same i; an ASSERT
    // ends the test here when they differ.
    ASSERT_EQ(cells.size(), c.cells.size()) << c.name;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].source, c.cells[i].source) << c.name << ", cell " << i;
      EXPECT_EQ(cells[i].dest, c.cells[i].dest) << c.name << ", cell " << i;
      EXPECT_EQ(cells[i].fillWithColor, c.cells[i].fillWithColor) << c.name << ", cell " << i;
    }
  }
}

TEST(NinePatch, DrawnCellByCellWithoutTheBorderOrBleeding) {
  xImage image = ninePatchPicture();
  image.detectNinePatch("x.9.png");
  PaintedSurface surface(100, 56);
  surface.screen().drawImage({0, 0, 100, 56}, image);  // twice as high: rows stretched too
  const Snapshot shot = surface.snapshot();
  // The first, middle and last rows are read on both sides of each seam, 8 | 9 and 90 | 91. Exact
  // colours there mean that smoothing did not mix neighbouring cells, and exact colours in rows 0
  // and 55 mean that the transparent border was not mixed in.
  for (int y : {0, 27, 55}) {
    EXPECT_EQ(shot.at(0, y), kRed) << y;
    EXPECT_EQ(shot.at(8, y), kRed) << y;
    EXPECT_EQ(shot.at(9, y), kGreen) << y;
    EXPECT_EQ(shot.at(90, y), kGreen) << y;
    EXPECT_EQ(shot.at(91, y), kBlue) << y;
    EXPECT_EQ(shot.at(99, y), kBlue) << y;
  }
}

TEST(NinePatch, AFilledNinePatchFillsItsStretchedCellWithTheColour) {
  xImage image = ninePatchPicture(true);
  image.detectNinePatch("x.c.9.png");
  PaintedSurface surface(100, 28);
  // The blue-grey ground makes leftovers visible. The picture has one yellow pixel and is
  // otherwise green in the run, so yellow in the middle of the cell at (50, 10) must come from the
  // fill colour and not from stretched pixels.
  surface.screen().fillRect({0, 0, 100, 28}, xColor{0xFF123456u});
  surface.screen().drawImage({0, 0, 100, 28}, image);
  const Snapshot shot = surface.snapshot();
  EXPECT_EQ(shot.at(4, 10), kRed);      // same size: drawn from the picture
  EXPECT_EQ(shot.at(50, 10), kYellow);  // stretched: the colour, replacing what was there
  EXPECT_EQ(shot.at(9, 0), kYellow);
  EXPECT_EQ(shot.at(95, 10), kBlue);
}

TEST(NinePatch, APictureWithoutRunsIsDrawnWhole) {
  xImage image = imageOf(4, 4, [](int, int) { return kGreen; });
  // Information is present but holds no run, for which ninePatchCells gives no cells. Drawing has
  // to fall back to the whole picture, here 8 x 8 = 64 pixels, or nothing would appear.
  image.setNinePatch(std::make_shared<xNinePatch>());
  PaintedSurface surface(8, 8);
  surface.screen().drawImage({0, 0, 8, 8}, image);
  EXPECT_EQ(surface.snapshot().paintedCount(), 64);
}

// ---- Bitmaps on a surface ----

TEST(ImageDrawing, OneToOneIsAnExactCopy) {
  // The top row differs only in its lowest bits, 0x80400000 to 0x80400002, and is half
  // transparent. A shift by one pixel, any smoothing or a rounding on the way through another
  // alpha form would change a word. The surface starts transparent, so the premultiplied words
  // arrive unaltered.
  xImage image = imageOf(3, 2, [](int x, int y) { return y == 0 ? 0x80400000u + x : kBlue; });
  PaintedSurface surface(10, 10);
  surface.screen().drawImage({4, 5, 7, 7}, image);
  const Snapshot shot = surface.snapshot();
  EXPECT_EQ(shot.paintedBounds(), (xRect{4, 5, 7, 7}));
  EXPECT_EQ(shot.at(4, 5), 0x80400000u);
  EXPECT_EQ(shot.at(6, 5), 0x80400002u);
  EXPECT_EQ(shot.at(5, 6), kBlue);
}

TEST(ImageDrawing, ScaledBilinearWithTheEdgesRepeated) {
  const std::uint32_t colours[4] = {kRed, kGreen, kBlue, 0xFFFFFFFFu};
  xImage image = imageOf(2, 2, [&](int x, int y) { return colours[y * 2 + x]; });
  PaintedSurface surface(3, 3);
  surface.screen().drawImage({0, 0, 3, 3}, image);  // x 1.5
  const Snapshot shot = surface.snapshot();
  // Output pixel 0 has its centre at 0.5 / 1.5 = 0.33 in the source, before the first source
  // centre at 0.5. Part of the sample therefore comes from outside the bitmap, and the corner is
  // pure red only if the edge pixel is repeated there.
  EXPECT_EQ(shot.at(0, 0), kRed);
  EXPECT_EQ(shot.at(2, 0), kGreen);
  EXPECT_EQ(shot.at(0, 2), kBlue);
  EXPECT_EQ(shot.at(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(shot.at(1, 1) >> 24, 0xFFu);  // a mix, and opaque: nothing faded in from outside
}

TEST(ImageDrawing, APartOfTheSourceAndASourcePastTheBitmap) {
  xImage image = imageOf(4, 1, [](int x, int) { return x < 2 ? kRed : kGreen; });
  PaintedSurface surface(20, 4);
  // Magnified twice, the first output pixel samples the source at 2 + 0.5 / 2 = 2.25, between the
  // centres of columns 1 and 2. Column 1 is red and not in the requested part, so pure green at
  // (0, 0) shows that sampling stops at the part's edge as well as at the bitmap's.
  surface.screen().drawImagePart({0, 0, 4, 2}, image, {2, 0, 4, 1});
  // The source runs 2 pixels past the bitmap: its inside half lands where it would.
  surface.screen().drawImagePart({10, 0, 18, 2}, image, {2, 0, 6, 1});
  surface.screen().drawImagePart({0, 3, 4, 4}, image, {4, 0, 8, 1});  // wholly outside: nothing
  const Snapshot shot = surface.snapshot();
  EXPECT_EQ(shot.at(0, 0), kGreen);
  EXPECT_EQ(shot.at(3, 1), kGreen);
  // The source is 4 wide and the destination 8, so each source pixel covers 2. The bitmap ends
  // after 2 of the 4 source pixels, which puts the last painted column at 10 + 2 * 2 - 1 = 13.
  // Stretching the remaining half over the full width would reach 18.
  EXPECT_EQ(shot.paintedBounds().intersected({10, 0, 20, 4}), (xRect{10, 0, 14, 2}));
  EXPECT_EQ(shot.at(0, 3), 0u);
}

TEST(ImageDrawing, ImageFilledRoundRectangle) {
  xImage image = imageOf(3, 3, [](int, int) { return kGreen; });
  PaintedSurface surface(40, 40);
  // The corner's circle is centred at (15, 15). The nearest point of pixel (10, 10) to it is (11,
  // 11), about 5.7 away, beyond the radius of 5, so that pixel is wholly clear and not just faint.
  // The straight edges still reach all four sides of the rectangle.
  surface.screen().fillRoundRectImage({10, 10, 30, 30}, 5, image);
  surface.screen().fillRoundRectImage({0, 0, 5, 5}, 0, xImage());  // no bitmap: nothing
  const Snapshot shot = surface.snapshot();
  EXPECT_EQ(shot.at(20, 20), kGreen);
  EXPECT_EQ(shot.at(10, 10), 0u);  // the rounded corner
  EXPECT_EQ(shot.paintedBounds(), (xRect{10, 10, 30, 30}));
}

TEST(ImageDrawing, AnEmptyBitmapDrawsNothingAndBreaksNothing) {
  auto empty = std::make_shared<xGraphic>();
  // A valid surface with no pixels, unlike the image without a bitmap used above. Any scale worked
  // out from its size would divide by zero.
  empty->setBitmap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0));
  xImage image;
  image.setBitmap(empty);
  PaintedSurface surface(10, 10);
  surface.screen().fillRoundRectImage({0, 0, 10, 10}, 2, image);
  surface.screen().drawImage({0, 0, 10, 10}, image);
  xImage resized;
  EXPECT_FALSE(image.copyResized(resized, {4, 4}));
  // A Cairo context that has run into an error ignores all later drawing. This one pixel must
  // still arrive, and a count of exactly 1 also shows that the two calls before it painted
  // nothing.
  surface.screen().fillRect({0, 0, 1, 1}, xColor{kRed});
  const Snapshot shot = surface.snapshot();
  EXPECT_EQ(shot.paintedCount(), 1);
}

// ---- Loading ----

TEST(ImageLoading, FromMemoryAndFromFiles) {
  // The middle column is premultiplied: red 0x80 under alpha 0x80 is full red at half opacity. PNG
  // stores colours unmultiplied, and pixel() returns them that way too, hence 0x80FF0000 after the
  // round trip.
  const xImage original = imageOf(3, 2, [](int x, int) { return x == 1 ? 0x80800000u : kBlue; });
  const std::vector<unsigned char> png = pngBytes(original);

  xImage fromMemory;
  ASSERT_TRUE(fromMemory.loadFromMemory(png.data(), png.size()));
  EXPECT_EQ(fromMemory.width(), 3);
  EXPECT_EQ(fromMemory.bitmap()->pixel(1, 0).value, 0x80FF0000u);

  TempFolder folder;
  xImage fromFile;
  ASSERT_TRUE(fromFile.load(folder.write("picture.png", png), 1.0f));
  EXPECT_EQ(fromFile.height(), 2);
  EXPECT_EQ(fromFile.bitmap()->pixel(2, 1).value, kBlue);
  EXPECT_FALSE(fromFile.ninePatch());
}

TEST(ImageLoading, UndecodableBytesLeaveANullImage) {
  testing_support::ToolkitLogCapture log;
  // The image starts out with a picture, so the null check shows that a failed load also drops the
  // old content and does not leave it in place.
  xImage image = imageOf(2, 2, [](int, int) { return kRed; });
  const std::string text = "certainly not a picture";
  EXPECT_FALSE(image.loadFromMemory(text.data(), text.size()));
  EXPECT_TRUE(image.isNull());

  // The first half still begins with a proper PNG signature, so this failure comes after the
  // format has been recognised, unlike the text above. A partly decoded picture must not be kept.
  std::vector<unsigned char> cut = pngBytes(imageOf(8, 8, [](int, int) { return kRed; }));
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(image.loadFromMemory(cut.data(), cut.size()));
  EXPECT_FALSE(image.loadFromMemory(nullptr, 10));
  EXPECT_TRUE(image.isNull());

  xGraphic graphic;
  EXPECT_FALSE(graphic.loadFromMemory(text.data(), text.size()));
  EXPECT_EQ(graphic.surface(), nullptr);
  EXPECT_EQ(graphic.width(), 0);
  EXPECT_TRUE(log.contains("decodeImage"));
}

TEST(ImageLoading, MissingOversizedAndHugeFilesFail) {
  testing_support::ToolkitLogCapture log;
  TempFolder folder;
  xImage image;
  EXPECT_FALSE(image.load(folder.file("missing.png"), 1.0f));
  EXPECT_TRUE(image.isNull());
  EXPECT_FALSE(image.load(folder.file(""), 1.0f));  // a folder

  // One byte over 64 MiB, sparse: refused without being read whole.
  const std::string big = folder.file("big.png");
  { std::ofstream touch(big); }
  // resize_file needs a file that exists, which is why an empty one is made and closed first. The
  // new size is 64 * 1048576 + 1 = 67108865 bytes, one more than the limit quoted in the expected
  // log line.
  std::filesystem::resize_file(big, (std::uintmax_t{64} << 20) + 1);
  EXPECT_FALSE(image.load(big, 1.0f));
  EXPECT_TRUE(log.contains("over the limit of 67108864 bytes"));

  // A header claiming 100000 x 100000 pixels.
  EXPECT_FALSE(image.load(fixture("huge.png"), 1.0f));
  EXPECT_TRUE(image.isNull());
}

TEST(ImageLoading, NinePatchNamesAreDetectedAndAReloadForgetsThem) {
  TempFolder folder;
  // Both files get the same bytes, markers included, so the name alone decides. Under the plain
  // name the marker row counts as part of the picture, and the content width is 30 and not 28.
  const std::string patchFile = folder.write("edge.9.png", pngBytes(ninePatchPicture()));
  const std::string plainFile = folder.write("plain.png", pngBytes(ninePatchPicture()));
  xImage image;
  ASSERT_TRUE(image.load(patchFile, 1.0f));
  ASSERT_TRUE(image.ninePatch());
  EXPECT_EQ(image.ninePatch()->horizontalStart, 10);
  ASSERT_TRUE(image.load(plainFile, 1.0f));
  EXPECT_FALSE(image.ninePatch());
  EXPECT_EQ(image.contentWidth(), 30);
}

bool g_svgLoaderAnswer = false;
int g_svgLoaderCalls = 0;
int g_svgHolder;

// Checks that the scale given to load() arrives unchanged. On refusal it returns before touching
// the image, leaving load() to try the file as a bitmap.
bool fakeSvgLoader(const std::string&, xImage& image, float scale) {
  ++g_svgLoaderCalls;
  EXPECT_EQ(scale, 1.5f);
  if (!g_svgLoaderAnswer) return false;
  // The test needs only a pointer that is not null. It is the address of an int and no real
  // xSvgImage, so nothing may call through it, and the empty deleter keeps the shared pointer from
  // deleting a global.
  image.setSvg(std::shared_ptr<xSvgImage>(reinterpret_cast<xSvgImage*>(&g_svgHolder), [](xSvgImage*) {}));
  return true;
}

TEST(ImageLoading, SvgNamesGoToTheSvgLoaderAndFallBackToABitmapFile) {
  TempFolder folder;
  // Picture bytes under an SVG name: only the bytes decide the format.
  const std::string name = folder.write("icon.svg", pngBytes(imageOf(5, 4, [](int, int) { return kRed; })));
  xImage image;
  ASSERT_TRUE(image.load(name, 1.5f));  // no SVG loader: a bitmap
  EXPECT_EQ(image.width(), 5);

  // The loader is a setting that outlives the image, so the test hands back nullptr at its end;
  // otherwise later loads of SVG names would reach the fake.
  setSvgLoader(fakeSvgLoader);
  g_svgLoaderCalls = 0;
  g_svgLoaderAnswer = false;
  ASSERT_TRUE(image.load(name, 1.5f));  // the loader fails: a bitmap again
  EXPECT_EQ(g_svgLoaderCalls, 1);
  EXPECT_TRUE(image.bitmap());

  g_svgLoaderAnswer = true;
  ASSERT_TRUE(image.load(name, 1.5f));
  EXPECT_EQ(g_svgLoaderCalls, 2);
  // One image holds either a bitmap or an SVG. Taking the SVG must drop the bitmap of the load
  // before, and the PNG load below must drop the SVG in turn.
  EXPECT_FALSE(image.bitmap());
  EXPECT_TRUE(image.svg());
  EXPECT_FALSE(image.isNull());

  ASSERT_TRUE(image.load(folder.write("b.png", pngBytes(imageOf(1, 1, [](int, int) { return kRed; }))), 1.5f));
  EXPECT_EQ(g_svgLoaderCalls, 2);  // not an SVG name
  EXPECT_FALSE(image.svg());
  setSvgLoader(nullptr);
}

TEST(ImageLoading, AnimatedFramesKeepTheirColours) {
  // The one null image already there has to survive as frame 0, so the five frames of the file
  // make six entries and are read from index 1.
  std::vector<xImage> frames(1);  // appended to, not replaced
  ASSERT_TRUE(xImage::loadFrames(fixture("animated.gif"), frames));
  ASSERT_EQ(frames.size(), 6u);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].width(), 4);
    EXPECT_EQ(frames[i].height(), 4);
  }
  EXPECT_EQ(frames[1].bitmap()->pixel(0, 0).value, kRed);
  EXPECT_EQ(frames[1].bitmap()->pixel(0, 3).value, 0u);  // transparent
  EXPECT_EQ(frames[2].bitmap()->pixel(1, 1).value, 0xFFFF00FFu);
  EXPECT_EQ(frames[4].bitmap()->pixel(0, 0).value, kYellow);
  EXPECT_EQ(frames[5].bitmap()->pixel(3, 3).value, 0xFFFFFFFFu);
  // Each frame needs a bitmap of its own; frames sharing one would all show the same pixels.
  EXPECT_NE(frames[1].bitmap(), frames[2].bitmap());

  const std::string junk = "GIF89a but then nothing";
  // The bytes begin like a GIF but hold no frame. The failed call must leave the vector as it was,
  // with neither its entries removed nor a partial frame added.
  EXPECT_FALSE(xImage::loadFrames(junk.data(), junk.size(), frames));
  EXPECT_EQ(frames.size(), 6u);

  const std::vector<unsigned char> png = pngBytes(imageOf(2, 2, [](int, int) { return kBlue; }));
  std::vector<xImage> still;
  ASSERT_TRUE(xImage::loadFrames(png.data(), png.size(), still));
  EXPECT_EQ(still.size(), 1u);
}

TEST(ImageLoading, CreateAndCopyResized) {
  xImage image;
  EXPECT_FALSE(image.createBitmap(0, 5));
  EXPECT_TRUE(image.isNull());
  EXPECT_FALSE(image.createBitmap(9000, 5));  // over the largest picture
  ASSERT_TRUE(image.createBitmap(3, 5));
  // A new bitmap starts out fully transparent, so callers may draw on it without clearing it
  // first.
  EXPECT_EQ(image.bitmap()->pixel(1, 1).value, 0u);

  // A uniform picture stays uniform to its edges, shrunk or grown.
  const xImage green = imageOf(40, 30, [](int, int) { return kGreen; });
  // The first size shrinks both ways; the second widens 40 to 57 while it shrinks 30 to 3. Every
  // pixel is compared because a filter that reads transparent black beyond the picture would spoil
  // the outermost rows and columns first.
  for (xPoint size : {xPoint{10, 10}, xPoint{57, 3}}) {
    xImage resized;
    ASSERT_TRUE(green.copyResized(resized, size));
    ASSERT_EQ(resized.width(), size.x);
    ASSERT_EQ(resized.height(), size.y);
    for (int y = 0; y < size.y; ++y) {
      for (int x = 0; x < size.x; ++x) EXPECT_EQ(resized.bitmap()->pixel(x, y).value, kGreen) << x << ", " << y;
    }
  }
  xImage target;
  // Neither a zero size nor a null source may leave anything in the target.
  EXPECT_FALSE(green.copyResized(target, {0, 10}));
  EXPECT_FALSE(xImage().copyResized(target, {10, 10}));
  EXPECT_TRUE(target.isNull());
}

struct SurfaceAreaCase {
  const char* name;
  cairo_format_t format;
  int x, y, width, height;
  std::vector<std::uint32_t> expected;  // row by row, not premultiplied
};

TEST(ImageLoading, FromAnAreaOfASurface) {
  // 3 x 2: red, green, half-transparent red / blue, black, transparent (premultiplied words).
  const std::uint32_t words[] = {kRed, kGreen, 0x80800000u, kBlue, kBlack, 0};
  constexpr std::uint32_t kHalfRed = 0x80FF0000u;
  // Pixels of the area that lie outside the surface come out as 0. At (-1, -1) with size 2 x 2
  // only the bottom right pixel meets the surface, at its (0, 0), which is red. In the format
  // without alpha the top byte is ignored, so 0x80800000 reads as opaque dark red and the word 0
  // as opaque black.
  const SurfaceAreaCase cases[] = {
      {"whole", CAIRO_FORMAT_ARGB32, 0, 0, 3, 2, {kRed, kGreen, kHalfRed, kBlue, kBlack, 0}},
      {"inside", CAIRO_FORMAT_ARGB32, 1, 0, 2, 2, {kGreen, kHalfRed, kBlack, 0}},
      {"before the origin", CAIRO_FORMAT_ARGB32, -1, -1, 2, 2, {0, 0, 0, kRed}},
      {"past the edge", CAIRO_FORMAT_ARGB32, 2, 0, 2, 1, {kHalfRed, 0}},
      {"wholly outside", CAIRO_FORMAT_ARGB32, 3, 2, 2, 2, {0, 0, 0, 0}},
      {"at the far ends of int", CAIRO_FORMAT_ARGB32, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 1, 1, {0}},
      // Without alpha every pixel is opaque.
      {"no alpha", CAIRO_FORMAT_RGB24, 0, 0, 3, 2, {kRed, kGreen, 0xFF800000u, kBlue, kBlack, kBlack}},
  };
  for (const SurfaceAreaCase& c : cases) {
    xCairoSurfacePtr source(cairo_image_surface_create(c.format, 3, 2));
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(source.get()));
    const int wordsPerRow = cairo_image_surface_get_stride(source.get()) / 4;
    // The six words fill two rows of three: i / 3 is the row and i % 3 the column. Both formats
    // use 32-bit pixels, so the same writing works for each.
    for (int i = 0; i < 6; ++i) data[(i / 3) * wordsPerRow + i % 3] = words[i];
    cairo_surface_mark_dirty(source.get());
    // Starting from a nine-patch shows that the load forgets the old information; kept, it would
    // describe runs of a picture that is gone.
    xImage image = ninePatchPicture();
    image.detectNinePatch("old.9.png");
    ASSERT_TRUE(image.loadFromSurface(source.get(), c.x, c.y, c.width, c.height)) << c.name;
    EXPECT_FALSE(image.ninePatch()) << c.name;
    ASSERT_EQ(image.width(), c.width) << c.name;
    ASSERT_EQ(image.height(), c.height) << c.name;
    for (int i = 0; i < c.width * c.height; ++i) {
      EXPECT_EQ(image.bitmap()->pixel(i % c.width, i / c.width).value, c.expected[static_cast<std::size_t>(i)])
          << c.name << " pixel " << i;
    }
  }

  // A window surface's buffer, copied: drawing on afterwards leaves the image as it was.
  PaintedSurface painted(4, 2);
  painted.screen().fillRectCopy({1, 0, 3, 2}, xColor{kGreen});
  xImage copy;
  // The area covers (1, 1) and (2, 1), both inside the green rectangle, whose columns are 1 and 2.
  // Had the image only referred to the buffer, the blue fill after this would show in it.
  ASSERT_TRUE(copy.loadFromSurface(painted.screen().backBuffer(), 1, 1, 2, 1));
  painted.screen().fillRectCopy({0, 0, 4, 2}, xColor{kBlue});
  EXPECT_EQ(copy.bitmap()->pixel(0, 0).value, kGreen);
  EXPECT_EQ(copy.bitmap()->pixel(1, 0).value, kGreen);

  // Refusals leave a null image.
  xCairoSurfacePtr broken(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, 5));
  // Cairo does not return null for a bad size but a surface in an error state, so a check for null
  // alone would let this one through.
  ASSERT_NE(cairo_surface_status(broken.get()), CAIRO_STATUS_SUCCESS);
  struct Refusal {
    const char* name;
    cairo_surface_t* surface;
    int width, height;
  };
  for (const Refusal& r : {Refusal{"no surface", nullptr, 2, 2}, Refusal{"no width", painted.screen().backBuffer(), 0, 2},
                           Refusal{"negative height", painted.screen().backBuffer(), 2, -1},
                           Refusal{"broken surface", broken.get(), 2, 2}}) {
    // Each refusal gets a fresh image with content, so that being null afterwards is the work of
    // the refused call.
    xImage image = ninePatchPicture();
    EXPECT_FALSE(image.loadFromSurface(r.surface, 0, 0, r.width, r.height)) << r.name;
    EXPECT_TRUE(image.isNull()) << r.name;
  }
  // A context made straight from the window has no back buffer and returns null, which
  // loadFromSurface treats like the "no surface" row above.
  xWin32WinDC bufferless(&painted.window());
  EXPECT_EQ(bufferless.backBuffer(), nullptr);
}

TEST(ImageLoading, FarAreasAroundASurfaceAreTransparent) {
  // 4 x 4, every pixel opaque and its own colour, so a pixel read from the wrong place shows too;
  // the same pixels again as the middle of a larger surface, framed in white.
  constexpr int kSide = 4;
  const auto pattern = [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(y * kSide + x + 1); };
  const xImage source = imageOf(kSide, kSide, pattern);
  const xImage framed = imageOf(kSide + 4, kSide + 4, [&](int x, int y) {
    const bool middle = x >= 2 && x < kSide + 2 && y >= 2 && y < kSide + 2;
    return middle ? pattern(x - 2, y - 2) : 0xFFFFFFFFu;
  });
  // The part begins at (2, 2) of the larger surface's memory. Reading that ignores this offset, or
  // runs past the part's own edges into its parent, returns the white frame where the pattern or
  // transparency belongs.
  const xCairoSurfacePtr part(cairo_surface_create_for_rectangle(framed.bitmap()->surface(), 2, 2, kSide, kSide));
  struct Source {
    const char* name;
    cairo_surface_t* surface;
  };
  // And an unbounded surface, a recording with the pixels painted at its origin.
  const xCairoSurfacePtr recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  {
    // The context is closed at the end of this block, before anything reads the recording.
    xCairoPtr cr(cairo_create(recording.get()));
    cairo_set_source_surface(cr.get(), source.bitmap()->surface(), 0, 0);
    cairo_paint(cr.get());
  }
  const Source sources[] = {{"image", source.bitmap()->surface()},
                            {"part of a larger one", part.get()},
                            {"unbounded recording", recording.get()}};
  constexpr int kMin = std::numeric_limits<int>::min();
  constexpr int kMax = std::numeric_limits<int>::max();
  // Offsets beyond what Cairo's fixed-point coordinates hold, beside ones just around the surface.
  const int offsets[] = {kMin,          kMin + 1,      kMin + 2,    -(1 << 24) - 1, -(1 << 24), -(1 << 24) + 1,
                         -(1 << 23),    -(1 << 23) + 2, -2,          -1,             0,          2,
                         3,             4,             (1 << 23) - 2, (1 << 24) - 2,  (1 << 24) - 1, 1 << 24,
                         (1 << 24) + 1, kMax - 2,      kMax - 1,    kMax};
  // Two-pixel sizes let an area straddle an edge: at -1 it covers -1 and 0, at 3 it covers 3 and
  // 4. From the largest int the second pixel lies past the range of int altogether.
  const xPoint sizes[] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}};
  for (const Source& from : sources) {
    int wrong = 0;
    int pixels = 0;
    for (int x : offsets) {
      for (int y : offsets) {
        for (xPoint size : sizes) {
          xImage area;
          ASSERT_TRUE(area.loadFromSurface(from.surface, x, y, size.x, size.y)) << from.name << ": " << x << ", " << y;
          for (int row = 0; row < size.y; ++row) {
            for (int column = 0; column < size.x; ++column) {
              // 64-bit sums, since x + column overflows an int when x is the largest one.
              const std::int64_t sourceX = std::int64_t{x} + column;
              const std::int64_t sourceY = std::int64_t{y} + row;
              const bool inside = sourceX >= 0 && sourceX < kSide && sourceY >= 0 && sourceY < kSide;
              const std::uint32_t expected =
                  inside ? pattern(static_cast<int>(sourceX), static_cast<int>(sourceY)) : 0u;
              const std::uint32_t actual = area.bitmap()->pixel(column, row).value;
              ++pixels;
              // Each wrong pixel is counted, but only the first ten are written out. There are 22
              // x 22 offsets and 9 pixels over the four sizes, 4356 for each source, and one
              // mistake could otherwise flood the log.
              if (actual != expected && ++wrong <= 10) {
                ADD_FAILURE() << from.name << ": area (" << x << ", " << y << ") " << size.x << " x " << size.y
                              << ", pixel (" << column << ", " << row << "): " << std::hex << actual << " instead of "
                              << expected;
              }
            }
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << from.name << ": of " << pixels << " pixels";
  }
}

// A recording holds content anywhere Cairo's coordinates reach (about +-2^23), far beyond any image
// surface: an area there gives its pixels, with the recording's extents set around them or not.
TEST(ImageLoading, ARecordingGivesItsPixelsFarFromTheOrigin) {
  constexpr int kSide = 4;
  const auto pattern = [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(y * kSide + x + 1); };
  const xImage source = imageOf(kSide, kSide, pattern);
  struct Case {
    const char* name;
    int at;  // the content's top left corner, in both axes
    bool bounded;
  };
  const Case cases[] = {{"bounded at 5000000", 5000000, true},
                        {"unbounded at 5000000", 5000000, false},
                        {"bounded at -5000000", -5000000, true},
                        {"unbounded at -5000000", -5000000, false},
                        {"unbounded at 8000000", 8000000, false}};
  for (const Case& c : cases) {
    // The extents fit the content exactly, so in the bounded cases the transparent ring read
    // around it lies outside the recording, while in the unbounded ones it is simply unpainted.
    const cairo_rectangle_t extents{static_cast<double>(c.at), static_cast<double>(c.at), kSide, kSide};
    const xCairoSurfacePtr recording(
        cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, c.bounded ? &extents : nullptr));
    {
      xCairoPtr cr(cairo_create(recording.get()));
      cairo_set_source_surface(cr.get(), source.bitmap()->surface(), c.at, c.at);
      cairo_paint(cr.get());
    }
    // The content with a transparent pixel around it.
    xImage area;
    // Starting one pixel before the content puts its first pixel at (1, 1) of the 6 x 6 area,
    // which is why the loops below run from -1 and read at x + 1, y + 1.
    ASSERT_TRUE(area.loadFromSurface(recording.get(), c.at - 1, c.at - 1, kSide + 2, kSide + 2)) << c.name;
    std::vector<std::uint32_t> actual;
    std::vector<std::uint32_t> expected;
    for (int y = -1; y <= kSide; ++y) {
      for (int x = -1; x <= kSide; ++x) {
        const bool inside = x >= 0 && x < kSide && y >= 0 && y < kSide;
        expected.push_back(inside ? pattern(x, y) : 0u);
        actual.push_back(area.bitmap()->pixel(x + 1, y + 1).value);
      }
    }
    EXPECT_EQ(actual, expected) << c.name;
  }
}

// A bounded recording whose extents reach or span beyond Cairo's fixed-point coordinates (24.8:
// -2^23 to just below 2^23), or are not numbers at all, cannot be read through Cairo: every area of
// it is transparent, whatever it holds. Extents within reach, up to their edges, still give their
// pixels. Each row paints a 4 x 4 block at (at + 1, at + 1) and reads the 6 x 6 area at (at, at).
struct FarRecording {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must differ in each row.
  const char* name;
  // Origin, width and height, and not two corners as in xRect.
  cairo_rectangle_t extents;
  int at;
  // Decided by the extents alone, not by `at`: a row can read from coordinates well within range
  // and still expect nothing.
  bool reachable;
};

class RecordingBeyondCairosReach : public ::testing::TestWithParam<FarRecording> {};

TEST_P(RecordingBeyondCairosReach, GivesItsPixelsOnlyWithinReach) {
  const FarRecording& row = GetParam();
  constexpr int kSide = 4;
  const auto pattern = [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(y * kSide + x + 1); };
  const xImage block = imageOf(kSide, kSide, pattern);
  const xCairoSurfacePtr recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &row.extents));
  {
    xCairoPtr cr(cairo_create(recording.get()));
    cairo_set_source_surface(cr.get(), block.bitmap()->surface(), row.at + 1.0, row.at + 1.0);
    cairo_paint(cr.get());
  }
  xImage area;
  // Succeeds for unreachable recordings as well. The caller gets an image of the requested size
  // that is wholly transparent, not a failure.
  ASSERT_TRUE(area.loadFromSurface(recording.get(), row.at, row.at, kSide + 2, kSide + 2));
  std::vector<std::uint32_t> actual;
  std::vector<std::uint32_t> expected;
  for (int y = 0; y < kSide + 2; ++y) {
    for (int x = 0; x < kSide + 2; ++x) {
      const bool inside = x >= 1 && x <= kSide && y >= 1 && y <= kSide;
      // The block occupies 1 to 4 in both axes of the area and the ring around it stays clear. For
      // an unreachable recording the block's place is expected to be clear too.
      expected.push_back(row.reachable && inside ? pattern(x - 1, y - 1) : 0u);
      actual.push_back(area.bitmap()->pixel(x, y).value);
    }
  }
  EXPECT_EQ(actual, expected);
}

// NaN compares false with everything, so a range check that looks only for values too small or too
// large lets it pass; infinity is caught by such a check but cannot be converted to an integer.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Both the ends and the width must fit. From 4e6 a width of 1e7 ends at 1.4e7, beyond 8388607.
// From -5e6 it ends at 5e6, within range, but the width itself is too large. The last two rows lie
// right at the limits: a width of 8388607 from the lowest coordinate, and 1 + 8388606 = 8388607 as
// the far edge.
INSTANTIATE_TEST_SUITE_P(
    ImageLoading, RecordingBeyondCairosReach,
    ::testing::Values(
        FarRecording{"Wide1e7At4e6ReadAt5e6", {4e6, 4e6, 1e7, 1e7}, 5000000, false},
        FarRecording{"Wide1e7At5e6ReadAt6e6", {5e6, 5e6, 1e7, 1e7}, 6000000, false},
        FarRecording{"Wide1e7At6e6ReadAt7e6", {6e6, 6e6, 1e7, 1e7}, 7000000, false},
        FarRecording{"Wide1e7AtMinus5e6ReadAt4e6", {-5e6, -5e6, 1e7, 1e7}, 4000000, false},
        FarRecording{"Wide1e7AtMinus5e6ReadAtMinus4e6", {-5e6, -5e6, 1e7, 1e7}, -4000000, false},
        FarRecording{"Wide1e7AtMinus6e6ReadAtMinus5e6", {-6e6, -6e6, 1e7, 1e7}, -5000000, false},
        FarRecording{"Wide1e7FromTheLowestCoordinate", {-8388608, -8388608, 1e7, 1e7}, 3, false},
        FarRecording{"NaNOrigin", {kNaN, kNaN, 4, 4}, -4000000, false},
        FarRecording{"NaNSize", {-4e6, -4e6, kNaN, kNaN}, 4000000, false},
        FarRecording{"InfiniteOrigin", {kInfinity, kInfinity, 4, 4}, -5000000, false},
        FarRecording{"InfiniteSize", {-4e6, -4e6, kInfinity, kInfinity}, 0, false},
        FarRecording{"NegativeInfiniteOriginInfiniteSize", {-kInfinity, -kInfinity, kInfinity, kInfinity}, -6000000,
                     false},
        FarRecording{"Wide8e6Around0", {-4e6, -4e6, 8e6, 8e6}, 3000000, true},
        FarRecording{"WidestFromTheLowestCoordinate", {-8388608, -8388608, 8388607, 8388607}, -8388608, true},
        FarRecording{"WidestToTheHighestCoordinate", {1, 1, 8388606, 8388606}, 8388600, true}),
    [](const ::testing::TestParamInfo<FarRecording>& info) { return std::string(info.param.name); });

// ---- Sharing and drawables ----

TEST(ImageSharing, CopiesShareTheirContent) {
  xImage image = ninePatchPicture();
  image.detectNinePatch("a.9.png");
  xImage copy(image);
  xImage assigned;
  assigned.assign(image);
  EXPECT_EQ(copy.bitmap(), image.bitmap());
  EXPECT_EQ(assigned.ninePatch(), image.ninePatch());
  // Over the same bitmap the source's nine-patch information comes along too, or its absence.
  xImage plain;
  // Now `plain` has the same bitmap but no nine-patch information. An assignment that stopped
  // early on finding equal bitmaps would leave it so.
  plain.setBitmap(image.bitmap());
  plain.assign(image);
  EXPECT_EQ(plain.ninePatch(), image.ninePatch());
  // The same again from the other side: `filled` has information detected under another name, and
  // assigning must replace it with the source's, then remove it once the source has none.
  xImage filled = image;
  filled.detectNinePatch("a.c.9.png");
  filled.assign(plain);
  EXPECT_EQ(filled.ninePatch(), image.ninePatch());
  plain.setNinePatch(nullptr);
  filled.assign(plain);
  EXPECT_FALSE(filled.ninePatch());
  // Drops only this image's hold on the shared content.
  image.reset();
  EXPECT_TRUE(image.isNull());
  EXPECT_EQ(copy.width(), 30);  // the content lives on in its other copies
}

TEST(Drawable, ColourPictureAndNone) {
  xDrawable drawable;
  EXPECT_TRUE(drawable.isNone());
  drawable.setColor(xColor{kRed});
  EXPECT_FALSE(drawable.isNone());
  // The two questions differ: isEmpty() asks whether there is a picture, isNone() whether there is
  // anything to show at all. A plain colour is therefore empty but not none.
  EXPECT_TRUE(drawable.isEmpty());

  drawable.setImage(xImage());
  EXPECT_TRUE(drawable.isNone());  // a null image marks it none
  drawable.setImage(imageOf(2, 2, [](int, int) { return kBlue; }));
  EXPECT_FALSE(drawable.isNone());
  EXPECT_FALSE(drawable.isEmpty());

  // A null bitmap is refused through the return value, unlike the null image above, which is
  // accepted and marks the drawable none.
  EXPECT_FALSE(drawable.setBitmap(nullptr));
  auto bitmap = std::make_shared<xGraphic>();
  ASSERT_TRUE(bitmap->create(5, 5));
  EXPECT_TRUE(drawable.setBitmap(bitmap));
  EXPECT_EQ(drawable.image().width(), 5);

  // Setting a colour replaces the picture; the two are not kept side by side.
  drawable.setColor(xColor{kGreen});
  EXPECT_TRUE(drawable.image().isNull());
  EXPECT_EQ(drawable.color().value, kGreen);

  drawable.setImage(imageOf(2, 2, [](int, int) { return kBlue; }));
  drawable.clearImage();
  EXPECT_TRUE(drawable.isEmpty());
  drawable.reset();
  EXPECT_TRUE(drawable.isNone());
  xDrawable colour(xColor{kRed});
  EXPECT_FALSE(colour.isNone());
  colour.initEmpty();
  EXPECT_TRUE(colour.isNone());
}

}  // namespace
