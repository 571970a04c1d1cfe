/*
 * Passes the window's loader calls on to the global loader functions through an object that can be
 * replaced. loaderApi returns the object given to setLoaderApi, or the built-in forwarder when
 * there is none, and looks it up anew on each call. loaderTrace formats its text first and sends
 * it the same way.
 */
#include "loader_xwin/loader_api_seam.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// The leading :: is needed where a method shares its name with the loader function; without it the
// method would call itself without end.
class RealLoaderApi final : public ILoaderApi {
 public:
  bool initLoader(const std::string& cmd) override { return ::initLoader(cmd); }
  void uninitLoader() override { ::uninitLoader(); }
  void setLoaderEventListener(LoaderEventListener listener) override {
    ::setLoaderEventListener(std::move(listener));
  }
  // The text goes in as an argument to "%s", so a percent sign in it is not read as a conversion.
  void trace(int level, const char* tag, const std::string& text) override {
    ::loader_trace(level, tag, "%s", text.c_str());
  }
  void retryUpgrade() override { ::retryUpgrade(); }
  bool isRetryingUpgrade() override { return ::isRetryingUpgrade(); }
  int getConnectErrorCode() override { return ::getConnectErrorCode(); }
  bool getDownloadProgress(int& total, int& received, int& extra) override {
    return ::getDownloadProgress(total, received, extra);
  }
  void acceptRomUpgrade() override { ::acceptRomUpgrade(); }
  void rejectRomUpgrade() override { ::rejectRomUpgrade(); }
  bool getAllowUploadCfg() override { return ::getAllowUploadCfg(); }
  bool getAutoUploadCfg() override { return ::getAutoUploadCfg(); }
  void setAutoUploadCfg(bool enabled) override { ::setAutoUploadCfg(enabled); }
  void setResetScreenCapture(bool reset) override { ::setResetScreenCapture(reset); }
  bool resetScreenCapture() override { return ::resetScreenCapture(); }
  ZRBDeviceType getDeviceType() override { return ::getDeviceType(); }
  ZRBDisplayMode getDisplaySetting() override { return ::getDisplaySetting(); }
  bool setDisplayMode(ZRBDisplayMode mode) override { return ::setDisplayMode(mode); }
  HostType getHostType() override { return ::getHostType(); }
  std::string getSn() override { return ::getSn(); }
  std::string getVersion() override { return ::getVersion(); }
  bool getUsbDiagnoseLog(const std::string& path) override { return ::getUsbDiagnoseLog(path); }
  bool isHostNeedWiFiAdapter() override { return ::isHostNeedWiFiAdapter(); }
  bool isSupportHardwareEncode() override { return ::isSupportHardwareEncode(); }
  bool isSupportVirtualDisplay() override { return ::isSupportVirtualDisplay(); }
  bool resetFactory() override { return ::resetFactory(); }
};

// Not owned: an object set here must outlive its use.
std::atomic<ILoaderApi*> g_api{nullptr};

}  // namespace

ILoaderApi& realLoaderApi() {
  static RealLoaderApi api;
  return api;
}

ILoaderApi& loaderApi() {
  // Loaded once, so the null test and the dereference see the same pointer even if another thread
  // stores a new one in between.
  ILoaderApi* api = g_api.load();
  return api ? *api : realLoaderApi();
}

void setLoaderApi(ILoaderApi* api) { g_api.store(api); }

void loaderTrace(int level, const char* tag, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Writes at most 1023 characters and the terminator; a longer record is cut off.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  loaderApi().trace(level, tag, buffer);
}
