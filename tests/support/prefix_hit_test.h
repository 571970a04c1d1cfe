// The hit test of a line of text as it was made before it halved: every prefix measured in turn
// until one no longer fits. The tests compare the edit view's hit test with it, and edit_bench
// measures it beside that hit test.
#pragma once

namespace testing_support {

// How many of `count` units lie before `x`: the longest prefix whose width plus `offset` is at
// most x, or one unit more when x less the offset is at least as near to that longer prefix's
// width. `prefixWidth(k)` is the width of the first k units.
template <class PrefixWidth>
int prefixByPrefixHit(int count, int x, int offset, PrefixWidth&& prefixWidth) {
  int k = 0;
  while (k < count && prefixWidth(k + 1) + offset <= x) ++k;
  if (k < count) {
    const int before = prefixWidth(k);
    const int after = prefixWidth(k + 1);
    if (after - (x - offset) <= (x - offset) - before) ++k;
  }
  return k;
}

}  // namespace testing_support
