/*
 * Turns path text into the point list of a path node. readSvgPathData cuts the text into a command
 * letter and its numbers, and runGroup draws one group at a time through the node's own methods or
 * addSvgArc. PathCursor carries what a group leaves for the next: the current point, the
 * sub-path's start and the last control point. These stay in the path's own coordinates; mapPoint
 * is applied only in add, as a point is stored, so relative and reflected points must be worked
 * out before that.
 */
#include "xwindow/kernel/xsvg_path.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "xwindow/kernel/xsvg_numbers.h"

namespace {

xPointF operator+(const xPointF& p, const xPointF& q) { return {p.x + q.x, p.y + q.y}; }
xPointF operator-(const xPointF& p, const xPointF& q) { return {p.x - q.x, p.y - q.y}; }
xPointF operator*(double k, const xPointF& p) { return {k * p.x, k * p.y}; }

xPointF clamped(const xPointF& p) { return {clampSvgCoordinate(p.x), clampSvgCoordinate(p.y)}; }

// How many numbers one use of the command takes; 0 for a letter that is no command.
std::size_t groupSize(char command) {
  switch (command) {
    case 'M': case 'm': case 'L': case 'l': case 'T': case 't':
      return 2;
    case 'H': case 'h': case 'V': case 'v': case 'Z': case 'z':
      return 1;
    case 'C': case 'c':
      return 6;
    case 'S': case 's': case 'Q': case 'q':
      return 4;
    case 'A': case 'a':
      return 7;
    default:
      return 0;
  }
}

bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// The reader's state between command groups, in the path's own coordinates.
struct PathCursor {
  xPointF current;
  xPointF subPathStart;
  xPointF lastControl;
  // No command yet; 0 is in none of the sets, as a string_view of a literal leaves out the
  // terminator.
  char previous = 0;

  // The reflection of the last control point over the current point when the previous command
  // was one of `commands`, else the current point.
  xPointF reflectedControl(std::string_view commands) const {
    // With the current point (10,10) and the last control (8,6) this gives (12,14).
    return isOneOf(previous, commands) ? 2.0 * current - lastControl : current;
  }
};

// Runs one group of `command` with its numbers `n`; `first` is the command's first group.
void runGroup(char command, const double* n, bool first, PathCursor& at, xSvgPathNode& path) {
  const xPointF base = std::islower(static_cast<unsigned char>(command)) ? at.current : xPointF{};
  // n[1] is read only for groups of two or more: the last number of an H, V or Z list has nothing
  // after it.
  const xPointF p0 = base + xPointF{n[0], groupSize(command) > 1 ? n[1] : 0};
  xPointF end = at.current;
  switch (command) {
    case 'M': case 'm':
      end = clamped(p0);
      // The current point moves on after each group, so "m 1 1 2 2" from the origin moves to (1,1)
      // and draws a line to (3,3).
      if (first) {
        at.subPathStart = end;
        path.moveTo(end);
      } else {
        path.lineTo(end);
      }
      break;
    case 'L': case 'l':
      end = clamped(p0);
      path.lineTo(end);
      break;
    case 'H': case 'h':
      end = clamped({base.x + n[0], at.current.y});
      path.lineTo(end);
      break;
    case 'V': case 'v':
      end = clamped({at.current.x, base.y + n[0]});
      path.lineTo(end);
      break;
    case 'C': case 'c':
    case 'S': case 's': {
      const bool smooth = command == 'S' || command == 's';
      const xPointF control1 = smooth ? at.reflectedControl("CcSs") : clamped(p0);
      // The second control and the end are the last four numbers: C has its first control before
      // them, S has not.
      const double* rest = smooth ? n : n + 2;
      at.lastControl = clamped(base + xPointF{rest[0], rest[1]});
      end = clamped(base + xPointF{rest[2], rest[3]});
      path.cubicTo(control1, at.lastControl, end);
      break;
    }
    case 'Q': case 'q':
    case 'T': case 't': {
      const bool smooth = command == 'T' || command == 't';
      // Kept for T as well, so that a run of T commands reflects each control from the one before.
      // After another command the control is the current point.
      at.lastControl = smooth ? at.reflectedControl("QqTt") : clamped(p0);
      end = clamped(smooth ? p0 : base + xPointF{n[2], n[3]});
      path.quadTo(at.current, at.lastControl, end);
      break;
    }
    case 'A': case 'a':
      end = clamped(base + xPointF{n[5], n[6]});
      addSvgArc(path, at.current, n[0], n[1], n[2], n[3] != 0, n[4] != 0, end);
      break;
    case 'Z': case 'z':
      path.close();
      // A relative command after a close starts from the sub-path's start.
      end = at.subPathStart;
      break;
    default:
      break;
  }
  at.current = end;
  at.previous = command;
}

}  // namespace

void readSvgPathData(std::string_view data, xSvgPathNode& path) {
  PathCursor at;
  std::vector<double> numbers;
  std::size_t pos = 0;
  while (true) {
    while (pos < data.size() && isSvgSpace(data[pos])) ++pos;
    if (pos >= data.size()) return;
    const char command = data[pos++];
    const std::size_t size = groupSize(command);
    if (size == 0) return;
    numbers.clear();
    readSvgNumberList(data, pos, numbers);
    // A close takes no numbers: one stands in so that it runs once.
    if (command == 'Z' || command == 'z') numbers.push_back(0);
    // Only whole groups run: "L 1 2 3 4 5" draws two lines and drops the 5.
    for (std::size_t i = 0; i + size <= numbers.size(); i += size) {
      runGroup(command, numbers.data() + i, i == 0, at, path);
    }
  }
}

