/*
 * Turns a record of machine facts into the report text and writes that text once per folder.
 * Collection fills one SystemFacts from the platform reader and then adds the capture devices;
 * formatting works on that record alone and touches no device or file. The adapter part is built
 * by its own function and spliced between the video card and the audio devices.
 */
#include "loader_xwin/system_info.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/files.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/system_info_linux.h"

namespace {

constexpr const char* kTag = "LOADERUI";
const std::string kSeparator = std::string(43, '*') + "\n";

// Names outside this list count as 32 bit, so a further 64-bit architecture has to be added here.
bool is64BitMachine(const std::string& machine) {
  return machine == "x86_64" || machine == "aarch64" || machine == "ia64";
}

// Bytes 00 1A FF give "00-1A-FF " and a line end: the last byte takes the blank and newline in
// place of the dash.
std::string macText(const std::vector<unsigned char>& mac) {
  std::string text;
  char part[8];
  for (std::size_t i = 0; i < mac.size(); ++i) {
    std::snprintf(part, sizeof part, i + 1 == mac.size() ? "%02X \n" : "%02X-", mac[i]);
    text += part;
  }
  // Without a hardware address the line still ends.
  return mac.empty() ? " \n" : text;
}

}  // namespace

std::string CollectNetworkAdapters(const std::vector<NetworkAdapterFacts>& adapters) {
  std::string text;
  for (const NetworkAdapterFacts& adapter : adapters) {
    text += kSeparator;
    text += "Network Adapter Name:" + adapter.name + "\n";
    text += "Network Adapter Description:" + adapter.description + "\n";
    text += "Network Adapter MAC:" + macText(adapter.mac);
    text += "Network Adapter IP: \n";
    std::vector<std::pair<std::string, std::string>> addresses = adapter.addresses;
    // Works on a copy, so the placeholder pair gets printed without entering the caller's record.
    if (addresses.empty()) addresses.emplace_back("0.0.0.0", "0.0.0.0");
    for (const auto& [address, mask] : addresses) {
      text += "IP Address:" + address + "\n";
      text += "Subnet address:" + mask + "\n";
      text += "Gateway:" + adapter.gateway + "\n";
    }
  }
  if (!adapters.empty()) text += kSeparator;
  return text;
}

std::string FormatSystemInfo(const SystemFacts& facts) {
  std::string text;
  if (facts.productName) text += "System Info:" + *facts.productName;
  // Stands outside the product name's condition: with no name the line is just the bitness.
  text += is64BitMachine(facts.machine) ? " 64 bit \n" : " 32 bit \n";
  if (facts.cpuName) text += "CPU:" + *facts.cpuName + "\n";
  if (facts.videoCard) text += "Video Card:" + *facts.videoCard + "\n";
  text += CollectNetworkAdapters(facts.adapters);
  // Highest index first, as the devices are counted down; one that cannot be read leaves no lines.
  for (auto device = facts.audioInputs.rbegin(); device != facts.audioInputs.rend(); ++device) {
    if (!*device) continue;
    char numbers[160];
    std::snprintf(numbers, sizeof numbers,
                  "Driver Version: %d \nFormats Supported: %d \nNumber Of Channels Supported: %d \n",
                  static_cast<int>((*device)->driverVersion), static_cast<int>((*device)->formats),
                  static_cast<int>((*device)->channels));
    text += kSeparator;
    text += "Audio Device:" + (*device)->name + "\n";
    text += numbers;
  }
  if (!facts.audioInputs.empty()) text += kSeparator;
  if (!facts.volumeName.empty()) {
    char line[512];
    // Whole mebibytes, rounded down: 4096000000 bytes print as 3906 MB.
    std::snprintf(line, sizeof line, "%s available space: %" PRIu64 " MB \n", facts.volumeName.c_str(),
                  facts.freeBytes / 1048576);
    text += line;
  }
  return text;
}

bool collectSystemInfo(const std::string& folder) {
  SystemFacts facts = ReadSystemFacts("/", folder);
  // The platform reader leaves audioInputs empty, so they are added before formatting.
  facts.audioInputs = readAudioInputs(*alsaCaptureSystem());
  loaderTrace('I', kTag, "collectSystemInfo: ProductName %s", facts.productName.value_or("").c_str());
  if (facts.cpuName) loaderTrace('I', kTag, "collectSystemInfo: CPU %s", facts.cpuName->c_str());
  loaderTrace('I', kTag, "collectSystemInfo: Device Description %s", facts.videoCard.value_or("").c_str());
  const std::string path = folder + "SystemInfo.txt";
  // An existing report is kept as it is; the facts have been read and logged by then all the same.
  if (pathFileExist(path)) return false;
  const std::string text = FormatSystemInfo(facts);
  return writeFile(path, text.data(), static_cast<int>(text.size()));
}
