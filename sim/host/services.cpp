/*
 * Answers the Thrift calls of the login, file and controller services from the host's scripted
 * values or a granted file's bytes. The make functions at the end wrap a handler in its generated
 * processor; the handler writes call arguments into the CallContext and, in some methods, reads
 * the fault there to falsify its answer. Handlers hold that context by reference, so it must
 * outlive the processor. Uploads collect in the shared FileGrant under its mutex, while the file's
 * bytes are only read and need no lock.
 */
#include "services.h"

#include <algorithm>

#include "content.h"
#include "host.h"

namespace hsim {
namespace {

bool faultIs(const CallContext& context, const char* kind) { return context.fault && context.fault->kind == kind; }

// The bit pattern of a CRC-32 in a signed field, spoiled when the call's fault asks for it.
int32_t servedCrc(const CallContext& context, std::uint32_t crc) {
  // Flipping every bit gives a value that differs from the right one whatever the CRC is:
  // 0x0000FFFF is served as 0xFFFF0000.
  return static_cast<int32_t>(faultIs(context, "bad_crc") ? ~crc : crc);
}

class FileHandler : public Download::FileServerIf {
 public:
  FileHandler(std::shared_ptr<FileGrant> grant, CallContext& context) : grant_(std::move(grant)), context_(context) {}

  bool fileverify(const Download::verify& info) override {
    context_.args["offset"] = info.offset;
    context_.args["size"] = info.size;
    context_.args["crc32"] = info.crc32;
    const std::string& file = *grant_->bytes;
    // The sign tests come first because a negative number cast to size_t would become huge. The
    // range test then keeps substr from throwing: in a file of 1000 bytes, offset 900 with size
    // 100 goes on to the CRC, while size 101 fails before it.
    bool ok = info.offset >= 0 && info.size >= 0 &&
              static_cast<std::size_t>(info.offset) + static_cast<std::size_t>(info.size) <= file.size() &&
              static_cast<int32_t>(crc32Of(file.substr(info.offset, info.size))) == info.crc32;
    return faultIs(context_, "bad_crc") ? !ok : ok;
  }

  void getfileinfo(Download::fileinfo& result) override {
    result.size = static_cast<int32_t>(grant_->bytes->size());
    result.crc32 = servedCrc(context_, crc32Of(*grant_->bytes));
  }

  void getdata(Download::dataslice& result, const int32_t offset, const int32_t size) override {
    context_.args["offset"] = offset;
    context_.args["size"] = size;
    const std::string& file = *grant_->bytes;
    // Clamps the ask to the file instead of failing: for 1000 bytes, offset 900 and size 200 give
    // begin 900 and count 100. A negative offset starts at 0, and a negative size gives no bytes.
    const std::size_t begin = std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(file.size()));
    const std::size_t count = std::clamp<std::int64_t>(size, 0, static_cast<std::int64_t>(file.size() - begin));
    std::string data = file.substr(begin, count);
    std::int64_t sizeField = static_cast<std::int64_t>(data.size());
    const int bytes = context_.fault ? context_.fault->bytes : -1;
    if (faultIs(context_, "short")) {
      // A scripted 0 counts here and sends an empty slice; a negative value halves the slice, so
      // 100 bytes become 50. The size field follows the cut.
      data.resize(bytes >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(bytes), count) : count / 2);
      sizeField = static_cast<std::int64_t>(data.size());
    } else if (faultIs(context_, "size_over_data")) {
      // Only the announced size grows: 100 bytes of data are announced as 1100 by default, and the
      // CRC still covers the 100 sent.
      sizeField += bytes > 0 ? bytes : 1000;
    } else if (faultIs(context_, "over_ask")) {
      const std::size_t extra = std::min<std::size_t>(bytes > 0 ? static_cast<std::size_t>(bytes) : 100, kMaxExtra);
      // The surplus comes from the file while it lasts. With 1000 bytes, begin 900, count 100 and
      // extra 100, fromFile is 100 and the rest is pattern; with begin 0, all 200 are the file's
      // own.
      const std::size_t fromFile = std::min(file.size() - begin, count + extra);
      data = file.substr(begin, fromFile);
      data += patternBytes(count + extra - fromFile, 0xEEEE);  // past the file's end
      sizeField = static_cast<std::int64_t>(data.size());
    }
    // Applied after the fault kinds, so a scripted size field overrides the value they gave and
    // leaves the data alone.
    if (context_.fault && context_.fault->sizeField) sizeField = *context_.fault->sizeField;
    result.offset = offset;
    result.size = static_cast<int32_t>(std::clamp<std::int64_t>(sizeField, INT32_MIN, INT32_MAX));
    // Taken over the bytes as sent, so a cut or lengthened slice still passes a CRC check unless
    // the fault is bad_crc.
    result.crc32 = servedCrc(context_, crc32Of(data));
    result.data = std::move(data);
    result.__isset.offset = result.__isset.size = result.__isset.crc32 = result.__isset.data = true;
  }

