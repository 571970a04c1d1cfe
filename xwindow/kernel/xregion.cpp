/*
 * Keeps an area as disjoint rectangles and changes it by cutting rectangles against each other.
 * Cuts go through appendRectMinus(), which splits what is left around a hole into up to four
 * pieces. Removing area recomputes the bounding rectangle, since uniting can only widen it. Adding
 * area is the hard case: unite() walks the region with a list of pending rectangles, trimming or
 * merging them, and inserts what remains at the end.
 */
#include "xwindow/kernel/xregion.h"

#include <algorithm>

// The bands above and below take the full width and the side pieces only the height of the cut, so
// pieces never overlap. (0, 0, 10, 10) minus (3, 4, 6, 8) gives (0, 0, 10, 4), (0, 4, 3, 8), (6,
// 4, 10, 8) and (0, 8, 10, 10).
void appendRectMinus(const xRect& rect, const xRect& hole, std::vector<xRect>& out) {
  const xRect cut = rect.intersected(hole);
  const xRect pieces[] = {
      {rect.left, rect.top, rect.right, cut.top},
      {rect.left, cut.top, cut.left, cut.bottom},
      {cut.right, cut.top, rect.right, cut.bottom},
      {rect.left, cut.bottom, rect.right, rect.bottom},
  };
  for (const xRect& piece : pieces) {
    if (!piece.isEmpty()) out.push_back(piece);
  }
}

namespace {

// True when `a` and `b`, which do not overlap, share a whole edge.
bool touchAlongWholeEdge(const xRect& a, const xRect& b) {
  // Relies on the intersection keeping its zero width or height: (0, 0, 5, 5) and (5, 0, 9, 5)
  // meet in a strip of width 0 at x = 5.
  const xRect gap = a.intersected(b);
  return (gap.width() == 0 && a.top == b.top && a.bottom == b.bottom) ||
         (gap.height() == 0 && a.left == b.left && a.right == b.right);
}

// True when overlapping `a` and `b` span the same columns or the same rows.
bool sameColumnOrRow(const xRect& a, const xRect& b) {
  // In both cases the united rectangle covers exactly the two, so merging them adds no foreign
  // area.
  return (a.left == b.left && a.right == b.right) || (a.top == b.top && a.bottom == b.bottom);
}

// `rect` cut so that no piece overlaps any of `others`.
std::vector<xRect> cutAgainst(const xRect& rect, const std::vector<xRect>& others, std::size_t skip) {
  std::vector<xRect> pieces{rect};
  for (std::size_t i = 0; i < others.size(); ++i) {
    // `skip` is the entry that the result will replace; cutting against it would lose its area.
    if (i == skip) continue;
    std::vector<xRect> remaining;
    for (const xRect& piece : pieces) {
      if (piece.intersected(others[i]).isEmpty()) {
        remaining.push_back(piece);
      } else {
        appendRectMinus(piece, others[i], remaining);
      }
    }
    pieces = std::move(remaining);
  }
  return pieces;
}

// Puts `pieces` in the place of pending[index].
void replacePending(std::vector<xRect>& pending, std::size_t index, const std::vector<xRect>& pieces) {
  // Empty `pieces` simply removes the entry.
  const auto at = pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
  pending.insert(at, pieces.begin(), pieces.end());
}

}  // namespace

void xRegion::setRect(const xRect& rect) {
  rects_.assign(1, rect);
  bounds_ = rect;
}

void xRegion::clear() {
  rects_.clear();
  bounds_.clear();
}

void xRegion::addRect(const xRect& rect) {
  if (rect.isEmpty()) return;
  bounds_.unite(rect);
  const auto before = std::find_if(rects_.begin(), rects_.end(), [&](const xRect& existing) {
    return existing.top > rect.top || (existing.top == rect.top && existing.left > rect.left);
  });
  rects_.insert(before, rect);
}

void xRegion::recomputeBounds() {
  bounds_.clear();
  for (const xRect& rect : rects_) bounds_.unite(rect);
}

xRegion xRegion::intersected(const xRect& rect) const {
  const xRect overlap = bounds_.intersected(rect);
  if (overlap == bounds_) return *this;
  xRegion result;
  if (overlap.isEmpty()) return result;
  // addRect() drops empty cuts and sorts the rest anew, while intersect() keeps the old order. Cut
  // to start at y = 3, (5, 0, 9, 10) and (0, 2, 5, 10) swap places here.
  for (const xRect& own : rects_) result.addRect(own.intersected(rect));
  return result;
}

