// The loader's surface for its own window: plain functions through which the window starts and
// stops the loader, follows its events, answers its questions and reads the device's and the
// loader's state. Called from the window's thread. No exception leaves any of them; failures give
// the empty result each one names.
#pragma once

#include <string>

#include "loader/loader_events.h"

enum class ZRBDeviceType : int { unknown = 0, first = 1, second = 2, third = 3, newest = 4 };
enum class ZRBDisplayMode : int { unknown = 0, clone = 1, extend = 2 };
// 3 until the host's software is known.
enum class HostType : int { other = 0, travix = 1, travixNew = 2, unknown = 3 };

// --- Defined with the modules they belong to (loader_entry.h, loader_events.h, log.h,
// upgrade_app.h, download_progress.h), listed here as one surface. ---

// Starts the role the command line names; true when the window should run.
bool initLoader(std::string cmd);
// Stops everything; the process ends within 1500 ms afterwards.
void uninitLoader();
// The window's listener of loader events (empty: none). Runs on the posting thread.
void setLoaderEventListener(LoaderEventListener listener);
// One record on the window's log channel (4); `level` is 'D', 'I', 'W' or 'E'.
void loader_trace(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
// A new upgrade worker that resumes at the failed session's phase.
void retryUpgrade();
// True while the session repeats a failed attempt by itself.
bool isRetryingUpgrade();
// The code the window shows for the current failure (0x90001 when there is none).
int getConnectErrorCode();
// Total and received bytes of the current download (the third value stays 0). False, outputs
// untouched, while no download has reported progress since the progress was last reset.
bool getDownloadProgress(int& total, int& received, int& extra);

// --- Defined here. ---

// The user's answer to the firmware question; an answer given before the question is kept.
void acceptRomUpgrade();
void rejectRomUpgrade();

// config.ini [diagnose] "allowupload" / "autoupload": true only for 1; a missing key is false and
// is not written.
bool getAllowUploadCfg();
bool getAutoUploadCfg();
// Writes [diagnose] "autoupload" as 1 or 0 and saves config.ini at once.
void setAutoUploadCfg(bool enabled);

// The device's generation from its hardware version; with no version (no device, or not yet up)
// from the property "zrbtype".
ZRBDeviceType getDeviceType();
// The generation for a hardware version and a "zrbtype" text (the latter used only when the
// version is empty).
ZRBDeviceType deviceTypeOf(const std::string& hardwareVersion, const std::string& zrbtype);

// Clone or extend as the desktop shows it now; unknown for a single display, without an X
// display, or when it cannot be read.
ZRBDisplayMode getDisplaySetting();
// Applies clone (1) or extend (2) and returns true, whether or not the system took it; any other
// value changes nothing and returns false.
bool setDisplayMode(ZRBDisplayMode mode);

// The host's software, asked of the device once and then cached for the process. Unknown (and
// nothing cached) while the device cannot tell.
HostType getHostType();
// The host type for a host device text: empty -> other.
HostType hostTypeOf(const std::string& hostDevice);

// The device's serial number and software version; empty without a device.
std::string getSn();
std::string getVersion();
// Pulls the device's diagnose log archive to `path`; false without a device or when the pull fails.
bool getUsbDiagnoseLog(std::string path);
// True when the host the device reports is a model that needs a Wi-Fi adapter.
bool isHostNeedWiFiAdapter();
// The property "zrb_hardwarecode": the device has a display and encodes itself.
bool isSupportHardwareEncode();
// False on this platform (the operating system's virtual display is not offered).
bool isSupportVirtualDisplay();
// Resets the device to its factory state; false without a device or when it refuses.
bool resetFactory();
// Keeps the window's screen-capture reset flag (nothing in the loader reads it).
void setResetScreenCapture(bool reset);
bool resetScreenCapture();
