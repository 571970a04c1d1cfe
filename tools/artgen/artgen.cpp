// Draws the launcher's bitmap pictures into a resource folder: every "#DPI" picture at 100, 125,
// 150 and 200 % (each drawn at its scale, never resized from another), and the 256 px window icon.
// Usage: zrb-artgen <res folder>. scripts/art runs it; the pictures it writes are committed.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

Rgb hex(unsigned value) {
  return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

const Rgb kGreen = hex(0x10C29B);
const Rgb kBody = hex(0x3B4352);
const Rgb kBodyEdge = hex(0x262C37);
const Rgb kGrey = hex(0x8A94A6);
const Rgb kTrack = hex(0xE1E6EC);

void setColour(cairo_t* cr, Rgb colour, double alpha = 1) {
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// The product mark: a green rounded square with a white "Z" stroke and a dot, in a 20 x 20 box.
void drawMark(cairo_t* cr) {
  roundedRect(cr, 1, 1, 18, 18, 4.5);
  setColour(cr, kGreen);
  cairo_fill(cr);
  cairo_set_line_width(cr, 2.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, 6, 6.5);
  cairo_line_to(cr, 14, 6.5);
  cairo_line_to(cr, 6, 13.5);
  cairo_line_to(cr, 12, 13.5);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_stroke(cr);
  cairo_arc(cr, 14.5, 13.5, 1.4, 0, 2 * kPi);
  cairo_fill(cr);
}

// The first-generation device from above: a round puck with the green ring of its button.
void drawPuck(cairo_t* cr, double cx, double cy, double radius) {
  cairo_arc(cr, cx, cy, radius, 0, 2 * kPi);
  setColour(cr, kBody);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, radius * 0.06);
  setColour(cr, kBodyEdge);
  cairo_stroke(cr);
  cairo_arc(cr, cx, cy, radius * 0.62, 0, 2 * kPi);
  cairo_set_line_width(cr, radius * 0.1);
  setColour(cr, kGreen);
  cairo_stroke(cr);
  cairo_arc(cr, cx, cy, radius * 0.5, 0, 2 * kPi);
  setColour(cr, hex(0x4A5366));
  cairo_fill(cr);
}

// The device with its cable running right to a USB-A plug (the plug-in hint), 196 x 100.
void drawDeviceWithCable(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 5);
  setColour(cr, kBodyEdge);
  cairo_move_to(cr, 90, 50);
  cairo_curve_to(cr, 120, 50, 128, 62, 150, 62);
  cairo_line_to(cr, 160, 62);
  cairo_stroke(cr);
  roundedRect(cr, 158, 54, 14, 16, 2);
  setColour(cr, kBody);
  cairo_fill(cr);
  cairo_rectangle(cr, 172, 56, 20, 12);
  setColour(cr, hex(0xB8C0CC));
  cairo_fill(cr);
  cairo_rectangle(cr, 177, 59, 4, 3);
  cairo_rectangle(cr, 184, 59, 4, 3);
  setColour(cr, hex(0x6E7786));
  cairo_fill(cr);
  drawPuck(cr, 48, 50, 44);
}

// The small device of the computer hint, 64 x 44: the puck seen slightly from the side.
void drawSmallDevice(cairo_t* cr) {
  cairo_save(cr);
  cairo_translate(cr, 32, 22);
  cairo_scale(cr, 1, 0.62);
  cairo_arc(cr, 0, 5, 30, 0, 2 * kPi);
  setColour(cr, kBodyEdge);
  cairo_fill(cr);
  drawPuck(cr, 0, 0, 30);
  cairo_restore(cr);
}

