// Owners for Cairo objects and the colour conversion that the surfaces and images share.
#pragma once

#include <cairo.h>

#include <memory>

#include "xwindow/kernel/xgeometry.h"

// Each deleter gives up one Cairo reference, so the object lives on while another holder has one.
// unique_ptr skips the call for null.
struct xCairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct xCairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct xCairoPatternDeleter {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using xCairoSurfacePtr = std::unique_ptr<cairo_surface_t, xCairoSurfaceDeleter>;
using xCairoPtr = std::unique_ptr<cairo_t, xCairoDeleter>;
using xCairoPatternPtr = std::unique_ptr<cairo_pattern_t, xCairoPatternDeleter>;

// cairo_save for one scope; the state (clip included) comes back at its end.
class xCairoSavedState {
 public:
  // The context is borrowed and must outlive this object. Nested scopes must end in reverse order,
  // since Cairo keeps saved states as a stack.
  explicit xCairoSavedState(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
  ~xCairoSavedState() { cairo_restore(cr_); }
  // A copy would restore a second time for a single save.
  xCairoSavedState(const xCairoSavedState&) = delete;
  xCairoSavedState& operator=(const xCairoSavedState&) = delete;

 private:
  cairo_t* cr_;
};

// Cairo expects straight alpha with channels from 0 to 1, so 255 becomes 1.0 and 128 about 0.502.
inline void setCairoSourceColor(cairo_t* cr, xColor color) {
  cairo_set_source_rgba(cr, color.red() / 255.0, color.green() / 255.0, color.blue() / 255.0,
                        color.alpha() / 255.0);
}

inline void addCairoColorStop(cairo_pattern_t* pattern, double offset, xColor color) {
  cairo_pattern_add_color_stop_rgba(pattern, offset, color.red() / 255.0, color.green() / 255.0,
                                    color.blue() / 255.0, color.alpha() / 255.0);
}
