// The image decoders on pictures of known pixels (made by make_image_fixtures.cpp, whose pixels are
// written out again here), on cut and broken files, and at their limits.
#include "xwindow/kernel/decoders/image_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/xlog_capture.h"
#include "xwindow/kernel/xlog.h"

// In the sanitizer build any single allocation above 320 MiB aborts the test: the largest the
// decoders may make is one 8192 x 8192 frame (256 MiB), so a picture refused "before allocating"
// that was in fact allocated (100000 x 100000 x 4 bytes) cannot pass unnoticed.
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=320:allocator_may_return_null=0";
}

namespace {

using decoders::DecodedImage;
using decoders::ImageFormat;
using Bytes = std::vector<std::uint8_t>;
using Pixels = std::vector<std::uint32_t>;

Bytes fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(IMAGE_FIXTURE_DIR) / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  bool decoded = false;
  DecodedImage image;
  std::string reason;
};

Outcome decode(const Bytes& bytes) {
  Outcome outcome;
  outcome.decoded =
      decoders::decodeImage(bytes.data(), bytes.size(), outcome.image, outcome.reason);
  return outcome;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A failed decode gives no picture and a reason.
void expectFailure(const Outcome& outcome, const std::string& context) {
  EXPECT_FALSE(outcome.decoded) << context;
  EXPECT_TRUE(outcome.image.frames.empty()) << context;
  EXPECT_EQ(outcome.image.format, ImageFormat::Unknown) << context;
  EXPECT_FALSE(outcome.reason.empty()) << context;
}

constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                        kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kClear = 0;

std::uint32_t grey(std::uint32_t level) { return 0xFF000000u | level * 0x010101u; }

// ---- Pictures of known pixels, one frame each ----

struct StillCase {
  std::string file;
  ImageFormat format;
  int width, height;
  Pixels pixels;  // premultiplied, row by row
};

std::ostream& operator<<(std::ostream& out, const StillCase& c) { return out << c.file; }

Pixels greyRamp() {
  Pixels pixels;
  for (std::uint32_t y = 0; y < 9; ++y) {
    for (std::uint32_t x = 0; x < 9; ++x) pixels.push_back(grey(28 * x + y));
  }
  return pixels;
}

std::uint32_t sixteenColours(std::uint32_t i) {
  return 0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | i;
}

const StillCase kStills[] = {
    // Straight alpha 128 of 255 green is 128 premultiplied; (10, 20, 30) at alpha 64 is
    // round(10 * 64 / 255) = 3, 5, 8.
    {"rgba.png", ImageFormat::Png, 3, 2,
     {kRed, 0x80008000, kClear, kWhite, 0x40030508, 0xFFC86432}},
    {"palette_trns.png", ImageFormat::Png, 4, 1, {kRed, kClear, 0x80000080, kWhite}},
    {"gray16_interlaced.png", ImageFormat::Png, 9, 9, greyRamp()},
    // 200 at alpha 51: 40.
    {"gray_alpha.png", ImageFormat::Png, 2, 1, {grey(100), 0x33282828}},
    {"gray1.png", ImageFormat::Png, 10, 1,
     {kWhite, kBlack, kWhite, kBlack, kBlack, kWhite, kWhite, kWhite, kBlack, kWhite}},
    {"bgr24_bottomup.bmp", ImageFormat::Bmp, 3, 2,
     {kRed, kGreen, kBlue, kWhite, kBlack, 0xFF0A141E}},
    {"bgrx32_topdown.bmp", ImageFormat::Bmp, 2, 2,
     {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC}},
    {"pal8.bmp", ImageFormat::Bmp, 3, 1, {kBlue, 0xFF010203, 0xFFFA8000}},
    {"pal4.bmp", ImageFormat::Bmp, 3, 2,
     {sixteenColours(1), sixteenColours(2), sixteenColours(15), sixteenColours(0),
      sixteenColours(7), sixteenColours(8)}},
    {"pal1.bmp", ImageFormat::Bmp, 9, 1,
     {kWhite, kBlack, kWhite, kWhite, kBlack, kBlack, kBlack, kWhite, kWhite}},
    // 5 bits of 16 are round(16 * 255 / 31) = 132, 6 bits of 32 are round(32 * 255 / 63) = 130.
    {"rgb565.bmp", ImageFormat::Bmp, 2, 2, {kRed, kGreen, kBlue, 0xFF848284}},
    {"rgb555.bmp", ImageFormat::Bmp, 1, 1, {0xFF848484}},
    {"argb32_v5.bmp", ImageFormat::Bmp, 2, 1, {0x80800000, kBlue}},
    // Row y of the interlaced GIF is colour y of its table: (20y, 255 - 20y, 10y).
    {"interlaced.gif", ImageFormat::Gif, 2, 9, [] {
       Pixels pixels;
       for (std::uint32_t y = 0; y < 9; ++y) {
         const std::uint32_t colour = 0xFF000000u | (20 * y) << 16 | (255 - 20 * y) << 8 | 10 * y;
         pixels.insert(pixels.end(), 2, colour);
       }
       return pixels;
     }()},
};

class StillPicture : public testing::TestWithParam<StillCase> {};

TEST_P(StillPicture, DecodesToItsKnownPixels) {
  const StillCase& expected = GetParam();
  const Outcome outcome = decode(fixture(expected.file));
  ASSERT_TRUE(outcome.decoded) << outcome.reason;
  EXPECT_EQ(outcome.image.format, expected.format);
  ASSERT_EQ(outcome.image.frames.size(), 1u);
  const decoders::DecodedFrame& frame = outcome.image.frames[0];
  EXPECT_EQ(frame.width, expected.width);
  EXPECT_EQ(frame.height, expected.height);
  EXPECT_EQ(frame.delayMs, 0);
  EXPECT_EQ(frame.pixels, expected.pixels);
}

INSTANTIATE_TEST_SUITE_P(Decoders, StillPicture, testing::ValuesIn(kStills),
                         [](const testing::TestParamInfo<StillCase>& info) {
                           std::string name = info.param.file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// ---- JPEG: lossy, so within a tolerance ----

// Every channel of every pixel within `tolerance` of what `expectedAt` gives; alpha exactly 255.
void expectNear(const decoders::DecodedFrame& frame, std::uint32_t (*expectedAt)(int x, int y),
                int tolerance) {
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const std::uint32_t actual = frame.pixels[std::size_t(y) * frame.width + x];
      const std::uint32_t expected = expectedAt(x, y);
      ASSERT_EQ(actual >> 24, 0xFFu) << x << "," << y;
      for (int shift : {16, 8, 0}) {
        const int difference = int(actual >> shift & 0xFF) - int(expected >> shift & 0xFF);
        ASSERT_LE(std::abs(difference), tolerance)
            << "pixel " << x << "," << y << std::hex << " is " << actual << ", not " << expected;
      }
    }
  }
}

constexpr int kJpegTolerance = 8;

TEST(JpegDecoder, ColourQuadrantsComeOutInPlace) {
  const Outcome outcome = decode(fixture("quadrants.jpg"));
  ASSERT_TRUE(outcome.decoded) << outcome.reason;
  EXPECT_EQ(outcome.image.format, ImageFormat::Jpeg);
  ASSERT_EQ(outcome.image.frames.size(), 1u);
  const decoders::DecodedFrame& frame = outcome.image.frames[0];
  ASSERT_EQ(frame.width, 16);
  ASSERT_EQ(frame.height, 16);
  expectNear(frame, [](int x, int y) {
    const std::uint32_t quadrants[4] = {kRed, kGreen, kBlue, kWhite};
    return quadrants[(y >= 8) * 2 + (x >= 8)];
  }, kJpegTolerance);
}

TEST(JpegDecoder, ProgressiveGreyComesOutAsGrey) {
  const Outcome outcome = decode(fixture("gray_progressive.jpg"));
  ASSERT_TRUE(outcome.decoded) << outcome.reason;
  ASSERT_EQ(outcome.image.frames.size(), 1u);
  const decoders::DecodedFrame& frame = outcome.image.frames[0];
  ASSERT_EQ(frame.width, 16);
  ASSERT_EQ(frame.height, 8);
  expectNear(frame, [](int x, int) { return grey(x < 8 ? 50 : 200); }, kJpegTolerance);
}

// ---- GIF animation ----

TEST(GifDecoder, AnimationFramesAreComposedWithTransparencyAndDisposal) {
  const Outcome outcome = decode(fixture("animated.gif"));
  ASSERT_TRUE(outcome.decoded) << outcome.reason;
  EXPECT_EQ(outcome.image.format, ImageFormat::Gif);
  constexpr std::uint32_t R = kRed, M = 0xFFFF00FF, G = kGreen, Y = 0xFFFFFF00, W = kWhite,
                          T = kClear;
  // The images of animated.gif (4 x 4, background index white) and what each frame must show:
  struct Expected {
    int delayMs;
    Pixels pixels;
  };
  const Expected frames[] = {
      // 1. 4 x 3 red at (0, 0), kept: the row it does not cover stays transparent.
      {100, {R, R, R, R, R, R, R, R, R, R, R, R, T, T, T, T}},
      // 2. 2 x 2 at (1, 1) from its own table (magenta), its transparent index showing the red
      //    below; disposal "previous".
      {200, {R, R, R, R, R, M, R, R, R, R, M, R, T, T, T, T}},
      // 3. Drawn over frame 1 again (image 2 was undone): green at (3, 3); disposal "background".
      {300, {R, R, R, R, R, R, R, R, R, R, R, R, T, T, T, G}},
      // 4. Green cleared to transparent (not to the white background colour); yellow at (0, 0),
      //    no control block: no delay.
      {0, {Y, R, R, R, R, R, R, R, R, R, R, R, T, T, T, T}},
      // 5. A 2 x 2 white image at (3, 3), cut to the one pixel inside the picture.
      {0, {Y, R, R, R, R, R, R, R, R, R, R, R, T, T, T, W}},
  };
  ASSERT_EQ(outcome.image.frames.size(), std::size(frames));
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    const decoders::DecodedFrame& frame = outcome.image.frames[i];
    EXPECT_EQ(frame.width, 4) << "frame " << i + 1;
    EXPECT_EQ(frame.height, 4) << "frame " << i + 1;
    EXPECT_EQ(frame.delayMs, frames[i].delayMs) << "frame " << i + 1;
    EXPECT_EQ(frame.pixels, frames[i].pixels) << "frame " << i + 1;
  }
}

