// Writes the decoder tests' picture files: small pictures of known pixels made with the reference
// encoders (libpng, libjpeg, giflib) or, for BMP, byte by byte. The files are committed; run this
// again only to change them:
//   make_image_fixtures tests/xwindow/decoders/data tests/xwindow/corpus/images
// The first folder gets the pictures the tests check pixel by pixel, the second further seeds for
// the fuzz entry. The pixels each picture holds are written out again in decoder_test.cpp.
#include <cstdio>  // jpeglib.h needs FILE declared first

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
std::filesystem::path dataFolder;
std::filesystem::path corpusFolder;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_image_fixtures: %s\n", what.c_str());
  std::exit(1);
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putU16(Bytes& out, std::uint32_t value) {
  out.push_back(std::uint8_t(value));
  out.push_back(std::uint8_t(value >> 8));
}

void putU32(Bytes& out, std::uint32_t value) {
  putU16(out, value & 0xFFFF);
  putU16(out, value >> 16);
}

void putBigU32(std::uint8_t* at, std::uint32_t value) {
  at[0] = std::uint8_t(value >> 24), at[1] = std::uint8_t(value >> 16);
  at[2] = std::uint8_t(value >> 8), at[3] = std::uint8_t(value);
}

// ---- PNG ----

struct PngPicture {
  int width, height, bitDepth, colourType;
  bool interlaced;
  std::vector<Bytes> rows;  // as stored: packed samples, 16-bit samples big-endian
  std::vector<png_color> palette;
  Bytes paletteAlpha;  // tRNS
};

