// Path data: the "d" attribute of a path read into its node as moves, lines, cubic curves and
// closes. Quadratic curves become cubics and elliptical arcs a run of cubics (at most a quarter
// turn each). UI thread only.
#pragma once

#include <string_view>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xsvg_document.h"

// Reads the commands of `data` left to right into `path`: M L H V C S Q T A Z, upper case
// absolute, lower case relative to the current point. A command's numbers are taken in groups
// (a group short of numbers ends the command); further pairs after a move are lines. Any other
// letter, or a number that is not finite, ends the reading; what was built stays.
void readSvgPathData(std::string_view data, xSvgPathNode& path);

// Adds the elliptical arc from `from` to `to` (radii as absolute values, x axis turned by
// `rotationDegrees`) in the SVG endpoint form: radii too small to reach are scaled up. An arc
// ending at its start adds nothing; one with a radius of 0 is a line.
void addSvgArc(xSvgPathNode& path, const xPointF& from, double rx, double ry, double rotationDegrees,
               bool largeArc, bool sweep, const xPointF& to);