// ---- Bytes that are no picture, cut short, or broken ----

TEST(DecodeImage, BytesOfNoKnownFormatFail) {
  const std::string cases[] = {
      "",
      "hello, world",
      std::string(100, '\0'),
      "\x89PNG\r\n",      // a signature cut short
      "\x89PNG\r\n\x1a\n",  // a signature alone
      "GIF89a",
      "\xff\xd8\xff",
      "BM",
      "GIF88a and more bytes after it",
  };
  for (const std::string& text : cases) {
    expectFailure(decode(Bytes(text.begin(), text.end())), "\"" + text + "\"");
  }
  DecodedImage image;
  std::string reason;
  EXPECT_FALSE(decoders::decodeImage(nullptr, 0, image, reason));
  EXPECT_FALSE(reason.empty());
}

TEST(DecodeImage, UnknownBytesSayNoFormatWhileKnownOnesNameTheirs) {
  EXPECT_EQ(decode(Bytes{'h', 'e', 'l', 'l', 'o'}).reason, "not a PNG, JPEG, GIF or BMP picture");
  const std::pair<const char*, const char*> cases[] = {
      {"rgba.png", "PNG: "}, {"quadrants.jpg", "JPEG: "}, {"animated.gif", "GIF: "},
      {"pal8.bmp", "BMP: "}};
  for (const auto& [file, prefix] : cases) {
    Bytes bytes = fixture(file);
    bytes.resize(bytes.size() / 2);
    const Outcome outcome = decode(bytes);
    expectFailure(outcome, file);
    EXPECT_TRUE(startsWith(outcome.reason, prefix)) << outcome.reason;
  }
}