void writePng(const std::filesystem::path& path, const PngPicture& picture) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) fail("cannot open " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) fail("libpng failed on " + path.string());
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height),
               picture.bitDepth, picture.colourType,
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!picture.palette.empty()) {
    png_set_PLTE(png, info, picture.palette.data(), int(picture.palette.size()));
  }
  if (!picture.paletteAlpha.empty()) {
    png_set_tRNS(png, info, picture.paletteAlpha.data(), int(picture.paletteAlpha.size()),
                 nullptr);
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (const Bytes& row : picture.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void makePngs() {
  // 3 x 2 RGBA: opaque, half, clear; opaque white, quarter, opaque.
  writePng(dataFolder / "rgba.png",
           {3, 2, 8, PNG_COLOR_TYPE_RGBA, false,
            {{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0},
             {255, 255, 255, 255, 10, 20, 30, 64, 200, 100, 50, 255}},
            {}, {}});
  // 4 x 1, 2-bit palette: red, green (clear), blue (alpha 128), white (no tRNS entry: opaque).
  writePng(dataFolder / "palette_trns.png",
           {4, 1, 2, PNG_COLOR_TYPE_PALETTE, false,
            {{0b00011011}},
            {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}},
            {255, 0, 128}});
  // 9 x 9 16-bit grey, Adam7: grey (28x + y) * 257, so 8 bits give 28x + y exactly.
  PngPicture grey{9, 9, 16, PNG_COLOR_TYPE_GRAY, true, {}, {}, {}};
  for (int y = 0; y < 9; ++y) {
    Bytes row;
    for (int x = 0; x < 9; ++x) {
      const int level = 28 * x + y;
      row.push_back(std::uint8_t(level));
      row.push_back(std::uint8_t(level));
    }
    grey.rows.push_back(row);
  }
  writePng(dataFolder / "gray16_interlaced.png", grey);
  // 2 x 1 grey + alpha: 100 opaque, 200 at alpha 51.
  writePng(dataFolder / "gray_alpha.png",
           {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {{100, 255, 200, 51}}, {}, {}});
  // 10 x 1, 1-bit grey: 1010011101.
  writePng(dataFolder / "gray1.png",
           {10, 1, 1, PNG_COLOR_TYPE_GRAY, false, {{0b10100111, 0b01000000}}, {}, {}});

  // Seed: 2 x 2 16-bit RGBA.
  PngPicture deep{2, 2, 16, PNG_COLOR_TYPE_RGBA, false, {}, {}, {}};
  for (int y = 0; y < 2; ++y) {
    Bytes row;
    for (int i = 0; i < 16; ++i) row.push_back(std::uint8_t(y * 100 + i * 13));
    deep.rows.push_back(row);
  }
  writePng(corpusFolder / "rgba16.png", deep);
}

// ---- JPEG ----

using PixelAt = void (*)(int x, int y, std::uint8_t* samples);

void writeJpeg(const std::filesystem::path& path, int width, int height, bool colour,
               bool progressive, bool subsampled, int restartRows, PixelAt pixelAt) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) fail("cannot open " + path.string());
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = colour ? 3 : 1;
  cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (colour && !subsampled) {
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;  // 4:4:4
  }
  if (progressive) jpeg_simple_progression(&cinfo);
  cinfo.restart_in_rows = restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row(std::size_t(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < width; ++x) {
      pixelAt(x, int(cinfo.next_scanline), &row[std::size_t(x) * cinfo.input_components]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

void makeJpegs() {
  // 16 x 16 quadrants: red, green / blue, white.
  writeJpeg(dataFolder / "quadrants.jpg", 16, 16, true, false, false, 0,
            [](int x, int y, std::uint8_t* rgb) {
              static const std::uint8_t kColours[4][3] = {
                  {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
              std::memcpy(rgb, kColours[(y >= 8) * 2 + (x >= 8)], 3);
            });
  // 16 x 8 progressive grey: left half 50, right half 200.
  writeJpeg(dataFolder / "gray_progressive.jpg", 16, 8, false, true, false, 0,
            [](int x, int, std::uint8_t* grey) { *grey = x < 8 ? 50 : 200; });
  // Seed: 4:2:0 with a restart marker every MCU row.
  writeJpeg(corpusFolder / "subsampled_restarts.jpg", 24, 24, true, false, true, 1,
            [](int x, int y, std::uint8_t* rgb) {
              rgb[0] = std::uint8_t(x * 10), rgb[1] = std::uint8_t(y * 10), rgb[2] = 128;
            });
}

// ---- GIF ----

struct GifImage {
  int left, top, width, height;
  bool interlaced;
  Bytes indices;  // row by row, in display order
  std::vector<GifColorType> localColours;
  bool control;  // with a graphics control block
  int disposal, delay, transparent;
};

void writeGif(const std::filesystem::path& path, int width, int height, int background,
              const std::vector<GifColorType>& colours, bool loop,
              const std::vector<GifImage>& images) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) fail("cannot open " + path.string());
  auto check = [&](int result) {
    if (result == GIF_ERROR) fail("giflib failed on " + path.string());
  };
  ColorMapObject* globalMap = GifMakeMapObject(int(colours.size()), colours.data());
  EGifSetGifVersion(gif, true);
  check(EGifPutScreenDesc(gif, width, height, 8, background, globalMap));
  if (loop) {
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
    const std::uint8_t forever[3] = {1, 0, 0};
    check(EGifPutExtensionBlock(gif, 3, forever));
    check(EGifPutExtensionTrailer(gif));
  }
  for (const GifImage& image : images) {
    if (image.control) {
      GraphicsControlBlock control{image.disposal, false, image.delay, image.transparent};
      GifByteType block[4];
      const int length = int(EGifGCBToExtension(&control, block));
      check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, length, block));
    }
    ColorMapObject* localMap =
        image.localColours.empty()
            ? nullptr
            : GifMakeMapObject(int(image.localColours.size()), image.localColours.data());
    check(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height,
                           image.interlaced, localMap));
    GifFreeMapObject(localMap);
    // Interlaced rows are stored pass by pass: every 8th from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1.
    std::vector<int> order;
    if (image.interlaced) {
      const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = starts[pass]; y < image.height; y += steps[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < image.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      GifPixelType* line = const_cast<GifPixelType*>(&image.indices[std::size_t(y) * image.width]);
      check(EGifPutLine(gif, line, image.width));
    }
    // giflib keeps its copy of a local table past the image and drops it unfreed at the next one.
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
  GifFreeMapObject(globalMap);
  check(EGifCloseFile(gif, &error));
}

void makeGifs() {
  // 0 black, 1 red, 2 blue, 3 green, 4 yellow, 5 white (the background index), 6-7 unused.
  const std::vector<GifColorType> colours = {{0, 0, 0},   {255, 0, 0},   {0, 0, 255},
                                             {0, 255, 0}, {255, 255, 0}, {255, 255, 255},
                                             {0, 0, 0},   {0, 0, 0}};
  // 4 x 4, five images:
  // 1. 4 x 3 red at (0, 0), keep, 100 ms.
  // 2. 2 x 2 at (1, 1) with a local table where 2 is magenta, index 0 transparent:
  //    magenta, clear / clear, magenta; disposal previous, 200 ms.
  // 3. 1 x 1 green at (3, 3), disposal background, 300 ms.
  // 4. 1 x 1 yellow at (0, 0), no control block.
  // 5. 2 x 2 white at (3, 3), reaching past the picture, no control block.
  writeGif(dataFolder / "animated.gif", 4, 4, 5, colours, true,
           {{0, 0, 4, 3, false, Bytes(12, 1), {}, true, DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR},
            {1, 1, 2, 2, false, {2, 0, 0, 2}, {{0, 0, 0}, {0, 0, 0}, {255, 0, 255}, {0, 0, 0}},
             true, DISPOSE_PREVIOUS, 20, 0},
            {3, 3, 1, 1, false, {3}, {}, true, DISPOSE_BACKGROUND, 30, NO_TRANSPARENT_COLOR},
            {0, 0, 1, 1, false, {4}, {}, false, 0, 0, NO_TRANSPARENT_COLOR},
            {3, 3, 2, 2, false, Bytes(4, 5), {}, false, 0, 0, NO_TRANSPARENT_COLOR}});
  // 2 x 9 interlaced still: row y is index y: (20y, 255 - 20y, 10y).
  std::vector<GifColorType> ramp;
  for (int i = 0; i < 16; ++i) {
    ramp.push_back({GifByteType(20 * i), GifByteType(255 - 20 * i), GifByteType(10 * i)});
  }
  Bytes rows;
  for (int y = 0; y < 9; ++y) rows.insert(rows.end(), 2, std::uint8_t(y));
  writeGif(dataFolder / "interlaced.gif", 2, 9, 0, ramp, false,
           {{0, 0, 2, 9, true, rows, {}, false, 0, 0, NO_TRANSPARENT_COLOR}});
  // Seed: an image wholly outside the picture, then one with background disposal.
  writeGif(corpusFolder / "outside.gif", 3, 3, 0, colours, false,
           {{5, 5, 2, 2, false, Bytes(4, 1), {}, true, DISPOSE_BACKGROUND, 5, 0},
            {1, 0, 2, 3, true, {1, 2, 3, 4, 0, 1}, {}, true, DISPOSE_PREVIOUS, 7, 3}});
}

// ---- BMP ----

struct BmpHeader {
  int infoSize = 40;  // 40, or 124 for the fifth version
  int width = 0;
  int height = 0;  // negative: top-down
  int bitsPerPixel = 0;
  int compression = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint32_t> masks;    // red, green, blue[, alpha]
};

// File header, info header, masks, palette, then `pixels` (rows as stored, padded to 4 bytes).
Bytes bmp(const BmpHeader& header, const Bytes& pixels) {
  const bool masksAfterHeader = header.infoSize == 40 && !header.masks.empty();
  const std::uint32_t pixelsOffset = 14 + std::uint32_t(header.infoSize) +
                                     (masksAfterHeader ? 12 : 0) +
                                     4 * std::uint32_t(header.palette.size());
  Bytes out = {'B', 'M'};
  putU32(out, pixelsOffset + std::uint32_t(pixels.size()));
  putU32(out, 0);
  putU32(out, pixelsOffset);
  putU32(out, std::uint32_t(header.infoSize));
  putU32(out, std::uint32_t(header.width));
  putU32(out, std::uint32_t(header.height));
  putU16(out, 1);
  putU16(out, std::uint32_t(header.bitsPerPixel));
  putU32(out, std::uint32_t(header.compression));
  putU32(out, std::uint32_t(pixels.size()));
  putU32(out, 2835);  // 72 dpi
  putU32(out, 2835);
  putU32(out, std::uint32_t(header.palette.size()));
  putU32(out, 0);
  if (header.infoSize == 124) {
    for (int i = 0; i < 4; ++i) putU32(out, i < int(header.masks.size()) ? header.masks[i] : 0);
    putU32(out, 0x73524742);  // 'sRGB'
    out.resize(14 + 124, 0);
  } else if (masksAfterHeader) {
    for (int i = 0; i < 3; ++i) putU32(out, header.masks[i]);
  }
  for (std::uint32_t colour : header.palette) putU32(out, colour);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

void makeBmps() {
  // 3 x 2, 24 bits, bottom-up. Top row red, green, blue; bottom row white, black, (10, 20, 30).
  // Rows are 9 bytes + 3 padding; the bottom row comes first.
  writeFile(dataFolder / "bgr24_bottomup.bmp",
            bmp({40, 3, 2, 24, 0, {}, {}},
                {255, 255, 255, 0, 0, 0, 30, 20, 10, 0xEE, 0xEE, 0xEE,
                 0, 0, 255, 0, 255, 0, 255, 0, 0, 0xEE, 0xEE, 0xEE}));
  // 2 x 2, 32 bits BI_RGB, top-down; the fourth byte is unused (the pixels stay opaque).
  writeFile(dataFolder / "bgrx32_topdown.bmp",
            bmp({40, 2, -2, 32, 0, {}, {}},
                {0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x7F,
                 0x99, 0x88, 0x77, 0xFF, 0xCC, 0xBB, 0xAA, 0x01}));
  // 3 x 1, 8 bits, 3 colours: indices 2, 0, 1.
  writeFile(dataFolder / "pal8.bmp",
            bmp({40, 3, 1, 8, 0, {0x010203, 0xFA8000, 0x0000FF}, {}}, {2, 0, 1, 0}));
  // 3 x 2, 4 bits, 16 colours (i * 16, 255 - i * 16, i), bottom-up. Top row 1, 2, 15; bottom row
  // 0, 7, 8.
  std::vector<std::uint32_t> sixteen;
  for (std::uint32_t i = 0; i < 16; ++i) {
    sixteen.push_back((i * 16) << 16 | (255 - i * 16) << 8 | i);
  }
  writeFile(dataFolder / "pal4.bmp",
            bmp({40, 3, 2, 4, 0, sixteen, {}}, {0x07, 0x80, 0, 0, 0x12, 0xF0, 0, 0}));
  // 9 x 1, 1 bit, black and white: 1 0 1 1 0 0 0 1 1.
  writeFile(dataFolder / "pal1.bmp",
            bmp({40, 9, 1, 1, 0, {0x000000, 0xFFFFFF}, {}}, {0b10110001, 0b10000000, 0, 0}));
  // 2 x 2, 16 bits 5-6-5 BI_BITFIELDS, bottom-up. Top row red, green; bottom row blue,
  // (16, 32, 16) in 5-6-5 = 0x8410.
  writeFile(dataFolder / "rgb565.bmp",
            bmp({40, 2, 2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}},
                {0x1F, 0x00, 0x10, 0x84, 0x00, 0xF8, 0xE0, 0x07}));
  // 1 x 1, 16 bits BI_RGB (5-5-5): (16, 16, 16) = 0x4210.
  writeFile(dataFolder / "rgb555.bmp", bmp({40, 1, 1, 16, 0, {}, {}}, {0x10, 0x42, 0, 0}));
  // 2 x 1, 32 bits BI_BITFIELDS with alpha in a fifth-version header: (255, 0, 0) at alpha 128,
  // (0, 0, 255) opaque.
  writeFile(dataFolder / "argb32_v5.bmp",
            bmp({124, 2, 1, 32, 3, {}, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
                {0x00, 0x00, 0xFF, 0x80, 0xFF, 0x00, 0x00, 0xFF}));
}

// ---- Headers claiming huge pictures ----

// A small file of each format with its header's size changed: the size fields are where the
// format puts them (PNG IHDR with its CRC recomputed, JPEG SOF0, GIF logical screen).
void makeHugeHeaders() {
  Bytes png = readFile(dataFolder / "rgba.png");
  putBigU32(&png[16], 100000);  // IHDR data starts at 16: width, height
  putBigU32(&png[20], 100000);
  putBigU32(&png[29], std::uint32_t(crc32(0, &png[12], 17)));  // over "IHDR" and its 13 bytes
  writeFile(dataFolder / "huge.png", png);

  Bytes jpeg = readFile(dataFolder / "quadrants.jpg");
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      jpeg[i + 5] = jpeg[i + 7] = 0xFF;
      jpeg[i + 6] = jpeg[i + 8] = 0xDC;  // 65500, the format's largest
      break;
    }
  }
  writeFile(dataFolder / "huge.jpg", jpeg);

  Bytes gif = readFile(dataFolder / "interlaced.gif");
  gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;  // 65535 x 65535, the format's largest
  writeFile(dataFolder / "huge.gif", gif);

  writeFile(dataFolder / "huge.bmp", bmp({40, 100000, 100000, 24, 0, {}, {}}, Bytes(64, 0)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: make_image_fixtures <data folder> <corpus folder>");
  dataFolder = argv[1];
  corpusFolder = argv[2];
  makePngs();
  makeJpegs();
  makeGifs();
  makeBmps();
  makeHugeHeaders();
  return 0;
}
