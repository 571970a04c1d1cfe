/*
 * Builds the picture of a layered window from two copies it keeps: the toolkit's premultiplied
 * pixels and the screen beneath. store fills the first, readBackdrop the second, and compose
 * merges them into the image without changing either, so a moved window can be composed again
 * without new pixels from the toolkit.
 */
#include "xwindow/platform/x11/x11_layered.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <bit>

#include "xwindow/platform/x11/x11_image.h"

namespace xPlatform {

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xff000000u;

// One 8-bit channel of `value` under `mask` (a visual's red, green or blue mask).
std::uint32_t channelOf(unsigned long value, unsigned long mask) {
  // An empty mask would give an undefined shift and a zero divisor below.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  // Scales a field of any width to 0..255: mask 0xf800 has top 31, so a field of 16 becomes 16 *
  // 255 / 31 = 131.
  return static_cast<std::uint32_t>(((value & mask) >> shift) * 255 / top);
}

// x * y / 255, rounded as the compositing managers' Render blending does.
std::uint32_t multiply(std::uint32_t x, std::uint32_t y) {
  // For 128 * 128, t is 16512, and (16512 + 64) >> 8 = 64, the rounded value of 64.25.
  const std::uint32_t t = x * y + 0x80;
  return (t + (t >> 8)) >> 8;
}

// Premultiplied `source` over the opaque `destination`.
std::uint32_t over(std::uint32_t source, std::uint32_t destination) {
  // Example: 0x80400000 over white has transparency 127, so red is 64 + 127 = 191 and green and
  // blue are 127: 0xffbf7f7f.
  const std::uint32_t transparency = 255 - (source >> 24);
  std::uint32_t out = kOpaqueBlack;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t channel = ((source >> shift) & 0xff) + multiply((destination >> shift) & 0xff, transparency);
    // A source channel above its alpha could pass 255 and spill into the next channel.
    out |= std::min<std::uint32_t>(channel, 255) << shift;
  }
  return out;
}

}  // namespace

void X11LayeredPixels::store(const xScreenPixels& pixels, const xRect& area) {
  xRect kept = area;
  // After a size change the old rows no longer line up, so the whole picture is taken whatever
  // `area` says.
  if (pixels.width != width_ || pixels.height != height_) {
    width_ = pixels.width;
    height_ = pixels.height;
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
    kept = xRect{0, 0, width_, height_};
  }
  kept.intersect(xRect{0, 0, width_, height_});
  for (int y = kept.top; y < kept.bottom; ++y) {
    // The source stride counts bytes and may include padding; the kept rows are packed.
    const auto* source = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const char*>(pixels.data) +
                                                                static_cast<std::ptrdiff_t>(y) * pixels.stride);
    std::copy(source + kept.left, source + kept.right,
              pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + kept.left);
  }
}

void X11LayeredPixels::readBackdrop(Display* display, const xRect& rect, const xRect& covered) {
  std::vector<std::uint32_t> read(static_cast<std::size_t>(std::max(0, rect.width())) * std::max(0, rect.height()),
                                  kOpaqueBlack);
  const int screen = DefaultScreen(display);
  // XGetImage on the root fails with BadMatch if the rectangle reaches off the screen.
  const xRect visible =
      rect.intersected(xRect{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
  XImage* image = nullptr;
  if (!visible.isEmpty()) {
    image = XGetImage(display, DefaultRootWindow(display), visible.left, visible.top,
                      static_cast<unsigned>(visible.width()), static_cast<unsigned>(visible.height()), AllPlanes,
                      ZPixmap);
  }
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      std::uint32_t& pixel = read[static_cast<std::size_t>(y - rect.top) * rect.width() + (x - rect.left)];
      // The root would return the window's own pixels here. beneath() still reads the old copy,
      // which is why the new one is gathered in `read` and moved in after the loop.
      if (covered.contains({x, y})) {
        pixel = beneath(x, y);
      } else if (image != nullptr && visible.contains({x, y})) {
        const unsigned long value = XGetPixel(image, x - visible.left, y - visible.top);
        pixel = kOpaqueBlack | channelOf(value, image->red_mask) << 16 | channelOf(value, image->green_mask) << 8 |
                channelOf(value, image->blue_mask);
      }
    }
  }
  if (image != nullptr) XDestroyImage(image);
  backdrop_ = std::move(read);
  backdropRect_ = rect;
}

std::uint32_t X11LayeredPixels::beneath(int x, int y) const {
  if (!backdropRect_.contains({x, y})) return kOpaqueBlack;
  return backdrop_[static_cast<std::size_t>(y - backdropRect_.top) * backdropRect_.width() + (x - backdropRect_.left)];
}

void X11LayeredPixels::compose(X11Image& image, const xRect& area, bool blended, const xRect& windowRect) const {
  const xRect clipped =
      area.intersected(xRect{0, 0, std::min(width_, image.width()), std::min(height_, image.height())});
  for (int y = clipped.top; y < clipped.bottom; ++y) {
    const std::uint32_t* source = pixels_.data() + static_cast<std::ptrdiff_t>(y) * width_;
    std::uint32_t* target = image.row(y);
    for (int x = clipped.left; x < clipped.right; ++x) {
      // The copy is addressed in screen pixels: with the window at left 100, column 5 looks up
      // 105.
      target[x] = blended ? source[x] : over(source[x], beneath(windowRect.left + x, windowRect.top + y));
    }
  }
}

}  // namespace xPlatform