TEST(DecodeImage, FailuresAreLoggedAsErrorsWithTheirReason) {
  testing_support::ToolkitLogCapture log;
  ASSERT_TRUE(decode(fixture("rgba.png")).decoded);
  EXPECT_TRUE(log.lines().empty());

  const Outcome outcome = decode(fixture("huge.png"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, xLogError);
  EXPECT_EQ(log.lines()[0].text, "decodeImage: " + outcome.reason);
}

const char* const kGoodFiles[] = {
    "rgba.png", "palette_trns.png", "gray16_interlaced.png", "gray_alpha.png", "gray1.png",
    "quadrants.jpg", "gray_progressive.jpg", "animated.gif", "interlaced.gif",
    "bgr24_bottomup.bmp", "bgrx32_topdown.bmp", "pal8.bmp", "pal4.bmp", "pal1.bmp",
    "rgb565.bmp", "rgb555.bmp", "argb32_v5.bmp",
};

TEST(DecodeImage, EveryFileCutAnywhereFails) {
  for (const char* file : kGoodFiles) {
    const Bytes whole = fixture(file);
    ASSERT_TRUE(decode(whole).decoded) << file;
    for (std::size_t length = 1; length < whole.size(); ++length) {
      expectFailure(decode(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(length))),
                    std::string(file) + " cut to " + std::to_string(length) + " bytes");
      if (HasFailure()) return;
    }
  }
}

