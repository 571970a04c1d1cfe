/*
 * Builds the paths of the simulator's HID folder and turns a DeviceInfo into descriptor text and
 * back. The encoder and the decoder must agree on key names, and both leave the path out because
 * it follows from where the file lies. Decoding splits the text into a key map, checks that the
 * required keys are there, then parses each number within its range. Both write their result only
 * once nothing can fail any more, so a false return leaves `out` as it was.
 */
#include "platform/sim/hid_sim_layout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/sim/sim_names.h"

namespace platform::hid::sim_layout {
namespace {

// A whole-text number in [min, max].
bool parseNumber(const std::string& text, long min, long max, long& out) {
  // strtol would read an empty text as 0 without an error, so "vendor=" would pass as id 0.
  if (text.empty()) return false;
  // strtol reports overflow only through errno and does not clear it on success, so an old value
  // would look like a failure here.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  // `end` stops at the first character that is not part of the number: "12ab" stops at "a" and is
  // refused.
  if (errno != 0 || *end != '\0' || value < min || value > max) return false;
  out = value;
  return true;
}


}  // namespace

bool isValidName(const std::string& name) { return sim_names::isValidName(name); }

std::string hidFolder(const std::string& simFolder) { return simFolder + "/" + kHidFolder; }

std::string socketPath(const std::string& simFolder, const std::string& name) {
  return hidFolder(simFolder) + "/" + name + kSocketSuffix;
}

std::string descriptorPath(const std::string& simFolder, const std::string& name) {
  return hidFolder(simFolder) + "/" + name + kDescriptorSuffix;
}

bool encodeDescriptor(const DeviceInfo& info, std::string& out) {
  // A line break inside a text would end its line early, and the rest would be read back as a key
  // of its own.
  for (const std::string* text : {&info.serial, &info.manufacturer, &info.product}) {
    if (text->find_first_of("\r\n") != std::string::npos) return false;
  }
  // "product" is the numeric id; the product's text goes under "product_name" below.
  out = "vendor=" + sim_names::hexId(info.vendorId) + "\nproduct=" + sim_names::hexId(info.productId) + "\nserial=" + info.serial +
        "\nusage_page=" + sim_names::hexId(info.usagePage) + "\nusage=" + sim_names::hexId(info.usage) +
        "\ninput_length=" + std::to_string(info.inputReportLength) +
        "\noutput_length=" + std::to_string(info.outputReportLength) +
        "\nfeature_length=" + std::to_string(info.featureReportLength) +
        "\ninterface=" + std::to_string(info.interfaceNumber) + "\n";
  // A missing text decodes as empty, so leaving out an empty one loses nothing.
  if (!info.manufacturer.empty()) out += "manufacturer=" + info.manufacturer + "\n";
  if (!info.product.empty()) out += "product_name=" + info.product + "\n";
  if (info.releaseNumber != 0) out += "release=" + sim_names::hexId(info.releaseNumber) + "\n";
  return true;
}

bool decodeDescriptor(const std::string& text, DeviceInfo& out) {
  if (text.size() > kMaxDescriptorText) return false;
  std::map<std::string, std::string> values = sim_names::keyValueLines(text);
  for (const char* required : {"vendor", "product", "input_length"}) {
    if (!values.count(required)) return false;
  }
  DeviceInfo info;
  long number = 0;
  // Gives false only for a key that is there with a bad number. A missing key leaves the field at
  // its DeviceInfo default; the required ones were checked above.
  auto take = [&](const char* key, long min, long max, auto assign) {
    const auto found = values.find(key);
    if (found == values.end()) return true;
    if (!parseNumber(found->second, min, max, number)) return false;
    assign(number);
    return true;
  };
  // The ranges keep the casts exact: "usage=0x10000" is 65536 and is refused, where a cast to 16
  // bits would make it 0. The chain stops at the first bad value.
  const bool ok =
      take("vendor", 0, 0xFFFF, [&](long v) { info.vendorId = static_cast<std::uint16_t>(v); }) &&
      take("product", 0, 0xFFFF, [&](long v) { info.productId = static_cast<std::uint16_t>(v); }) &&
      take("usage_page", 0, 0xFFFF, [&](long v) { info.usagePage = static_cast<std::uint16_t>(v); }) &&
      take("usage", 0, 0xFFFF, [&](long v) { info.usage = static_cast<std::uint16_t>(v); }) &&
      take("input_length", 0, 65536, [&](long v) { info.inputReportLength = static_cast<int>(v); }) &&
      take("output_length", 0, 65536, [&](long v) { info.outputReportLength = static_cast<int>(v); }) &&
      take("feature_length", 0, 65536, [&](long v) { info.featureReportLength = static_cast<int>(v); }) &&
      take("interface", -1, 255, [&](long v) { info.interfaceNumber = static_cast<int>(v); }) &&
      take("release", 0, 0xFFFF, [&](long v) { info.releaseNumber = static_cast<std::uint16_t>(v); });
  if (!ok) return false;
  const auto textOf = [&values](const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
  };
  info.serial = textOf("serial");
  info.manufacturer = textOf("manufacturer");
  info.product = textOf("product_name");
  // Replaces all of `out`, path included, so callers set the path afterwards.
  out = std::move(info);
  return true;
}

}  // namespace platform::hid::sim_layout
