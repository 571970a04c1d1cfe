// GIF through giflib, read record by record (never slurped whole: a frame's size is checked
// before its pixels are read), each image composed over what the images before it left.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "xwindow/kernel/decoders/decoder_parts.h"

namespace decoders::detail {
namespace {

struct GifInput {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t offset;
};

int readGifBytes(GifFileType* gif, GifByteType* out, int length) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  const std::size_t count =
      std::min(std::size_t(std::max(length, 0)), input->size - input->offset);
  std::memcpy(out, input->bytes + input->offset, count);
  input->offset += count;
  return int(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

std::string gifError(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "error " + std::to_string(code);
}

GraphicsControlBlock noControl() {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  return control;
}

// A rectangle of the picture, right and bottom exclusive.
struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// What the next image is drawn over: a copy of an earlier frame (none: all transparent) with one
// area cleared by a "background" disposal. Disposal "previous" leaves it as it was, so it never
// needs a saved copy of the picture.
struct Backdrop {
  int frame = -1;
  Area cleared;
};

// Row `index` of an image stored with `interlaced` rows, as a row number from the top.
int rowAt(int index, int height, bool interlaced) {
  if (!interlaced) return index;
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows =
        height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (index < rows) return kStart[pass] + index * kStep[pass];
    index -= rows;
  }
  return height;  // past the last row: not reached for index < height
}

// The colour of each index as an opaque pixel, or 0 for the transparent index and indices past
// the table (such pixels leave what is below them).
std::array<std::uint32_t, 256> colourTable(const ColorMapObject& colours, int transparent) {
  std::array<std::uint32_t, 256> table{};
  const int count = std::clamp(colours.ColorCount, 0, 256);
  for (int i = 0; i < count; ++i) {
    if (i == transparent) continue;
    const GifColorType& c = colours.Colors[i];
    table[i] = 0xFF000000u | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
  }
  return table;
}

void clearArea(DecodedFrame& frame, const Area& area) {
  for (int y = area.top; y < area.bottom; ++y) {
    std::uint32_t* row = frame.pixels.data() + std::size_t(y) * frame.width;
    std::fill(row + area.left, row + area.right, 0u);
  }
}

bool readExtension(GifFileType* gif, GraphicsControlBlock& control, std::string& reason) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
    reason = gifError(gif->Error);
    return false;
  }
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4) {
    DGifExtensionToGCB(4, block + 1, &control);
  }
  // Bounded by the input: every sub-block read consumes bytes.
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
      reason = gifError(gif->Error);
      return false;
    }
  }
  return true;
}

// Reads one image and appends the frame it makes: the backdrop, then the image's opaque pixels
// (clipped to the picture). Then prepares the backdrop of the next image from the disposal.
bool addFrame(GifFileType* gif, const GraphicsControlBlock& control, Backdrop& backdrop,
              DecodedImage& image, std::string& reason) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) {
    reason = gifError(gif->Error);
    return false;
  }
  const GifImageDesc& desc = gif->Image;
  const int width = gif->SWidth;
  const int height = gif->SHeight;
  // An image larger than the picture is refused, so that the pixels read stay within the frame
  // budget however the images are placed.
  if (desc.Width < 1 || desc.Height < 1 || desc.Width > width || desc.Height > height) {
    reason = "image " + std::to_string(image.frames.size() + 1) + " of " +
             std::to_string(desc.Width) + " x " + std::to_string(desc.Height) +
             " pixels does not fit the picture";
    return false;
  }
  const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (colours == nullptr) {
    reason = "image " + std::to_string(image.frames.size() + 1) + " has no colour table";
    return false;
  }
  if (!checkFrameBudget(image.frames.size(), width, height, reason)) return false;

  DecodedFrame frame =
      backdrop.frame < 0 ? makeFrame(width, height) : image.frames[std::size_t(backdrop.frame)];
  clearArea(frame, backdrop.cleared);
  frame.delayMs = control.DelayTime * 10;

  const std::array<std::uint32_t, 256> table = colourTable(*colours, control.TransparentColor);
  const Area drawn{std::min(desc.Left, width), std::min(desc.Top, height),
                   std::min(desc.Left + desc.Width, width),
                   std::min(desc.Top + desc.Height, height)};
  std::vector<GifPixelType> line(std::size_t(desc.Width));
  for (int index = 0; index < desc.Height; ++index) {
    if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
      reason = gifError(gif->Error);
      return false;
    }
    const int y = desc.Top + rowAt(index, desc.Height, desc.Interlace);
    if (y >= height) continue;
    std::uint32_t* row = frame.pixels.data() + std::size_t(y) * width;
    for (int x = drawn.left; x < drawn.right; ++x) {
      const std::uint32_t colour = table[line[std::size_t(x - desc.Left)]];
      if (colour != 0) row[x] = colour;
    }
  }
  image.frames.push_back(std::move(frame));

  switch (control.DisposalMode) {
    case DISPOSE_PREVIOUS:
      break;
    case DISPOSE_BACKGROUND:
      backdrop = Backdrop{int(image.frames.size()) - 1, drawn};
      break;
    default:
      backdrop = Backdrop{int(image.frames.size()) - 1, Area{}};
      break;
  }
  return true;
}

}  // namespace

bool decodeGif(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
               std::string& reason) {
  GifInput input{bytes, size, 0};
  int error = 0;
  GifFile gif(DGifOpen(&input, readGifBytes, &error));
  if (!gif) {
    reason = gifError(error);
    return false;
  }
  if (!checkPictureSize(gif->SWidth, gif->SHeight, reason)) return false;

  GraphicsControlBlock control = noControl();
  Backdrop backdrop;
  // Bounded by the input: every record read consumes bytes, and a read past the end fails.
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
      reason = gifError(gif->Error);
      return false;
    }
    switch (record) {
      case IMAGE_DESC_RECORD_TYPE:
        if (!addFrame(gif.get(), control, backdrop, image, reason)) return false;
        control = noControl();  // a control block applies to the one image after it
        break;
      case EXTENSION_RECORD_TYPE:
        if (!readExtension(gif.get(), control, reason)) return false;
        break;
      case TERMINATE_RECORD_TYPE:
        if (image.frames.empty()) reason = "no image in the file";
        return !image.frames.empty();
      default:
        reason = "unknown record";
        return false;
    }
  }
}

}  // namespace decoders::detail