// The offset of the first `marker` in `bytes` (which must hold it).
std::size_t find(const Bytes& bytes, const std::string& marker) {
  const Bytes wanted(marker.begin(), marker.end());
  const auto at = std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end());
  EXPECT_NE(at, bytes.end()) << marker;
  return std::size_t(at - bytes.begin());
}

void putLittle32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (8 * i));
}

struct Corruption {
  std::string name;
  std::string file;
  void (*damage)(Bytes& bytes);
  std::string reasonHas;
};

std::ostream& operator<<(std::ostream& out, const Corruption& c) { return out << c.name; }

// BMP offsets: the file header is 14 bytes; then the info header: size, width (+4), height (+8),
// planes (+12), bits per pixel (+14), compression (+16), colours used (+32).
const Corruption kCorruptions[] = {
    {"png_pixel_data_changed", "rgba.png",
     [](Bytes& b) { b[find(b, "IDAT") + 6] ^= 0x55; }, "IDAT"},
    {"png_header_changed", "rgba.png", [](Bytes& b) { b[16 + 3] = 4; }, "CRC"},
    {"jpeg_precision_7", "quadrants.jpg",
     [](Bytes& b) { b[find(b, "\xff\xc0") + 4] = 7; }, "precision 7"},
    {"jpeg_huffman_table_overfull", "quadrants.jpg",
     [](Bytes& b) { std::fill_n(b.begin() + std::ptrdiff_t(find(b, "\xff\xc4") + 5), 16, 0xFF); },
     "Huffman"},
    {"jpeg_entropy_data_garbled", "quadrants.jpg",
     [](Bytes& b) {
       const std::size_t scan = find(b, "\xff\xda");
       const std::size_t data = scan + 2 + (b[scan + 2] << 8 | b[scan + 3]);
       std::fill(b.begin() + std::ptrdiff_t(data), b.end() - 2, 0xFF);
     },
     "Corrupt JPEG data"},
    // interlaced.gif: 13 header bytes and a 16-colour table, then the image: 0x2C, left, top,
    // width, height (16 bits each), flags, then the LZW code size.
    {"gif_lzw_code_size_13", "interlaced.gif", [](Bytes& b) { b[13 + 48 + 10] = 13; },
     "Failed to read"},
    {"gif_image_wider_than_picture", "interlaced.gif", [](Bytes& b) { b[13 + 48 + 5] = 3; },
     "does not fit"},
    {"gif_image_of_no_rows", "interlaced.gif", [](Bytes& b) { b[13 + 48 + 7] = 0; },
     "does not fit"},
    {"gif_trailer_replaced", "interlaced.gif", [](Bytes& b) { b.back() = 0x55; }, ""},
    {"bmp_info_header_of_12_bytes", "pal8.bmp", [](Bytes& b) { putLittle32(b, 14, 12); },
     "header of 12 bytes"},
    {"bmp_width_0", "pal8.bmp", [](Bytes& b) { putLittle32(b, 18, 0); }, "empty"},
    {"bmp_height_0", "pal8.bmp", [](Bytes& b) { putLittle32(b, 22, 0); }, "empty"},
    {"bmp_two_planes", "pal8.bmp", [](Bytes& b) { b[26] = 2; }, "planes"},
    {"bmp_7_bits", "pal8.bmp", [](Bytes& b) { b[28] = 7; }, "not supported"},
    {"bmp_run_length_compression", "pal8.bmp", [](Bytes& b) { b[30] = 1; }, "compression 1"},
    {"bmp_24_bits_with_masks", "bgr24_bottomup.bmp", [](Bytes& b) { b[30] = 3; },
     "not supported"},
    {"bmp_colour_table_past_the_end", "pal8.bmp", [](Bytes& b) { putLittle32(b, 46, 1000); },
     "colour table"},
    {"bmp_pixels_past_the_end", "pal8.bmp", [](Bytes& b) { putLittle32(b, 10, 1u << 31); },
     "pixel data"},
    {"bmp_rows_past_the_end", "pal8.bmp", [](Bytes& b) { putLittle32(b, 22, 2); }, "pixel data"},
    {"bmp_mask_with_a_gap", "rgb565.bmp", [](Bytes& b) { putLittle32(b, 54, 0xF0F0); },
     "contiguous"},
};