// The USB mark (a trident) that labels the computer's port, 36 x 18.
void drawUsbMark(cairo_t* cr) {
  setColour(cr, kGrey);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, 5, 9);
  cairo_line_to(cr, 29, 9);
  cairo_move_to(cr, 11, 9);
  cairo_line_to(cr, 15, 4);
  cairo_line_to(cr, 21, 4);
  cairo_move_to(cr, 14, 9);
  cairo_line_to(cr, 18, 14);
  cairo_line_to(cr, 23, 14);
  cairo_stroke(cr);
  cairo_arc(cr, 5, 9, 2.4, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_rectangle(cr, 21, 2.3, 3.4, 3.4);
  cairo_fill(cr);
  cairo_arc(cr, 24.5, 14, 1.8, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_move_to(cr, 34, 9);
  cairo_line_to(cr, 29, 6);
  cairo_line_to(cr, 29, 12);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The product mark at window-icon size (64 x 64 logical): the title logo's design.
void drawAppIcon(cairo_t* cr) {
  cairo_scale(cr, 64.0 / 20.0, 64.0 / 20.0);
  drawMark(cr);
}

// A plain picture: `width` x `height` logical pixels drawn by `draw` at `scale`.
struct Plain {
  const char* name;  // with "#DPI" where the scale goes
  int width, height;
  std::function<void(cairo_t*)> draw;
};

// A nine-patch: its content (`width` x `height` logical pixels) drawn by `draw`; the stretch bands
// in logical pixels of the content (a band with start == end is left out), marked in the border.
struct NinePatch {
  const char* name;
  int width, height;
  double stretchX0, stretchX1, stretchY0, stretchY1;
  std::function<void(cairo_t*)> draw;
};

int scaled(double value, double scale) { return static_cast<int>(std::lround(value * scale)); }

std::string variantName(const std::string& name, int percent) {
  std::string result = name;
  const std::size_t at = result.find("#DPI");
  if (at != std::string::npos) {
    std::string suffix = "_";
    suffix += std::to_string(percent);
    result.insert(at + 4, suffix);
  }
  return result;
}

bool writeSurface(cairo_surface_t* surface, const std::string& path) {
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  if (!written) std::fprintf(stderr, "zrb-artgen: cannot write %s\n", path.c_str());
  return written;
}

bool drawPlain(const Plain& picture, double scale, const std::string& path) {
  const int width = scaled(picture.width, scale);
  const int height = scaled(picture.height, scale);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, static_cast<double>(width) / picture.width, static_cast<double>(height) / picture.height);
  picture.draw(cr);
  cairo_destroy(cr);
  const bool written = writeSurface(surface, path);
  cairo_surface_destroy(surface);
  return written;
}

bool drawNinePatch(const NinePatch& picture, double scale, const std::string& path) {
  const int width = scaled(picture.width, scale);
  const int height = scaled(picture.height, scale);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width + 2, height + 2);
  cairo_t* cr = cairo_create(surface);
  // The content, clipped so that nothing it draws reaches the marker border.
  cairo_save(cr);
  cairo_rectangle(cr, 1, 1, width, height);
  cairo_clip(cr);
  cairo_translate(cr, 1, 1);
  cairo_scale(cr, static_cast<double>(width) / picture.width, static_cast<double>(height) / picture.height);
  picture.draw(cr);
  cairo_restore(cr);
  // Markers: whole opaque black pixels in row 0 and column 0 only.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 0, 0, 0);
  if (picture.stretchX1 > picture.stretchX0) {
    const int x0 = scaled(picture.stretchX0, scale);
    const int x1 = std::max(x0 + 1, scaled(picture.stretchX1, scale));
    cairo_rectangle(cr, 1 + x0, 0, x1 - x0, 1);
  }
  if (picture.stretchY1 > picture.stretchY0) {
    const int y0 = scaled(picture.stretchY0, scale);
    const int y1 = std::max(y0 + 1, scaled(picture.stretchY1, scale));
    cairo_rectangle(cr, 0, 1 + y0, 1, y1 - y0);
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  const bool written = writeSurface(surface, path);
  cairo_surface_destroy(surface);
  return written;
}

// The progress bar's track or fill: a 12 x 6 bar with round ends that stretches in its middle.
NinePatch progressBar(const char* name, Rgb colour) {
  return {name, 12, 6, 4, 8, 0, 0, [colour](cairo_t* cr) {
            roundedRect(cr, 0, 0, 12, 6, 3);
            setColour(cr, colour);
            cairo_fill(cr);
          }};
}

// The drop list's card: white, rounded, on a soft shadow 7 px wide (the list's padding).
NinePatch menuBackground() {
  return {"menu_bg#DPI.9.png", 36, 36, 12, 24, 12, 24, [](cairo_t* cr) {
            for (int ring = 7; ring >= 1; --ring) {
              roundedRect(cr, 7 - ring, 8 - ring, 22 + 2 * ring, 22 + 2 * ring, 4 + ring);
              cairo_set_source_rgba(cr, 0.1, 0.15, 0.25, 0.018 * (8 - ring));
              cairo_fill(cr);
            }
            roundedRect(cr, 7, 7, 22, 22, 4);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 1);
            setColour(cr, hex(0xDDE2E8));
            cairo_stroke(cr);
          }};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zrb-artgen <res folder>\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";

  const std::vector<Plain> plain = {
      {"btn_windows_title_logo#DPI.png", 20, 20, drawMark},
      {"icon_wrong_zrb20#DPI.png", 196, 100, drawDeviceWithCable},
      {"icon_wrong_zrb20_small#DPI.png", 64, 44, drawSmallDevice},
      {"icon_wrong_usb_text#DPI.png", 36, 18, drawUsbMark},
  };
  const std::vector<NinePatch> ninePatches = {
      progressBar("progress_bar_bg#DPI.9.png", kTrack),
      progressBar("progress_bar_fg#DPI.9.png", kGreen),
      menuBackground(),
  };

  bool ok = true;
  for (const int percent : {100, 125, 150, 200}) {
    const double scale = percent / 100.0;
    for (const Plain& picture : plain)
      ok = drawPlain(picture, scale, folder + variantName(picture.name, percent)) && ok;
    for (const NinePatch& picture : ninePatches) {
      ok = drawNinePatch(picture, scale, folder + variantName(picture.name, percent)) && ok;
    }
  }
  // The window icon: the SVG master app_icon.svg at 256 px.
  ok = drawPlain({"app_icon.png", 64, 64, drawAppIcon}, 4, folder + "app_icon.png") && ok;
  return ok ? 0 : 1;
}
