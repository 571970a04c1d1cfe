// Shared pieces of the SVG layer's tests: icons parsed from text (the layer registered once per
// process first), and a window surface that writes down the shape calls the SVG drawing makes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xwindow/surface_fixture.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xsvg_document.h"
#include "xwindow/kernel/xwin32_win_dc.h"
#include "xwindow/window/xWindowManager.h"

namespace svg_test {

// The icon in `text` loaded at `scale`; a null image when it does not load.
xImage svgFromText(std::string_view text, float scale = 1);
xSVGDocument& documentOf(const xImage& image);
// The node with `id` in the image's document, as a `Node`; null when there is none.
template <class Node = xSvgNode>
Node* nodeById(const xImage& image, const std::string& id) {
  return static_cast<Node*>(documentOf(image).findById(id));
}

// A window manager that maps file names to resources by the launcher's rule ("arcs.svg" is
// IDR_SVG_ARCS of type SVG).
class RuleWindowManager : public xWindowManager {
 public:
  bool resolveResourceName(std::string& name, std::string& type) override;
};

// For its lifetime: the icons of icons/ as the program's resources, looked up by loadSvgImage
// through a RuleWindowManager.
class ScopedIconResources {
 public:
  ScopedIconResources();
  ~ScopedIconResources();
  ScopedIconResources(const ScopedIconResources&) = delete;
  ScopedIconResources& operator=(const ScopedIconResources&) = delete;

  RuleWindowManager& windowManager() { return windowManager_; }

 private:
  RuleWindowManager windowManager_;
};

// One shape call: its name, up to four integers (rectangle edges, or centre and radii), the
// colour, and the painter state it was made in.
struct ShapeCall {
  std::string name;
  std::vector<int> numbers;
  xColor color;
  int lineWidth = 0;
  int fillMode = 0;
  std::size_t gradientStops = 0;
  std::vector<xPathPoint> path;

  friend bool operator==(const ShapeCall&, const ShapeCall&) = default;
};

// A window surface of 200 x 200 with a paint running; every shape call the painter makes is
// recorded, then drawn.
class ShapeRecorder : public xWin32WinDC {
 public:
  ShapeRecorder();

  std::vector<ShapeCall> calls;
  std::vector<std::string> names() const;

  void fillRect(const xRect& rect, xColor color) override;
  void fillRectCopy(const xRect& rect, xColor color) override;
  void drawRect(const xRect& rect, xColor color) override;
  void drawRoundRectXY(const xRect& rect, int rx, int ry, xColor color) override;
  void fillRoundRectXY(const xRect& rect, int rx, int ry, xColor color) override;
  void drawLine(const xPoint& from, const xPoint& to, xColor color) override;
  void drawCircle(int cx, int cy, int radius, xColor color) override;
  void fillCircle(int cx, int cy, int radius, xColor color) override;
  void drawEllipse(int cx, int cy, int rx, int ry, xColor color) override;
  void fillEllipse(int cx, int cy, int rx, int ry, xColor color) override;
  void drawPolyline(const std::vector<xPointF>& points, xColor color) override;
  void drawPolygon(const std::vector<xPointF>& points, xColor color) override;
  void fillPolygon(const std::vector<xPointF>& points, xColor color) override;
  void drawPath(const std::vector<xPathPoint>& path, xColor color) override;
  void fillPath(const std::vector<xPathPoint>& path, xColor color) override;
  void setGradient(const std::vector<xGradientStop>& stops, int mode) override;
  void clearGradient() override;

 private:
  void record(const std::string& name, std::vector<int> numbers, xColor color, std::vector<xPathPoint> path = {});

  // The surface draws some shapes through others (a circle is an ellipse): only the outer call
  // is the painter's.
  struct InnerCall {
    explicit InnerCall(int& depth) : depth_(depth) { ++depth_; }
    ~InnerCall() { --depth_; }
    int& depth_;
  };

  surface_test::StubScreenWindow window_;
  std::size_t gradientStops_ = 0;
  int inner_ = 0;
};

}  // namespace svg_test