class CorruptPicture : public testing::TestWithParam<Corruption> {};

TEST_P(CorruptPicture, Fails) {
  Bytes bytes = fixture(GetParam().file);
  ASSERT_TRUE(decode(bytes).decoded);
  GetParam().damage(bytes);
  const Outcome outcome = decode(bytes);
  expectFailure(outcome, GetParam().name);
  EXPECT_NE(outcome.reason.find(GetParam().reasonHas), std::string::npos) << outcome.reason;
}

INSTANTIATE_TEST_SUITE_P(Decoders, CorruptPicture, testing::ValuesIn(kCorruptions),
                         [](const testing::TestParamInfo<Corruption>& info) {
                           return info.param.name;
                         });

// ---- Limits ----

TEST(DecodeImage, HeadersClaimingHugePicturesAreRefusedBeforeDecoding) {
  // Each is a small file whose header alone was changed: 100000 x 100000, or the format's
  // largest (JPEG 65500, GIF 65535 a side). At 4 bytes a pixel the frame alone would be over
  // 16 GiB: the allocation cap above would abort the test had it been tried.
  const std::pair<const char*, const char*> cases[] = {
      {"huge.png", "PNG: picture of 100000 x 100000 pixels is over the limit of 8192 x 8192"},
      {"huge.bmp", "BMP: picture of 100000 x 100000 pixels is over the limit of 8192 x 8192"},
      {"huge.jpg", "JPEG: picture of 65500 x 65500 pixels is over the limit of 8192 x 8192"},
      {"huge.gif", "GIF: picture of 65535 x 65535 pixels is over the limit of 8192 x 8192"},
  };
  for (const auto& [file, reason] : cases) {
    const Outcome outcome = decode(fixture(file));
    expectFailure(outcome, file);
    EXPECT_EQ(outcome.reason, reason);
  }
}

