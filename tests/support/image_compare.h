// Reference-image checks for drawing tests: an ARGB32 picture compared with a PNG kept in
// tests/<component>/reference/<name>.png.
//
// The tolerance, the same for every picture: a pixel matches when each of its four premultiplied
// channels is within kChannelTolerance of the reference's; the picture matches when it has the
// reference's size and at most kMaxDifferingPerMille pixels in a thousand (rounded down) do not
// match. Rendering of shapes is exact on one Cairo/pixman build; the slack absorbs the rounding of
// the PNG's unpremultiplied storage and small anti-aliasing changes between library versions.
//
// On a mismatch (or a missing reference) the actual picture is written to
// <build>/reference_mismatch/<component>/<name>_out.png and a difference picture to
// <name>_err.png (differing pixels opaque red over a faded copy of the reference).
//
// References are (re)made only on purpose: with ZRB_UPDATE_REFERENCES=1 in the environment the
// picture is written over the reference in the source tree, the check passes and says so on
// stderr. Without it a missing reference is a failure.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "xwindow/kernel/xgeometry.h"

namespace testing_support {

inline constexpr int kChannelTolerance = 8;
inline constexpr int kMaxDifferingPerMille = 1;

// Whether ZRB_UPDATE_REFERENCES=1 may remake the reference from the picture checked: Never for a
// check against a reference another test makes (the screen against a headless rendering, say).
enum class ReferenceUpdate { Allowed, Never };

// `surface` must be a CAIRO_FORMAT_ARGB32 image surface; it is flushed first.
::testing::AssertionResult matchesReference(cairo_surface_t* surface, const std::string& component,
                                            const std::string& name,
                                            ReferenceUpdate update = ReferenceUpdate::Allowed);
// The same for a bare buffer: width x height premultiplied 0xAARRGGBB words, `stride` bytes a row.
::testing::AssertionResult matchesReference(const std::uint32_t* pixels, int width, int height,
                                            int stride, const std::string& component,
                                            const std::string& name,
                                            ReferenceUpdate update = ReferenceUpdate::Allowed);

// The pictures below are packed: width x height premultiplied 0xAARRGGBB words, row after row.

// The part `rect` of `picture`, a picture `pictureWidth` wide; empty when the part does not lie inside it.
std::vector<std::uint32_t> croppedPicture(const std::vector<std::uint32_t>& picture, int pictureWidth,
                                          const xRect& rect);
// What the screen shows where the translucent `picture` lies over the opaque `beneath`: the
// picture blended onto it (source over), opaque.
std::vector<std::uint32_t> blendedOver(const std::uint32_t* picture, const std::uint32_t* beneath, int width,
                                       int height);
// `actual` against `expected` within the same tolerance; a mismatch writes `actual` and the
// difference as <name>_out.png and <name>_err.png.
::testing::AssertionResult matchesPicture(const std::uint32_t* actual, const std::uint32_t* expected, int width,
                                          int height, const std::string& component, const std::string& name);
// The reference <name>.png of `component`, with its size; empty when it cannot be read (or has no
// alpha channel).
std::vector<std::uint32_t> referencePicture(const std::string& component, const std::string& name, int& width,
                                            int& height);
// Whether `actual` matches `expected` within the tolerance; writes nothing (for waiting on a
// screen until it shows a picture).
bool withinTolerance(const std::uint32_t* actual, const std::uint32_t* expected, int width, int height);

// Writes `picture` as <name>.png among the mismatch pictures of `component` (what a failure saw);
// returns the file's path.
std::string writeMismatchPicture(const std::uint32_t* picture, int width, int height, const std::string& component,
                                 const std::string& name);

// Where the mismatch pictures of `component` go.
std::string referenceMismatchFolder(const std::string& component);

}  // namespace testing_support