void addSvgArc(xSvgPathNode& path, const xPointF& from, double rx, double ry, double rotationDegrees,
               bool largeArc, bool sweep, const xPointF& to) {
  if (from == to) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  const double phi = rotationDegrees * M_PI / 180;
  const double cosPhi = std::cos(phi);
  const double sinPhi = std::sin(phi);
  const xPointF half = 0.5 * (from - to);
  const double x1 = cosPhi * half.x + sinPhi * half.y;
  const double y1 = cosPhi * half.y - sinPhi * half.x;
  // Above 1, even an ellipse centred halfway between the ends misses them. From (0,0) to (10,0)
  // with radii of 3 it is 25/9, and its root 5/3 scales the radii to 5, a half circle.
  const double reach = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (reach > 1) {
    rx *= std::sqrt(reach);
    ry *= std::sqrt(reach);
  }
  // Into the unit space of the ellipse: turned back by phi, divided by the radii.
  auto toUnit = [&](const xPointF& p) {
    return xPointF{(cosPhi * p.x + sinPhi * p.y) / rx, (cosPhi * p.y - sinPhi * p.x) / ry};
  };
  const xPointF u0 = toUnit(from);
  const xPointF u1 = toUnit(to);
  const xPointF chord = u1 - u0;
  const double squared = chord.x * chord.x + chord.y * chord.y;
  // The centre lies sqrt(1 - squared / 4) from the chord's middle; dividing by the chord's length
  // gives s, as the vector it scales below is that long. The max catches a rounding error just
  // under 0 when the radii were scaled up.
  double s = squared == 0 ? 0 : std::sqrt(std::max(0.0, 1 / squared - 0.25));
  // Two circles pass through both ends. A positive s gives the centre for a short arc with sweep
  // or a long one without.
  if (largeArc == sweep) s = -s;
  const xPointF centre = 0.5 * (u0 + u1) + s * xPointF{-chord.y, chord.x};
  const double theta0 = std::atan2(u0.y - centre.y, u0.x - centre.x);
  const double theta1 = std::atan2(u1.y - centre.y, u1.x - centre.x);
  double delta = theta1 - theta0;
  // The turn must go the way `sweep` says: from 170 to -170 degrees is -340, which becomes +20
  // with sweep.
  if (delta < 0 && sweep) delta += 2 * M_PI;
  if (delta > 0 && !sweep) delta -= 2 * M_PI;
  // Radii beyond the double range, or ends too close for it to tell apart (absurd input), leave
  // the straight line.
  if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(delta) || delta == 0) {
    path.lineTo(to);
    return;
  }
  auto fromUnit = [&](const xPointF& u) {
    const xPointF p = u + centre;
    return xPointF{p.x * rx * cosPhi - p.y * ry * sinPhi, p.x * rx * sinPhi + p.y * ry * cosPhi};
  };
  // The 0.001 keeps a rounding error from adding a segment: a half turn gives 1.999, so 2. Since
  // delta is not 0 here, there is at least one.
  const int segments = static_cast<int>(std::ceil(std::fabs(delta) / (M_PI / 2 + 0.001)));
  const double step = delta / segments;
  for (int i = 0; i < segments; ++i) {
    const double a = theta0 + i * step;
    const double b = a + step;
    const double h = (b - a) / 2;
    // Equals 4/3 * tan(h / 2), the handle length for an arc of 2h on the unit circle: about 0.5523
    // for a quarter turn. It is negative when the arc runs backwards, which turns the handles
    // round too.
    const double t = 8.0 / 3.0 * std::sin(h / 2) * std::sin(h / 2) / std::sin(h);
    path.cubicTo(fromUnit({std::cos(a) - t * std::sin(a), std::sin(a) + t * std::cos(a)}),
                 fromUnit({std::cos(b) + t * std::sin(b), std::sin(b) - t * std::cos(b)}),
                 fromUnit({std::cos(b), std::sin(b)}));
  }
}

void xSvgPathNode::add(const xPointF& point, int kind) {
  const xPointF mapped = mapPoint(point);
  points.push_back({mapped.x, mapped.y, kind});
}

void xSvgPathNode::moveTo(const xPointF& point) {
  // Of several moves in a row only the last is kept.
  if (!points.empty() && points.back().kind == xPathPoint::kMove) points.pop_back();
  add(point, xPathPoint::kMove);
}

void xSvgPathNode::lineTo(const xPointF& point) { add(point, xPathPoint::kLine); }

void xSvgPathNode::cubicTo(const xPointF& control1, const xPointF& control2, const xPointF& end) {
  // A curve is three kCurve points in a row; its start is the point stored before them.
  add(control1, xPathPoint::kCurve);
  add(control2, xPathPoint::kCurve);
  add(end, xPathPoint::kCurve);
}

void xSvgPathNode::quadTo(const xPointF& from, const xPointF& control, const xPointF& end) {
  // `from` is passed in because the stored points are already mapped. A curve before any other
  // point is dropped.
  if (points.empty() || (from == control && control == end)) return;
  // The same curve with two controls: from (0,0), control (3,6) and end (6,0) give (2,4) and
  // (4,4).
  cubicTo((1.0 / 3.0) * (from + 2.0 * control), (1.0 / 3.0) * (2.0 * control + end), end);
}

// The zeros only fill the record and are not mapped.
void xSvgPathNode::close() { points.push_back({0, 0, xPathPoint::kClose}); }
