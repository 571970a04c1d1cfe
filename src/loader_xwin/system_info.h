// The system-information text of a problem report ("SystemInfo.txt"): the system's name and
// bitness, the processor, the video card, the network adapters, the audio input devices and the
// free space of the report's volume. The facts are gathered by a platform reader
// (system_info_linux.h) and the capture system (audio_inputs.h) into one record, and formatted
// here, so the text can be checked on any record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loader_xwin/audio_inputs.h"

struct NetworkAdapterFacts {
  std::string name;
  std::string description;            // the adapter's driver
  std::vector<unsigned char> mac;     // empty when it has no hardware address
  // IPv4 address and mask pairs; an adapter without any is listed with "0.0.0.0" for both.
  std::vector<std::pair<std::string, std::string>> addresses;
  std::string gateway = "0.0.0.0";   // its default gateway
};

struct SystemFacts {
  std::optional<std::string> productName;  // no "System Info:" label when unknown
  std::string machine;                     // the processor architecture, as uname names it
  std::optional<std::string> cpuName;      // no "CPU:" line when unknown
  std::optional<std::string> videoCard;    // no "Video Card:" line when unknown
  std::vector<NetworkAdapterFacts> adapters;
  // Capture devices by index, 0 first; empty where the device's capabilities could not be read.
  std::vector<std::optional<AudioInputFacts>> audioInputs;
  std::string volumeName;                  // the report folder's mount point; "" leaves the line out
  std::uint64_t freeBytes = 0;             // free to this user on that volume
};

// The whole text, in the order the header names the facts; the last line is the free space.
std::string FormatSystemInfo(const SystemFacts& facts);

// The adapters' part: each adapter after its own separator line, one separator after the last;
// "" without adapters.
std::string CollectNetworkAdapters(const std::vector<NetworkAdapterFacts>& adapters);

// Reads the facts of this machine and writes their text to folder + "SystemInfo.txt" (`folder`
// ends with "/"), only when that file does not exist yet. True when it was written; false when it
// existed already or the write failed. Logs the values it read (tag "LOADERUI", level 'I').
bool collectSystemInfo(const std::string& folder);
