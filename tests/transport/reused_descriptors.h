// For tests of interrupters that outlive their stack: the stack's freed descriptor numbers are
// taken again by new local socket pairs, and any byte written into one of them is found.
#pragma once

#include <set>
#include <vector>

namespace transport_testing {

// The descriptor numbers open in this process.
std::set<int> openDescriptors();

// Opens socket pairs (AF_UNIX stream, both ends non-blocking) until every number of `freed` is one
// of their ends, or a bound of pairs is reached. A send() into any such number succeeds and lands
// at the pair's other end, so written() sees it whichever end was hit. Closes all ends when gone.
class ReusedDescriptors {
 public:
  explicit ReusedDescriptors(const std::set<int>& freed);
  ~ReusedDescriptors();
  ReusedDescriptors(const ReusedDescriptors&) = delete;
  ReusedDescriptors& operator=(const ReusedDescriptors&) = delete;

  // The numbers of `freed` that a pair end now holds.
  const std::set<int>& reused() const { return reused_; }
  // The ends with bytes to read (reading them); empty when nothing was written.
  std::vector<int> written();

 private:
  std::vector<int> ends_;
  std::set<int> reused_;
};

}  // namespace transport_testing
