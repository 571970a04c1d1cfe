/*
 * Takes an upgrade attempt from the question whether new firmware is needed to handing an image to
 * the device. firmwareStep compares versions, lets checkUpgradeId match the upgrade ids, asks the
 * user where no earlier answer or force decides, and then runs upgradeFirmware, which calls
 * downloadRom and installRom in that order. Device calls go through the one table behind
 * firmwareDevice, while both host queries share the request building and hardware check. The phase
 * kept in the session carries a decision from one attempt to the next, and login.client may be
 * replaced while the question is open.
 */
#include "loader/firmware_step.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "Login.h"
#include "foundation/log.h"
#include "foundation/properties.h"
#include "loader/app_install.h"
#include "loader/host_login.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "loader/session_errors.h"
#include "loader/upgrade_app.h"
#include "loader/upgrade_session.h"
#include "thrift/data_sinks.h"
#include "thrift/device_file_pull.h"
#include "thrift/net_file_client.h"
#include "zrb20/ZRB20Interface.h"

namespace {

constexpr const char* kTag = "INSTALL";
constexpr int kFallbackServicePort = 60000;
constexpr int kMaxPort = 65535;
// Nine digits keep the parsed id in an int without an overflow test: 999999999 is below
// 2147483647, while ten digits could exceed it.
constexpr std::size_t kMaxIdDigits = 9;

FirmwareDevice makeRealDevice() {
  FirmwareDevice device;
  device.firmwareVersion = [] { return getZRB20Version(); };
  device.hardwareVersion = [] { return getZRB20HardwareVersion(); };
  device.softwareId = [] { return getZRB20SWID(); };
  device.upgradeRom = [](const std::string& path) { return upgradeZRB20Rom(path); };
  return device;
}

// Each byte is widened to unsigned before shifting, so a first byte of 0x80 or more never shifts
// into an int's sign bit. Bytes 00 00 01 02 give 258; FF FF FF FF gives -1, which then compares as
// smaller than any real id.
std::int32_t bigEndian32(const unsigned char* bytes) {
  const std::uint32_t value = (static_cast<std::uint32_t>(bytes[0]) << 24) |
                              (static_cast<std::uint32_t>(bytes[1]) << 16) |
                              (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
  return static_cast<std::int32_t>(value);
}

// What the host is asked for the firmware: the loading information and the download request.
struct FirmwareRequests {
  LOGIN::ClientLoadingInfo loading;
  LOGIN::DownloadRequestInfo download;
};

FirmwareRequests buildFirmwareRequests(const std::string& deviceHardware) {
  FirmwareRequests requests;
  requests.loading.platform = LOGIN::ClientPlatform::zrb20;
  // Has to run before the hardware version is set below, or it could overwrite that value with its
  // own.
  fillDeviceInfo(requests.loading.deviceInfo);
  // The step's view of the device, so both requests name the same hardware.
  requests.loading.deviceInfo.hardwareVersion = deviceHardware;
  requests.download.platform = LOGIN::ClientPlatform::zrb20;
  requests.download.type = LOGIN::DownloadMethod::thrift;
  // The version sent here is the device's hardware version, not its firmware version. The
  // request's id stays unset until requestFirmware has the boot information.
  requests.download.version = deviceHardware;
  return requests;
}

// Boot information and download answer for the firmware; false when a request threw.
bool requestFirmware(LOGIN::LoginClient& client, FirmwareRequests& requests, LOGIN::ClientBootInfo& boot,
                     LOGIN::DownloadServiceInfo& answer) {
  try {
    client.getbootinfo(boot, requests.loading);
    // The download request refers to the boot information by its id, so getbootinfo must succeed
    // first; when it throws, no download is requested.
    requests.download.id = boot.id;
    client.requesetDownload(answer, requests.download);
    return true;
  } catch (const std::exception& e) {
    logWrite('I', kTag, "firmware request error:%s", e.what());
  } catch (...) {
    logWrite('I', kTag, "firmware request error");
  }
  return false;
}

// Logs the boot information's state and whether its hardware fits this device.
bool bootHardwareFits(const std::string& deviceHardware, const LOGIN::ClientBootInfo& boot) {
  logWrite('I', kTag, "ZRB20 Hardware version:%s bootinfo.error:%d", deviceHardware.c_str(),
           static_cast<int>(boot.error));
  // The Thrift isset flag tells a version the host left out from one it sent empty;
  // hardwareVersionFits gets both the flag and the text to decide.
  const bool sent = boot.__isset.hardwareVersion;
  if (hardwareVersionFits(deviceHardware, sent, boot.hardwareVersion)) return true;
  logWrite('I', kTag, "hardware error! local:%s, server:%d:%s", deviceHardware.c_str(), sent ? 1 : 0,
           boot.hardwareVersion.c_str());
  return false;
}

// Thrift carries the port as a signed number, so zero, negative and above 65535 are turned away
// before a client is pointed at it.
bool usablePort(int port) { return port > 0 && port <= kMaxPort; }

// The first kRomHeaderBytes of the image the file server at server:port serves; fewer (or none)
// when the download fell short or could not run.
std::shared_ptr<SimpleDataCache> readImageHeader(const std::string& server, int port) {
  auto cache = std::make_shared<SimpleDataCache>(kRomHeaderBytes);
  std::shared_ptr<INetFileClient> client = createNetFileClient();
  if (!client) return nullptr;
  client->setSpeedLimit(getPropertyInt("dl_max_speed", 0));
  client->setServer(server, port);
  client->setByteLimit(kRomHeaderBytes);
  // The factory holds its own reference to the cache, so the buffer lives as long as either the
  // client or the caller needs it, and the downloaded bytes land in the object returned below.
  client->setDataSourceFactory([cache]() -> std::shared_ptr<IDataSource> { return cache; });
  client->connect();
  // A download that a cancel could not stop is not started.
  if (!registerDownloadClient(client)) {
    logWrite('I', kTag, "image header not read: no running session");
    return cache;
  }
  client->download();
  return cache;
}

// A lost host link has no value here because askUser deals with it inside its loop; callers see
// just the three final results.
enum class Question { reject, accept, cancelled };

// Asks the user until an answer comes or the session is cancelled; rebuilds the host link when a
// ping finds it broken.
Question askUser(ClientSoftwareDownloader& session, LoginResult& login) {
  notifyLoaderEvent(LoaderEvent::rom_need_upgrade, WorkState::none);
  logWrite('I', kTag, "install zrb20: wait user confirm");
  for (;;) {
    UserAction action = UserAction::cancelled;
    if (login.client) {
      action = session.waitUserAction(*login.client);
    } else {
      // No client only after a cancel: the wait reports it (or the answer already given).
      action = session.waitUserAction([] { throw std::runtime_error("no login client"); });
    }
    logWrite('I', kTag, "action:%d", static_cast<int>(action));
    switch (action) {
      case UserAction::reject:
        logWrite('I', kTag, "user reject upgrade zrb20 rom.");
        return Question::reject;
      case UserAction::accept:
        return Question::accept;
      case UserAction::cancelled:
        return Question::cancelled;
      case UserAction::hostLost:
      case UserAction::none:
        break;
    }
    // The old client is released before a new connection is tried. When the connection fails the
    // pointer stays empty, and the next round waits with the throwing ping instead of a client.
    login.client.reset();
    login.client = connectLoginServer(session, session.server(), session.port(),
                                      loaderSteps().devicePort(kFallbackServicePort));
    // The question page goes with the link: show it again, or the link's return once answered.
    if (login.client) session.postQuestionState();
  }
}

// Step 9: download, verify and hand over the image.
FirmwareOutcome upgradeFirmware(ClientSoftwareDownloader& session, LoginResult& login) {
  // An accepted question can still arrive here without a client, when the link broke and could not
  // be rebuilt before the answer was picked up.
  if (!login.client) {
    session.setError(session_error::kNoLogin);
    notifyLoaderEvent(LoaderEvent::download_rom, WorkState::failed);
    return FirmwareOutcome::failed;
  }
  try {
    std::string id;
    login.client->ping(id);
  } catch (...) {
    // Only keeps the host's login alive; the download's own requests find a broken link.
  }
  const std::string imagePath = getRomImagePath();
  notifyLoaderEvent(LoaderEvent::download_rom, WorkState::start);
  const int result = downloadRom(imagePath, *login.client, session.server());
  // downloadRom returns 1 for success and otherwise a session error code, so the result can be
  // stored unchanged.
  if (result != 1) {
    session.setError(result);
    return FirmwareOutcome::failed;
  }
  // An exit or retry during the download must not be followed by a firmware hand-over.
  if (session.isCancelled()) {
    session.setError(session_error::kCancelled);
    return FirmwareOutcome::failed;
  }
  notifyLoaderEvent(LoaderEvent::download_rom, WorkState::sucess);
  notifyLoaderEvent(LoaderEvent::install, WorkState::start);
  if (!installRom(imagePath)) {
    session.setError(session_error::kDeviceRefusedFirmware);
    return FirmwareOutcome::failed;
  }
  return FirmwareOutcome::started;
}

}  // namespace

// Built on first use and returned by reference, so an entry replaced through it is what later
// steps call.
FirmwareDevice& firmwareDevice() {
  static FirmwareDevice device = makeRealDevice();
  return device;
}

std::optional<RomUpgradeIds> readRomHeader(const unsigned char* header, int size) {
  // The exact size also guards the reads below: the software id takes bytes 96 to 99, the last
  // four of the 100.
  if (header == nullptr || size != kRomHeaderBytes) return std::nullopt;
  RomUpgradeIds ids;
  ids.hardware = bigEndian32(header + kRomHeaderHwIdOffset);
  ids.software = bigEndian32(header + kRomHeaderSwIdOffset);
  return ids;
}

std::optional<int> getDeviceHwUpgradeId(const std::string& hardwareVersion) {
  std::size_t begin = 0;
  // Skips four dots, leaving begin at the fifth field. For "270.32.1.0.2" that is the 2; with
  // fewer dots there is no such field.
  for (int field = 0; field < 4; ++field) {
    const std::size_t dot = hardwareVersion.find('.', begin);
    if (dot == std::string::npos) return std::nullopt;
    begin = dot + 1;
  }
  // Without a further dot find gives npos, and min turns that into the string's end. A trailing
  // dot, as in "1.2.3.4.", leaves an empty field, which is refused.
  const std::size_t end = std::min(hardwareVersion.find('.', begin), hardwareVersion.size());
  if (end == begin || end - begin > kMaxIdDigits) return std::nullopt;
  int id = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = hardwareVersion[i];
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return id;
}

std::optional<int> minimumHwUpgradeId(const std::string& deviceHardware) {
  static const std::pair<const char*, int> kMinimumIds[] = {{"270.16", 1}, {"121.16", 1}, {"270.32", 2}};
  for (const auto& [prefix, minimum] : kMinimumIds) {
    // rfind with position 0 tests only the start of the string, so "270.32.1.0.2" gives 2 and
    // hardware that matches no entry has no minimum.
    if (deviceHardware.rfind(prefix, 0) == 0) return minimum;
  }
  return std::nullopt;
}

bool checkUpgradeId(LOGIN::LoginClient& client, const std::string& server, int& hwId) {
  FirmwareDevice& device = firmwareDevice();
  const std::string hardware = device.hardwareVersion();
  const int swid = device.softwareId();
  const std::optional<int> deviceHwId = getDeviceHwUpgradeId(hardware);
  FirmwareRequests requests = buildFirmwareRequests(hardware);
  LOGIN::ClientBootInfo boot;
  LOGIN::DownloadServiceInfo answer;
  if (!requestFirmware(client, requests, boot, answer)) return false;
  if (!bootHardwareFits(hardware, boot)) return false;

  LOGIN::UpgradeIdInfo ids;
  try {
    client.getUpgradeId(ids, hardware);
  } catch (...) {
    logWrite('I', kTag, "getUpgradeId fail");
    // Zero sends the check down the header path below, so a host that cannot answer this call can
    // still be judged by its image.
    ids.ret = 0;
  }
  logWrite('I', kTag, "ZRB upgradeId hw:%d sw:%d", ids.hwUpgradeId, ids.swUpgradeId);

  std::int32_t imageHw = 0;
  std::int32_t imageSw = 0;
  if (ids.ret > 0) {
    hwId = ids.hwUpgradeId;
    imageHw = ids.hwUpgradeId;
    imageSw = ids.swUpgradeId;
  } else {
    // The download answer matters only on this path; when the host named the ids itself nothing is
    // fetched here.
    if (answer.error != LOGIN::DownloadError::noterror || !usablePort(answer.port)) {
      logWrite('I', kTag, "get download info failed! %d", static_cast<int>(answer.error));
      return false;
    }
    const std::shared_ptr<SimpleDataCache> cache = readImageHeader(server, answer.port);
    if (!cache) return false;
    const std::optional<RomUpgradeIds> header = readRomHeader(cache->buffer().get(), cache->size());
    if (!header) {
      logWrite('I', kTag, "read upgrade failed! size:%d", cache->size());
      return false;
    }
    imageHw = header->hardware;
    imageSw = header->software;
    logWrite('I', kTag, "check upgrade id:%d, %d", imageSw, swid);
    logWrite('I', kTag, "check HwUpgrade id:%d, %d", imageHw, deviceHwId.value_or(-1));
    hwId = imageHw;
  }
  // Without a hardware upgrade id of its own the device cannot be matched against the image.
  const bool fits = deviceHwId.has_value() && imageSw >= swid && imageHw >= *deviceHwId;
  if (!fits && ids.ret > 0) {
    logWrite('I', kTag, "ZRB upgradeId error hw:%d sw:%d", deviceHwId.value_or(-1), swid);
  }
  return fits;
}

// Asks the host anew instead of relying on checkUpgradeId, whose answers are local to it, so port,
// size and checksums all come from one fresh pair of requests.
int downloadRom(const std::string& imagePath, LOGIN::LoginClient& client, const std::string& server) {
  const std::string hardware = firmwareDevice().hardwareVersion();
  FirmwareRequests requests = buildFirmwareRequests(hardware);
  LOGIN::ClientBootInfo boot;
  LOGIN::DownloadServiceInfo answer;
  if (!requestFirmware(client, requests, boot, answer)) return session_error::kHostRefused;
  if (!bootHardwareFits(hardware, boot)) return session_error::kBadPackage;
  // Must precede the general error test, which would otherwise report a renewed cache as a plain
  // refusal.
  if (answer.error == LOGIN::DownloadError::cache_invalidation) return session_error::kCacheRenewed;
  if (answer.error != LOGIN::DownloadError::noterror || !usablePort(answer.port)) return session_error::kHostRefused;
  // A size the host cannot mean would leave the download without a bound; no image has it.
  if (boot.archiveSize <= 0) {
    logWrite('I', kTag, "recv file size error! %d", boot.archiveSize);
    return session_error::kBadPackage;
  }
  if (!downloadToFile(server, answer.port, imagePath, boot.archiveSize)) return session_error::kShortDownload;
  // The CRC arrives as a signed Thrift integer; the cast keeps its bits, so -1 is compared as
  // 0xFFFFFFFF.
  if (!verifyDownloadedFile(imagePath, boot.archiveSize, static_cast<std::uint32_t>(boot.archiveCRC32), boot.md5)) {
    return session_error::kBadPackage;
  }
  return 1;
}

bool installRom(const std::string& imagePath) { return firmwareDevice().upgradeRom(imagePath); }

FirmwareOutcome firmwareStep(ClientSoftwareDownloader& session, LoginResult& login) {
  FirmwareDevice& device = firmwareDevice();
  // Refers into login, which askUser changes only by replacing its client, so the reference stays
  // valid through the step.
  const LOGIN::ClientBootInfo& boot = login.bootInfo;
  const UpgradePhase phase = session.getPhase();
  const std::string hardware = device.hardwareVersion();
  const bool fits = hardwareVersionFits(hardware, boot.__isset.hardwareVersion, boot.hardwareVersion);
  // Force needs both the property and this boot source. It skips the version comparison and the
  // question, but not checkUpgradeId.
  const bool forced = getPropertyBool("rom_upgrade", false) && boot.source == LOGIN::ClientBootingSource::daz;
  // Any difference counts, so an older host version also leads to an upgrade, and so does an
  // unknown, empty device version. An empty host version never does unless forced.
  const bool needed = forced || (fits && !boot.romVersion.empty() && device.firmwareVersion() != boot.romVersion);

  bool tooOld = false;
  bool upgrade = false;
  if (needed && login.client) {
    logWrite('I', kTag, "check upgrade id");
    int hwId = 0;
    // Runs even in the application phase, where no upgrade can follow, because the minimum check
    // below needs the image's hardware id.
    const bool idsFit = checkUpgradeId(*login.client, session.server(), hwId);
    logWrite('I', kTag, "zrb20 hardware ver:%s, hwupgradeId:%d", hardware.c_str(), hwId);
    const std::optional<int> minimum = minimumHwUpgradeId(hardware);
    // Hardware starting with "270.32" needs at least 2, so an image with hardware id 1 is too old
    // for it.
    tooOld = minimum.has_value() && hwId < *minimum;
    // Comes before the forced and already accepted cases: neither may install an image whose ids
    // do not fit.
    if (!idsFit || phase == UpgradePhase::application) {
      upgrade = false;
    } else if (phase == UpgradePhase::firmware) {
      upgrade = true;
    } else if (forced) {
      // Storing the phase lets a later attempt in this session go straight to the upgrade without
      // a new question.
      session.setPhase(UpgradePhase::firmware);
      upgrade = true;
    } else {
      switch (askUser(session, login)) {
        case Question::reject:
          // Upgrade stays false, so the application phase is set below and a later attempt does
          // not ask again.
          break;
        case Question::accept:
          session.setPhase(UpgradePhase::firmware);
          upgrade = true;
          break;
        // Returns before the phase is touched, so a cancelled question does not count as a
        // refusal.
        case Question::cancelled:
          session.setError(session_error::kCancelled);
          return FirmwareOutcome::failed;
      }
    }
  }
  if (upgrade) return upgradeFirmware(session, login);

  session.setPhase(UpgradePhase::application);
  // Considered only once no upgrade is going ahead, and after the phase is set, so the next
  // attempt starts in the application phase and repeats this check.
  if (tooOld) {
    session.setError(session_error::kHostTooOld);
    return FirmwareOutcome::failed;
  }
  return FirmwareOutcome::skipped;
}