  void upload(const std::string& data) override {
    context_.args["bytes"] = static_cast<Json::UInt64>(data.size());
    std::lock_guard<std::mutex> lock(grant_->mutex);
    // A chunk that would cross the limit is dropped whole, not cut, and a later, smaller one may
    // still fit. The byte count recorded above includes dropped chunks.
    if (grant_->uploaded.size() + data.size() <= FileGrant::kMaxUpload) grant_->uploaded += data;
  }

  bool verify_upload(const int32_t crc32) override {
    context_.args["crc32"] = crc32;
    std::lock_guard<std::mutex> lock(grant_->mutex);
    context_.args["uploaded"] = static_cast<Json::UInt64>(grant_->uploaded.size());
    // Covers everything appended to the grant so far, not just this connection's uploads.
    const bool ok = static_cast<int32_t>(crc32Of(grant_->uploaded)) == crc32;
    return faultIs(context_, "bad_crc") ? !ok : ok;
  }

  void finish() override {}

 private:
  static constexpr std::size_t kMaxExtra = 64 * 1024 * 1024;
  std::shared_ptr<FileGrant> grant_;
  CallContext& context_;
};

class LoginHandler : public LOGIN::LoginIf {
 public:
  LoginHandler(HostSimulator& host, CallContext& context, bool tls) : host_(host), context_(context), tls_(tls) {}

  void clientInfo(LOGIN::Placeholder&, const std::string& token, const LOGIN::Placeholder&) override {
    context_.args["token"] = token;
  }
  void getShareRoute(LOGIN::Placeholder&, const std::string& hwVersion) override {
    context_.args["hwVersion"] = hwVersion;
  }
  void checkversion(std::string& result, const LOGIN::LoginInfo& info, const bool silent) override {
    context_.args["version"] = info.version;
    context_.args["username"] = info.username;
    context_.args["systemName"] = info.systemName;
    context_.args["protocolVersion"] = info.protocolVersion;
    context_.args["silent"] = silent;
    result = host_.answers().checkversion;
  }
  void login(LOGIN::Placeholder&, const std::string& token, const LOGIN::Placeholder&) override {
    context_.args["token"] = token;
  }
  void NotifyConnected() override {}

  void getbootinfo(LOGIN::ClientBootInfo& result, const LOGIN::ClientLoadingInfo& info) override {
    context_.args["platform"] = static_cast<int>(info.platform);
    context_.args["hardwareVersion"] = info.deviceInfo.hardwareVersion;
    context_.args["softVersion"] = info.deviceInfo.softVersion;
    context_.args["mac"] = info.deviceInfo.mac;
    context_.args["loaderVersion"] = info.deviceInfo.loaderVersion;
    result = host_.bootInfo(static_cast<int>(info.platform));
    // Spoils this answer only, not the host's boot info, so a later call without the fault is
    // answered correctly.
    if (faultIs(context_, "bad_crc")) {
      result.archiveCRC32 = ~result.archiveCRC32;
      result.md5 = md5Of(result.md5);  // well-formed, and wrong
    }
  }

