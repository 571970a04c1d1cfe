// The firmware step of an upgrade attempt: decides whether the device's firmware must be brought
// to the version the host serves, asks the user (unless forced or accepted earlier), downloads and
// verifies the image and hands it to the device. Runs on the upgrade worker; a cancel of the
// session ends every wait and download in it. Nothing here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "loader/upgrade_attempt.h"

class ClientSoftwareDownloader;
struct LoginResult;
namespace LOGIN {
class LoginClient;
}

// The device's calls the step makes, replaceable so tests can script the device. Set entries
// before the worker runs; they are read without a lock.
struct FirmwareDevice {
  std::function<std::string()> firmwareVersion;  // empty when unknown
  std::function<std::string()> hardwareVersion;  // dot-separated numbers; empty when unknown
  std::function<int()> softwareId;               // -1 when the device reports none
  // Hands the image file to the device for installation; false when the device refuses it.
  std::function<bool(const std::string& imagePath)> upgradeRom;
};
// The process's table, filled with the real device interface.
FirmwareDevice& firmwareDevice();

// Bytes of the image header, and where its two upgrade ids sit (unsigned 32-bit big-endian).
inline constexpr int kRomHeaderBytes = 100;
inline constexpr int kRomHeaderHwIdOffset = 92;
inline constexpr int kRomHeaderSwIdOffset = 96;

// The image's hardware and software upgrade ids from its header (`size` bytes at `header`),
// compared as signed integers. Empty unless `size` is exactly kRomHeaderBytes.
struct RomUpgradeIds {
  std::int32_t hardware = 0;
  std::int32_t software = 0;
};
std::optional<RomUpgradeIds> readRomHeader(const unsigned char* header, int size);

// The fifth dot-separated field of a hardware version as a decimal number. Empty when there is no
// such field or it is not a plain number of at most 9 digits: the ids then cannot be compared.
std::optional<int> getDeviceHwUpgradeId(const std::string& hardwareVersion);

// The smallest hardware upgrade id the host's image must carry for this device's hardware, when
// its hardware has one ("270.16" and "121.16": 1, "270.32": 2).
std::optional<int> minimumHwUpgradeId(const std::string& deviceHardware);

// Whether the host's firmware image fits the device's upgrade ids: the ids the host knows
// (getUpgradeId), else those in the image's header, read from the host's file server (100 bytes,
// the download registered with the current upgrade session so a cancel stops it; not run when it
// cannot be registered). `hwId` receives the image's
// hardware upgrade id when learnt, else keeps its value. False on any failure (logged).
bool checkUpgradeId(LOGIN::LoginClient& client, const std::string& server, int& hwId);

// Downloads the host's image into `imagePath` and verifies size, CRC-32 and MD5 against the boot
// information the host gives for it. 1 on success, else the session error: 6 (requests threw,
// answer error, no port), 8 (the host renewed its cache), 9 (hardware does not fit, or the file
// is not the one described, or the host gives no size), 12 (no download could be run). The
// download is registered with the current upgrade session, so a cancel stops it.
int downloadRom(const std::string& imagePath, LOGIN::LoginClient& client, const std::string& server);

// Hands a verified image to the device; its answer.
bool installRom(const std::string& imagePath);

// The firmware part of an attempt. `started`: the image was handed to the device (the session
// then ends without launching anything); `skipped`: the application step follows (phase 2 set);
// `failed`: the session's error says why (16 when cancelled during the question, 3 when the
// host's firmware is too old for this hardware). May replace login.client when the host link was
// rebuilt during the question.
FirmwareOutcome firmwareStep(ClientSoftwareDownloader& session, LoginResult& login);
