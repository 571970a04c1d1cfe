// What the format readers share: the size checks, frame allocation and premultiplication, and
// one entry per format. Each reader is handed bytes whose signature matched its format and whose
// size is within kMaxFileBytes; on failure it sets `reason` (without the format name, which the
// caller adds) and may leave `image` half filled (the caller empties it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xwindow/kernel/decoders/image_decoder.h"

namespace decoders::detail {

// True when a picture of width x height is at least 1 x 1 and within kMaxImageSide; else sets
// `reason`. Takes 64-bit values so that a header's unsigned or negative fields are judged as read.
bool checkPictureSize(std::int64_t width, std::int64_t height, std::string& reason);

// True when one more frame of width x height still fits kMaxFramesBytes after `framesSoFar`
// frames of the same size; else sets `reason`.
bool checkFrameBudget(std::size_t framesSoFar, int width, int height, std::string& reason);

// A frame of width x height (already checked) with every pixel transparent.
DecodedFrame makeFrame(int width, int height);

// Turns straight-alpha 0xAARRGGBB pixels into premultiplied ones, rounding as Cairo does.
void premultiply(DecodedFrame& frame);

bool decodePng(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
               std::string& reason);
bool decodeJpeg(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
                std::string& reason);
bool decodeGif(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
               std::string& reason);
bool decodeBmp(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
               std::string& reason);

}  // namespace decoders::detail