  void requesetDownload(LOGIN::DownloadServiceInfo& result, const LOGIN::DownloadRequestInfo& info) override {
    context_.args["platform"] = static_cast<int>(info.platform);
    context_.args["type"] = static_cast<int>(info.type);
    context_.args["id"] = info.id;
    context_.args["version"] = info.version;
    result = host_.grantDownload(info.id, tls_);
    context_.args["granted_port"] = result.port;
  }

  void reportNetState(const LOGIN::Placeholder&) override {}
  void close() override {}
  int32_t ping(const std::string& id) override {
    context_.args["id"] = id;
    return 0;
  }
  void getUpgradeId(LOGIN::UpgradeIdInfo& result, const std::string& hwVersion) override {
    context_.args["hwVersion"] = hwVersion;
    // Read once, so that the three fields below come from the same set of answers.
    const HostAnswers answers = host_.answers();
    result.hwUpgradeId = answers.hwUpgradeId;
    result.swUpgradeId = answers.swUpgradeId;
    result.ret = answers.upgradeIdResult;
  }
  bool isHiddenWifi() override { return host_.answers().hiddenWifi; }
  bool isSupportPositionerVersion() override { return host_.answers().positioner; }

 private:
  HostSimulator& host_;
  CallContext& context_;
  const bool tls_;
};

// Keeps no session state: StartShare answers 1, yet IsSharing and IsSharingNow answer false before
// and after it.
class ControllerHandler : public ZRB::ZRBControllerIf {
 public:
  ControllerHandler(HostSimulator& host, CallContext& context) : host_(host), context_(context) {}

  void ping() override {}
  void Close() override {}
  void GetConnectID(std::string& result) override { result = "host-sim"; }
  int32_t StartShare() override { return 1; }
  bool StopShare(const int32_t sessionId) override {
    context_.args["iSessionId"] = sessionId;
    return true;
  }
  void StartAudio(const std::string& ip, const int32_t rtpPort, const int32_t rtcpPort, const std::string&) override {
    context_.args["strIP"] = ip;  // the key is a secret: not recorded
    context_.args["iRtpPort"] = rtpPort;
    context_.args["iRtpcPort"] = rtcpPort;
  }
  void StopAudio() override {}
  bool IsSharing() override { return false; }
  bool IsSupportDisplay() override { return true; }
  void GetHostInfo(ZRB::Placeholder&) override {}
  void AsyncGetStatus() override {}
  int32_t GetUpgradeState() override { return host_.answers().upgradeState; }
  bool IsSharingNow() override { return false; }
  void MuteAudio(const bool mute) override { context_.args["bMute"] = mute; }

 private:
  HostSimulator& host_;
  CallContext& context_;
};

}  // namespace

std::shared_ptr<apache::thrift::TProcessor> makeLoginProcessor(HostSimulator& host, CallContext& context, bool tls) {
  return std::make_shared<LOGIN::LoginProcessor>(std::make_shared<LoginHandler>(host, context, tls));
}

// The handler shares ownership of the grant, so the file and its uploads last at least as long as
// the processor.
std::shared_ptr<apache::thrift::TProcessor> makeFileProcessor(std::shared_ptr<FileGrant> grant, CallContext& context) {
  return std::make_shared<Download::FileServerProcessor>(std::make_shared<FileHandler>(std::move(grant), context));
}

std::shared_ptr<apache::thrift::TProcessor> makeControllerProcessor(HostSimulator& host, CallContext& context) {
  return std::make_shared<ZRB::ZRBControllerProcessor>(std::make_shared<ControllerHandler>(host, context));
}

}  // namespace hsim
