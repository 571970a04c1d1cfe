#include "xwindow/kernel/xnine_patch.h"

#include <algorithm>

namespace {

// One source band and where it goes, along one axis.
struct Band {
  int sourceFrom;
  int sourceTo;
  int destFrom;
  int destTo;
};

// The bands along an axis of `size` bitmap pixels drawn over [destFrom, destTo): the whole content
// without a run; else the part before the run and the part after it keep their length and the
// run takes the rest. The run is cut to the content [1, size - 1).
std::vector<Band> bandsAlong(int runStart, int runEnd, int size, int destFrom, int destTo) {
  const int contentEnd = size - 1;
  if (runStart < 0) return {{1, contentEnd, destFrom, destTo}};
  const int start = std::clamp(runStart, 1, contentEnd);
  const int end = std::clamp(runEnd, start, contentEnd);
  const int before = start - 1;
  const int after = contentEnd - end;
  return {
      {1, start, destFrom, destFrom + before},
      {start, end, destFrom + before, destTo - after},
      {end, contentEnd, destTo - after, destTo},
  };
}

bool hasArea(int from, int to) { return to > from; }

}  // namespace

std::vector<xNinePatchCell> ninePatchCells(const xNinePatch& patch, int width, int height,
                                           const xRect& dest) {
  std::vector<xNinePatchCell> cells;
  if (!patch.hasRun()) return cells;
  const std::vector<Band> rows =
      bandsAlong(patch.verticalStart, patch.verticalEnd, height, dest.top, dest.bottom);
  const std::vector<Band> columns =
      bandsAlong(patch.horizontalStart, patch.horizontalEnd, width, dest.left, dest.right);
  for (const Band& row : rows) {
    for (const Band& column : columns) {
      // A run reaching the border, or a destination smaller than the fixed parts, leaves cells
      // of no size; they are skipped.
      if (!hasArea(row.sourceFrom, row.sourceTo) || !hasArea(column.sourceFrom, column.sourceTo) ||
          !hasArea(row.destFrom, row.destTo) || !hasArea(column.destFrom, column.destTo)) {
        continue;
      }
      xNinePatchCell cell;
      cell.source = {column.sourceFrom, row.sourceFrom, column.sourceTo, row.sourceTo};
      cell.dest = {column.destFrom, row.destFrom, column.destTo, row.destTo};
      cell.fillWithColor = patch.fill && (cell.source.width() != cell.dest.width() ||
                                          cell.source.height() != cell.dest.height());
      cells.push_back(cell);
    }
  }
  return cells;
}
