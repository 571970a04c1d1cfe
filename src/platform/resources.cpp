/*
 * Turns file paths into resource names and finds table entries by name and type. entryLess()
 * defines the order that a table must be sorted by and that find() searches by, so a change to the
 * comparison affects both. useTable() publishes a table through an atomic pointer; the
 * two-argument find() loads it once per call and passes it to the search.
 */
#include "platform/resources.h"

#include <algorithm>
#include <atomic>

namespace platform::resources {
namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// <0, 0 or >0 as `left` sorts before, equal to or after `right`, ignoring ASCII case.
int compareFolded(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Comparing as unsigned keeps bytes from 0x80 up after ASCII, whether or not plain char is
    // signed.
    const auto l = static_cast<unsigned char>(upperAscii(left[i]));
    const auto r = static_cast<unsigned char>(upperAscii(right[i]));
    if (l != r) return l < r ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

std::atomic<const Table*> programTable{nullptr};

}  // namespace

std::optional<ResourceName> resourceNameFor(std::string_view path) {
  const std::size_t dot = path.find('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;

  std::string folded(path);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return c == '/' ? '_' : upperAscii(c); });
  // Folding replaces characters one for one, so `dot` still marks the same place. For "a.b.png"
  // the extension is "B.PNG", which no case below accepts.
  const std::string base = folded.substr(0, dot);
  const std::string extension = folded.substr(dot + 1);

  if (extension == "XML") return ResourceName{"IDR_XML_" + base, "XML"};
  if (extension == "PNG" || extension == "9.PNG") return ResourceName{"IDB_PNG_" + base, "PNG"};
  if (extension == "GIF") return ResourceName{"IDR_GIF_" + base, "GIF"};
  if (extension == "SVG") return ResourceName{"IDR_SVG_" + base, "SVG"};
  // Refused: the caller keeps its name and type as given, not half converted; none reads them then.
  return std::nullopt;
}

bool entryLess(std::string_view leftName, std::string_view leftType, std::string_view rightName,
               std::string_view rightType) {
  const int byName = compareFolded(leftName, rightName);
  if (byName != 0) return byName < 0;
  return compareFolded(leftType, rightType) < 0;
}

const Entry* find(const Table& table, std::string_view name, std::string_view type) {
  const Entry* end = table.entries + table.count;
  const Entry* found = std::partition_point(table.entries, end, [&](const Entry& entry) {
    return entryLess(entry.name, entry.type, name, type);
  });
  // The search stops at the first entry not less than the key, which may be a larger one, so
  // equality must still be checked.
  if (found == end || compareFolded(found->name, name) != 0 || compareFolded(found->type, type) != 0) {
    return nullptr;
  }
  return found;
}

// Release pairs with the acquire in find(): a thread that sees the pointer also sees the table
// contents written before it.
void useTable(const Table& table) { programTable.store(&table, std::memory_order_release); }

const Entry* find(std::string_view name, std::string_view type) {
  const Table* table = programTable.load(std::memory_order_acquire);
  return table ? find(*table, name, type) : nullptr;
}

}  // namespace platform::resources
