// Linux reader of the system-information facts. Every file is read under a root folder ("/" on a
// real machine, a fake tree in tests); the IPv4 addresses come from getifaddrs, the architecture
// from uname and the free space from statvfs on the real report folder. Missing files leave the
// facts they would give unknown; nothing here fails.
//
// Sources under the root: etc/os-release (PRETTY_NAME, else usr/lib/os-release), proc/cpuinfo
// ("model name"), the first PCI display-class device of sys/bus/pci/devices as "vvvv:dddd" and its
// driver, sys/class/net without loopback adapters in interface-index order with their drivers and
// addresses, proc/net/route (default gateways) and proc/self/mounts (the mount point holding the
// report folder). The audio input devices are ALSA's (audio_inputs.h), not read here.
#pragma once

#include <string>

#include "loader_xwin/system_info.h"

SystemFacts ReadSystemFacts(const std::string& root, const std::string& reportFolder);