// A 24-bit BMP of width x height (negative: top-down) with black pixels.
Bytes blackBmp(std::int32_t width, std::int32_t height) {
  const std::size_t stride = (std::size_t(std::max(width, 0)) * 24 + 31) / 32 * 4;
  const std::size_t rows = height == INT32_MIN ? 0 : std::size_t(std::abs(height));
  Bytes bytes(54 + std::min<std::size_t>(stride * rows, 1 << 20), 0);
  bytes[0] = 'B', bytes[1] = 'M';
  putLittle32(bytes, 10, 54);
  putLittle32(bytes, 14, 40);
  putLittle32(bytes, 18, std::uint32_t(width));
  putLittle32(bytes, 22, std::uint32_t(height));
  bytes[26] = 1;
  bytes[28] = 24;
  return bytes;
}

TEST(DecodeImage, EachSideMayBe8192PixelsButNotMore) {
  struct Case {
    std::int32_t width, height;
    bool decodes;
  };
  const Case cases[] = {
      {8192, 1, true},   {1, 8192, true},    {1, -8192, true},        {8193, 1, false},
      {1, 8193, false},  {1, -8193, false},  {1, INT32_MIN, false},   {INT32_MIN, 1, false},
      {-1, 1, false},
  };
  for (const Case& c : cases) {
    const Outcome outcome = decode(blackBmp(c.width, c.height));
    EXPECT_EQ(outcome.decoded, c.decodes) << c.width << " x " << c.height << ": " << outcome.reason;
    if (c.decodes) {
      ASSERT_EQ(outcome.image.frames.size(), 1u);
      EXPECT_EQ(outcome.image.frames[0].width, c.width);
      EXPECT_EQ(outcome.image.frames[0].height, std::abs(c.height));
    } else {
      EXPECT_EQ(outcome.reason.find("BMP: picture of "), 0u) << outcome.reason;
    }
  }
}

TEST(DecodeImage, FilesOver64MiBAreRefusedUnread) {
  Bytes bytes = fixture("rgba.png");
  bytes.resize(decoders::kMaxFileBytes + 1, 0);
  Outcome outcome = decode(bytes);
  expectFailure(outcome, "64 MiB + 1");
  EXPECT_EQ(outcome.reason, "file of 67108865 bytes is over the limit of 67108864");

  // At the limit the file is read (the bytes after the picture's end are never looked at).
  bytes.resize(decoders::kMaxFileBytes);
  outcome = decode(bytes);
  EXPECT_TRUE(outcome.decoded) << outcome.reason;
}

// A GIF of a width x height picture (two colours, black and white) holding `images` images of
// 1 x 1 black at (0, 0). Each image is the smallest there is, derived by hand: 0x2C, left 0,
// top 0, width 1, height 1, no flags; LZW code size 2, so codes are 3 bits: clear (4), pixel 0,
// end (5), packed from the lowest bit: 100 000 101 -> bytes 0x44 0x01 in one sub-block of 2.
Bytes blackDotsGif(int width, int height, int images) {
  Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(width), std::uint8_t(width >> 8),
                 std::uint8_t(height), std::uint8_t(height >> 8), 0x80, 0, 0,
                 0, 0, 0, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < images; ++i) {
    const Bytes image = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00};
    bytes.insert(bytes.end(), image.begin(), image.end());
  }
  bytes.push_back(0x3B);
  return bytes;
}

TEST(GifDecoder, HandMadeBlackDotIsOneBlackPixelOverTransparency) {
  const Outcome outcome = decode(blackDotsGif(2, 1, 1));
  ASSERT_TRUE(outcome.decoded) << outcome.reason;
  ASSERT_EQ(outcome.image.frames.size(), 1u);
  EXPECT_EQ(outcome.image.frames[0].pixels, (Pixels{kBlack, kClear}));
}

TEST(GifDecoder, AnimationsStopAt256MiBOfFrames) {
  // 8192 x 8192 is 256 MiB a frame: the first fits, the second does not.
  Outcome outcome = decode(blackDotsGif(8192, 8192, 2));
  expectFailure(outcome, "two 8192 x 8192 frames");
  EXPECT_EQ(outcome.reason, "GIF: frame 2 would take the animation over 256 MiB");

}

}  // namespace
