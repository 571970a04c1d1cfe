// Walks the short and long items of a HID report descriptor, keeping only what callers need: the
// first top-level collection's usage and the size of each kind of report.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/hid.h"

namespace platform::hid {
namespace {

constexpr std::size_t kMaxDescriptor = 4096;
constexpr int kMaxCollectionDepth = 32;
constexpr int kMaxPushDepth = 16;
// Larger than any report a HID transport carries; anything above is a broken descriptor.
constexpr std::uint64_t kMaxReportBits = 65536ull * 8;

enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };
enum GlobalTag { kUsagePage = 0x0, kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB };
enum LocalTag { kUsage = 0x0 };

struct Globals {
  std::uint32_t usagePage = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;
};

// Bytes of the longest report of one kind, plus the id byte; 0 when the kind has no report.
int lengthOf(const std::map<std::uint32_t, std::uint64_t>& bitsById) {
  std::uint64_t longest = 0;
  for (const auto& [id, bits] : bitsById) longest = std::max(longest, (bits + 7) / 8);
  return bitsById.empty() ? 0 : static_cast<int>(longest + 1);
}

}  // namespace

bool parseReportDescriptor(const std::uint8_t* data, std::size_t length, DescriptorSummary& out) {
  out = DescriptorSummary{};
  if (data == nullptr || length > kMaxDescriptor) return false;

  Globals globals;
  std::vector<Globals> pushed;
  std::uint32_t firstUsage = 0;
  bool haveUsage = false;
  bool haveTopLevel = false;
  int depth = 0;
  std::map<std::uint32_t, std::uint64_t> bits[3];  // input, output, feature; keyed by report id

  std::size_t at = 0;
  while (at < length) {
    const std::uint8_t prefix = data[at];
    if (prefix == 0xFE) {  // long item: size, tag, data; none of them matter to us
      if (length - at < 3) return false;
      const std::size_t size = data[at + 1];
      if (length - at < 3 + size) return false;
      at += 3 + size;
      continue;
    }
    static const std::size_t kSizes[] = {0, 1, 2, 4};
    const std::size_t size = kSizes[prefix & 3];
    if (length - at - 1 < size) return false;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(data[at + 1 + i]) << (8 * i);
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    at += 1 + size;

    if (type == kGlobal) {
      switch (tag) {
        case kUsagePage: globals.usagePage = value; break;
        case kReportSize: globals.reportSize = value; break;
        case kReportCount: globals.reportCount = value; break;
        case kReportId:
          if (value == 0 || value > 255) return false;
          globals.reportId = value;
          out.numberedReports = true;
          break;
        case kPush:
          if (static_cast<int>(pushed.size()) >= kMaxPushDepth) return false;
          pushed.push_back(globals);
          break;
        case kPop:
          if (pushed.empty()) return false;
          globals = pushed.back();
          pushed.pop_back();
          break;
        default: break;
      }
    } else if (type == kLocal) {
      if (tag == kUsage && !haveUsage) {
        // A four-byte usage carries its own page in the upper half.
        firstUsage = size == 4 ? value : (globals.usagePage << 16 | (value & 0xFFFF));
        haveUsage = true;
      }
    } else if (type == kMain) {
      int kind = -1;
      if (tag == kInput) kind = 0;
      if (tag == kOutput) kind = 1;
      if (tag == kFeature) kind = 2;
      if (kind >= 0) {
        std::uint64_t& total = bits[kind][globals.reportId];
        total += static_cast<std::uint64_t>(globals.reportSize) * globals.reportCount;
        if (total > kMaxReportBits) return false;
      } else if (tag == kCollection) {
        if (depth == 0 && !haveTopLevel) {
          out.usagePage = static_cast<std::uint16_t>(haveUsage ? firstUsage >> 16 : globals.usagePage);
          out.usage = static_cast<std::uint16_t>(haveUsage ? firstUsage & 0xFFFF : 0);
          haveTopLevel = true;
        }
        if (++depth > kMaxCollectionDepth) return false;
      } else if (tag == kEndCollection) {
        if (depth == 0) return false;
        --depth;
      }
      haveUsage = false;  // local items end with every main item
    }
  }

  out.inputReportLength = lengthOf(bits[0]);
  out.outputReportLength = lengthOf(bits[1]);
  out.featureReportLength = lengthOf(bits[2]);
  return true;
}

}  // namespace platform::hid
