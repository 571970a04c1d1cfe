// What a display change does to the windows of each monitor: the old monitor table against the
// new one, and where a window of a monitor goes. The window manager applies it to its windows
// (xWindowManager::onDisplayChanged).
#pragma once

#include <map>
#include <string>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/window/xWindowManager.h"

// How the windows of one monitor of the old table follow a display change.
struct xMonitorChange {
  // The monitor the windows are on afterwards: the same one, or the primary monitor of the new
  // table when theirs was removed.
  std::string target;
  bool removed = false;
  // The monitor's scale changed (only for a monitor that is still there).
  bool scaleChanged = false;
  float newScale = 0;
  float oldScale = 0;
  // The monitor changed size: a top-left (x, y) goes to (x * sx + ox, y * sy + oy).
  bool transformed = false;
  double sx = 1;
  double sy = 1;
  double ox = 0;
  double oy = 0;
  // Else it moved: top-lefts move by `offset`.
  bool moved = false;
  xPoint offset;

  bool movesWindows() const { return transformed || moved; }
  bool changesAnything() const { return scaleChanged || transformed || moved; }
};

using xMonitorTable = std::map<std::string, xWindowManager::Monitor>;

// One entry per monitor of `oldTable` that changes (named ones only). A monitor missing from
// `newTable` goes to the new table's primary monitor (xWindowManager::getPrimaryMonitorName's
// rule); without one, or when `newTable` is empty, its windows stay where they are (no entry).
std::map<std::string, xMonitorChange> compareMonitorTables(const xMonitorTable& oldTable,
                                                           const xMonitorTable& newTable);

// `rect` moved as `change` says, keeping its size: a transform truncates each new edge towards
// zero. Unchanged when the change moves nothing.
xRect moveByMonitorChange(const xRect& rect, const xMonitorChange& change);

// `rect` pushed back into `area`, keeping its size: per axis, a start before the area's start
// moves it forwards by the difference, else an end past the area's end moves it back by the
// excess. An empty area pushes nothing.
xRect pushIntoArea(const xRect& rect, const xRect& area);