xRegion xRegion::subtracted(const xRect& rect) const {
  const xRect overlap = bounds_.intersected(rect);
  if (overlap.isEmpty()) return *this;
  xRegion result;
  if (overlap == bounds_) return result;
  std::vector<xRect> pieces;
  for (const xRect& own : rects_) {
    const xRect cut = own.intersected(rect);
    if (cut.isEmpty()) {
      result.addRect(own);
    } else if (cut != own) {
      pieces.clear();
      appendRectMinus(own, rect, pieces);
      for (const xRect& piece : pieces) result.addRect(piece);
    }
  }
  return result;
}

void xRegion::intersect(const xRect& rect) {
  const xRect overlap = bounds_.intersected(rect);
  if (overlap.isEmpty()) {
    clear();
    return;
  }
  if (overlap == bounds_) return;
  std::vector<xRect> kept;
  for (const xRect& own : rects_) {
    const xRect cut = own.intersected(rect);
    if (!cut.isEmpty()) kept.push_back(cut);
  }
  rects_ = std::move(kept);
  recomputeBounds();
}

void xRegion::subtract(const xRect& rect) {
  const xRect overlap = bounds_.intersected(rect);
  if (overlap == bounds_) {
    clear();
    return;
  }
  if (overlap.isEmpty()) return;
  std::vector<xRect> kept;
  for (const xRect& own : rects_) {
    if (own.intersected(rect).isEmpty()) {
      kept.push_back(own);
    } else {
      // A rectangle wholly inside `rect` yields no pieces and so disappears.
      appendRectMinus(own, rect, kept);
    }
  }
  rects_ = std::move(kept);
  recomputeBounds();
}

void xRegion::unite(const xRect& rect) {
  if (rect.isEmpty()) return;
  if (rect.intersected(bounds_) == bounds_) {
    setRect(rect);
    return;
  }
  // Pending rectangles are disjoint from each other and from every region rectangle walked so
  // far; what reaches the end of the walk is added.
  std::vector<xRect> pending{rect};
  std::size_t regionIndex = 0;
  while (regionIndex < rects_.size()) {
    const xRect s = rects_[regionIndex];
    bool removedS = false;
    bool merged = false;
    std::size_t pendingIndex = 0;
    while (pendingIndex < pending.size()) {
      const xRect a = pending[pendingIndex];
      const xRect overlap = s.intersected(a);
      if (overlap.isEmpty() && !touchAlongWholeEdge(s, a)) {
        ++pendingIndex;
        continue;
      }
      if (!overlap.isEmpty()) {
        // The pending rectangle covers s, so s goes and its area comes back with the pending one.
        if (overlap == s) {
          removedS = true;
          break;
        }
        // Already in the region; the next pending rectangle slides into this index, so it is not
        // advanced.
        if (overlap == a) {
          pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(pendingIndex));
          continue;
        }
        // Uniting these would add corners belonging to neither, so only the new one is cut. With s
        // (0, 0, 10, 10) and a (5, 5, 15, 15), (10, 5, 15, 10) and (5, 10, 15, 15) stay pending;
        // neither overlaps s, so both are stepped over.
        if (!sameColumnOrRow(s, a)) {
          std::vector<xRect> pieces;
          appendRectMinus(a, s, pieces);
          replacePending(pending, pendingIndex, pieces);
          pendingIndex += pieces.size();
          continue;
        }
      }
      // The merged rectangle takes in s, which pending rectangles not yet compared with s may
      // overlap: it is cut against them so that the result stays disjoint.
      replacePending(pending, pendingIndex, cutAgainst(s.united(a), pending, pendingIndex));
      merged = true;
      break;
    }
    if (merged || removedS) rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(regionIndex));
    if (merged) {
      // The grown rectangle may now share a whole edge with rectangles already passed, so the walk
      // restarts. It still ends, because each restart has removed one region rectangle.
      regionIndex = 0;
    } else if (!removedS) {
      ++regionIndex;
    }
  }
  for (const xRect& piece : pending) addRect(piece);
  bounds_.unite(rect);
}

void xRegion::unite(const xRegion& other) {
  // Uniting with itself changes nothing, and the loop would otherwise walk a list that it is
  // modifying.
  if (&other == this) return;
  for (const xRect& rect : other.rects_) unite(rect);
}
