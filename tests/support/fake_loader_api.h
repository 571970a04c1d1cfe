// A scripted loader behind the window's loader seam: answers come from the public fields, every
// call is recorded by name ("initLoader extract:D:/data a b", "setAutoUploadCfg 1", ...), and
// tests inject loader events from any thread through the listener the window registered.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "loader_xwin/loader_api_seam.h"

namespace testing_support {

class FakeLoaderApi : public ILoaderApi {
 public:
  struct TraceRecord {
    int level;
    std::string tag;
    std::string text;
  };

  // ---- Script (set before the code under test runs) ----
  bool initResult = true;
  // Runs inside initLoader, before it returns (the loader's worker posting early events).
  std::function<void(FakeLoaderApi&)> onInit;
  // Runs after every recorded call and trace, on the calling thread, outside the records' lock
  // (a test notes the order in which the loader was reached). A trace is "trace " + its text.
  std::function<void(const std::string& call)> onCall;
  bool retrying = false;
  int connectErrorCode = 0x90001;
  bool hasDownloadProgress = false;
  int downloadTotal = 0;
  int downloadReceived = 0;
  bool allowUpload = false;
  bool autoUpload = false;
  bool screenCaptureReset = false;
  ZRBDeviceType deviceType = ZRBDeviceType::unknown;
  ZRBDisplayMode displayMode = ZRBDisplayMode::unknown;
  HostType hostType = HostType::unknown;
  std::string sn;
  std::string version;
  bool diagnoseLogResult = false;
  bool hostNeedsWiFiAdapter = false;
  bool hardwareEncode = false;
  bool virtualDisplay = false;
  bool resetFactoryResult = false;

  // ---- Events ----
  // Any thread: hands the pair to the registered listener on the calling thread, as the loader's
  // hub does. False when no listener is registered (the pair is lost, as in the loader).
  bool inject(LoaderEvent event, WorkState state);
  bool hasListener() const;

  // ---- Records ----
  std::vector<std::string> calls() const;
  std::vector<TraceRecord> traces() const;
  void clearRecords();

  // ---- ILoaderApi ----
  bool initLoader(const std::string& cmd) override;
  void uninitLoader() override;
  void setLoaderEventListener(LoaderEventListener listener) override;
  void trace(int level, const char* tag, const std::string& text) override;
  void retryUpgrade() override;
  bool isRetryingUpgrade() override;
  int getConnectErrorCode() override;
  bool getDownloadProgress(int& total, int& received, int& extra) override;
  void acceptRomUpgrade() override;
  void rejectRomUpgrade() override;
  bool getAllowUploadCfg() override;
  bool getAutoUploadCfg() override;
  void setAutoUploadCfg(bool enabled) override;
  void setResetScreenCapture(bool reset) override;
  bool resetScreenCapture() override;
  ZRBDeviceType getDeviceType() override;
  ZRBDisplayMode getDisplaySetting() override;
  bool setDisplayMode(ZRBDisplayMode mode) override;
  HostType getHostType() override;
  std::string getSn() override;
  std::string getVersion() override;
  bool getUsbDiagnoseLog(const std::string& path) override;
  bool isHostNeedWiFiAdapter() override;
  bool isSupportHardwareEncode() override;
  bool isSupportVirtualDisplay() override;
  bool resetFactory() override;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;  // guards the records and the listener
  std::vector<std::string> calls_;
  std::vector<TraceRecord> traces_;
  LoaderEventListener listener_;
};

// Makes `api` the window's loader for its lifetime.
class ScopedLoaderApi {
 public:
  explicit ScopedLoaderApi(ILoaderApi& api) { setLoaderApi(&api); }
  ~ScopedLoaderApi() { setLoaderApi(nullptr); }
  ScopedLoaderApi(const ScopedLoaderApi&) = delete;
  ScopedLoaderApi& operator=(const ScopedLoaderApi&) = delete;
};

}  // namespace testing_support
