/*
 * Stands in for the loader: getters answer from public fields, while actions are first noted as
 * text by record() and then return a scripted result or update a field. Events travel the other
 * way, from inject() to the registered listener. One mutex guards the records and the listener but
 * not the script fields, and it is released before a callback runs, so callbacks may call back
 * into this object.
 */
#include "support/fake_loader_api.h"

namespace testing_support {

bool FakeLoaderApi::inject(LoaderEvent event, WorkState state) {
  LoaderEventListener listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that it can run without the lock. If another thread replaces the listener
    // meanwhile, this event still goes to the old one.
    listener = listener_;
  }
  if (!listener) return false;
  listener(event, state);
  return true;
}

bool FakeLoaderApi::hasListener() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(listener_);
}

std::vector<std::string> FakeLoaderApi::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<FakeLoaderApi::TraceRecord> FakeLoaderApi::traces() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return traces_;
}

void FakeLoaderApi::clearRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  traces_.clear();
}

void FakeLoaderApi::record(std::string call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied rather than moved, because onCall needs the text below.
    calls_.push_back(call);
  }
  if (onCall) onCall(call);
}

bool FakeLoaderApi::initLoader(const std::string& cmd) {
  record("initLoader " + cmd);
  // Runs before initResult is read, so the hook can still change the answer.
  if (onInit) onInit(*this);
  return initResult;
}

void FakeLoaderApi::uninitLoader() { record("uninitLoader"); }

void FakeLoaderApi::setLoaderEventListener(LoaderEventListener listener) {
  // Must come before the lock, since record() takes the same non-recursive mutex, and before the
  // move, which may empty `listener`.
  record(listener ? "setLoaderEventListener" : "setLoaderEventListener none");
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

void FakeLoaderApi::trace(int level, const char* tag, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Goes to traces_ only, so calls() does not show it. A null tag is stored as empty text.
    traces_.push_back({level, tag ? tag : "", text});
  }
  if (onCall) onCall("trace " + text);
}

void FakeLoaderApi::retryUpgrade() { record("retryUpgrade"); }
bool FakeLoaderApi::isRetryingUpgrade() { return retrying; }
int FakeLoaderApi::getConnectErrorCode() { return connectErrorCode; }

bool FakeLoaderApi::getDownloadProgress(int& total, int& received, int& extra) {
  // The three outputs are left untouched in this case.
  if (!hasDownloadProgress) return false;
  total = downloadTotal;
  received = downloadReceived;
  extra = 0;
  return true;
}

void FakeLoaderApi::acceptRomUpgrade() { record("acceptRomUpgrade"); }
void FakeLoaderApi::rejectRomUpgrade() { record("rejectRomUpgrade"); }
bool FakeLoaderApi::getAllowUploadCfg() { return allowUpload; }
bool FakeLoaderApi::getAutoUploadCfg() { return autoUpload; }

void FakeLoaderApi::setAutoUploadCfg(bool enabled) {
  record(std::string("setAutoUploadCfg ") + (enabled ? "1" : "0"));
  // Makes getAutoUploadCfg() return the new value from now on.
  autoUpload = enabled;
}

void FakeLoaderApi::setResetScreenCapture(bool reset) {
  record(std::string("setResetScreenCapture ") + (reset ? "1" : "0"));
  screenCaptureReset = reset;
}

bool FakeLoaderApi::resetScreenCapture() { return screenCaptureReset; }
ZRBDeviceType FakeLoaderApi::getDeviceType() { return deviceType; }
ZRBDisplayMode FakeLoaderApi::getDisplaySetting() { return displayMode; }

bool FakeLoaderApi::setDisplayMode(ZRBDisplayMode mode) {
  record("setDisplayMode " + std::to_string(static_cast<int>(mode)));
  // A refused mode has already been recorded, but displayMode keeps its old value. Only clone and
  // extend are accepted.
  if (mode != ZRBDisplayMode::clone && mode != ZRBDisplayMode::extend) return false;
  displayMode = mode;
  return true;
}

HostType FakeLoaderApi::getHostType() { return hostType; }
std::string FakeLoaderApi::getSn() { return sn; }
std::string FakeLoaderApi::getVersion() { return version; }

bool FakeLoaderApi::getUsbDiagnoseLog(const std::string& path) {
  // Only the path is noted; no log is written there.
  record("getUsbDiagnoseLog " + path);
  return diagnoseLogResult;
}

bool FakeLoaderApi::isHostNeedWiFiAdapter() { return hostNeedsWiFiAdapter; }
bool FakeLoaderApi::isSupportHardwareEncode() { return hardwareEncode; }
bool FakeLoaderApi::isSupportVirtualDisplay() { return virtualDisplay; }

bool FakeLoaderApi::resetFactory() {
  record("resetFactory");
  return resetFactoryResult;
}

}  // namespace testing_support
