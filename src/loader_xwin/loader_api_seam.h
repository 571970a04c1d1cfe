// The window's only way to the loader: every loader export the window calls, as one interface, so
// tests can run the window against a scripted loader (FakeLoaderApi) and the window code names no
// loader function directly.
#pragma once

#include <string>

#include "loader/loader_api.h"

class ILoaderApi {
 public:
  virtual ~ILoaderApi() = default;

  // ---- Lifetime and events ----
  virtual bool initLoader(const std::string& cmd) = 0;
  virtual void uninitLoader() = 0;
  // Runs on whatever loader thread posts; empty clears it.
  virtual void setLoaderEventListener(LoaderEventListener listener) = 0;
  // One finished record on the window's log channel; `text` is not a format.
  virtual void trace(int level, const char* tag, const std::string& text) = 0;

  // ---- Upgrade session ----
  virtual void retryUpgrade() = 0;
  virtual bool isRetryingUpgrade() = 0;
  virtual int getConnectErrorCode() = 0;
  virtual bool getDownloadProgress(int& total, int& received, int& extra) = 0;
  virtual void acceptRomUpgrade() = 0;
  virtual void rejectRomUpgrade() = 0;

  // ---- Settings ----
  virtual bool getAllowUploadCfg() = 0;
  virtual bool getAutoUploadCfg() = 0;
  virtual void setAutoUploadCfg(bool enabled) = 0;
  virtual void setResetScreenCapture(bool reset) = 0;
  virtual bool resetScreenCapture() = 0;

  // ---- Device, host and display ----
  virtual ZRBDeviceType getDeviceType() = 0;
  virtual ZRBDisplayMode getDisplaySetting() = 0;
  virtual bool setDisplayMode(ZRBDisplayMode mode) = 0;
  virtual HostType getHostType() = 0;
  virtual std::string getSn() = 0;
  virtual std::string getVersion() = 0;
  virtual bool getUsbDiagnoseLog(const std::string& path) = 0;
  virtual bool isHostNeedWiFiAdapter() = 0;
  virtual bool isSupportHardwareEncode() = 0;
  virtual bool isSupportVirtualDisplay() = 0;
  virtual bool resetFactory() = 0;
};

// The loader itself.
ILoaderApi& realLoaderApi();

// The seam the window uses: the real loader unless a test set another (null: back to the real
// one). Set it before the window starts.
ILoaderApi& loaderApi();
void setLoaderApi(ILoaderApi* api);

// Formats and writes one record through loaderApi().trace.
void loaderTrace(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
