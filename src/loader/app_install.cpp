#include "loader/app_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <thrift/transport/TSSLSocket.h>

#include "foundation/app_folders.h"
#include "foundation/checksums.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/properties.h"
#include "foundation/safe_copy.h"
#include "loader/loader_events.h"
#include "loader/packages.h"
#include "loader/staged_install.h"
#include "loader/upgrade_app.h"
#include "loader/upgrade_session.h"
#include "thrift/data_sinks.h"
#include "thrift/device_file_pull.h"
#include "thrift/download_progress.h"
#include "thrift/net_file_client.h"
#include "zrb20/ZRB20Interface.h"

namespace {

constexpr const char* kTag = "INSTALL";
constexpr const char* kVersionFileName = "version_zrb20.json";
// A version file is a short JSON text; anything bigger is not one.
constexpr std::int64_t kMaxVersionFileBytes = 4 * 1024 * 1024;
constexpr int kMaxPort = 65535;
constexpr std::size_t kMaxVersionGroupDigits = 9;
// How often a wait for the device's reconnect looks again.
constexpr int kReconnectPollMs = 50;

// A name that stays one component when joined to a path.
bool isPlainFolderName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

bool isPositionerDevice(const LoginResult& login) {
  return login.loadingInfo.deviceInfo.hardwareVersion.rfind("121.16", 0) == 0;
}

bool isWindowsPlatform(int platform) {
  return platform == LOGIN::ClientPlatform::windows || platform == LOGIN::ClientPlatform::kxwindows;
}

// The package the host serves for a platform.
const char* hostPackageName(int platform) {
  switch (platform) {
    case LOGIN::ClientPlatform::kxwindows:
      return "win_kx.data";
    case LOGIN::ClientPlatform::zrb20:
    case LOGIN::ClientPlatform::macos:
      return "mac.data";
    case LOGIN::ClientPlatform::kxmacos:
      return "mac_kx.data";
    default:
      return "win.data";
  }
}

bool forceReinstall() { return getPropertyBool("software_upgrade", false); }

// The text of a version file pulled from the device; false when it is missing, empty or too big
// to be one.
bool readVersionFile(const std::string& path, std::string& text) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > kMaxVersionFileBytes) {
    logWrite('I', kTag, "version file unusable: %s", path.c_str());
    return false;
  }
  text = readString(path);
  return !text.empty();
}

// The manifest's version, when it is one that may name a folder.
bool readFolderVersion(const std::string& manifestText, std::string& version) {
  std::string read;
  if (!readManifestVersion(manifestText, read)) return false;
  if (!isVersionFolderName(read)) {
    logWrite('I', kTag, "version [%s] is not a version folder name", read.c_str());
    return false;
  }
  version = read;
  return true;
}

// A device that reported its disconnect is asked for nothing until its grace period ends: by its
// return, or by its loss (the device calls then refuse, and the exit follows). False when the
// session was cancelled or the worker must end meanwhile.
bool waitDeviceReconnect(ClientSoftwareDownloader& session) {
  if (!isZRB20AwaitingReconnect()) return true;
  logWrite('I', kTag, "device disconnected, wait for its reconnect");
  while (isZRB20AwaitingReconnect()) {
    if (session.isCancelled() || upgradeWorkerPause(kReconnectPollMs)) {
      logWrite('I', kTag, "wait for the device's reconnect stopped");
      return false;
    }
  }
  logWrite('I', kTag, "wait for the device's reconnect over");
  return !session.isCancelled();
}

// True when the version folder `keep` under `root` holds the application's program as a regular
// file with bytes in it, and reaches it through no link: a link may lead into a folder about to
// be removed (or anywhere else), and an empty file, a FIFO or a device starts nothing.
bool holdsOwnProgram(const std::string& root, const std::string& keep) {
  const std::string folder = pathJoin(root, keep);
  const std::string bin = pathJoin(folder, "bin");
  const std::string program = pathJoin(bin, getNewAppExeName());
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::lstat(bin.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode) && ::lstat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Removes every version folder of the new application except `keep`, the current one (just
// installed, or found installed unchanged), and only while `keep` holds the application's program
// (holdsOwnProgram): whatever a manifest says, the user is never left without a version that can
// be started.
void removeOtherVersionFolders(const std::string& keep, bool withLog) {
  std::string root;
  std::vector<std::string> versions;
  get_local_kx_info(root, versions);
  if (!holdsOwnProgram(root, keep)) {
    logWrite('W', kTag, "%s holds no program file of its own: the other versions are kept",
             pathJoin(root, keep).c_str());
    return;
  }
  if (withLog) {
    logWrite('I', kTag, "get_local_kx_info strLocalPath:%s vecLocalVer size:%d", root.c_str(),
             static_cast<int>(versions.size()));
  }
  for (const std::string& name : versions) {
    if (name == keep) continue;
    const std::string path = pathJoin(root, name);
    if (withLog) logWrite('I', kTag, "pre remove strPathTemp:%s", path.c_str());
    if (!path.empty() && pathIsDir(path) && !pathRemoveDir(path)) {
      logWrite('W', kTag, "remove %s failed", path.c_str());
    }
  }
}

// Unpacks the package beside the version folder `folder` and swaps it in, so the folder holds
// either its former content or the whole new one. The package is kept.
bool installVersionFolder(const std::string& versionFile, const std::string& packagePath, const std::string& folder) {
  const std::string staging = pathAppend(folder, ".staging");
  pathRemoveEntry(staging);
  const bool ok = pathFileMkdir(staging) && unpackInstallPackage(packagePath, getTempDir(), staging) &&
                  unpackedFilesMatch(versionFile, staging);
  if (ok && pathMoveDir(staging, folder)) return true;
  pathRemoveEntry(staging);
  // An empty version folder made for this install must not pass for an installed version.
  ::rmdir(folder.c_str());
  return false;
}

// Steps 8 to 10 of the application part: install into the install folder, else into the work
// folder's "app". The package is removed either way.
bool installApplication(ClientSoftwareDownloader& session, const std::string& versionFile,
                        const std::string& packagePath, bool newApp, const std::string& version, bool fromHost) {
  notifyLoaderEvent(LoaderEvent::download_app, WorkState::sucess);
  const std::int64_t start = getTickMs();
  const std::string installDir = session.getInstallDir();
  const bool versionFolder = newApp && !version.empty();
  bool ok = versionFolder ? installVersionFolder(versionFile, packagePath, installDir)
                          : installStaged(versionFile, packagePath, getTempDir(), installDir);
  logWrite('I', kTag, "install time:%lldms", static_cast<long long>(getTickMs() - start));
  if (!ok) {
    const std::string retryDir = getRetryInstallDir();
    session.setInstallDir(retryDir);
    logWrite('I', kTag, "install failed, retry tmp...");
    ok = installStaged(versionFile, packagePath, getTempDir(), retryDir);
    logWrite('I', kTag, "install tmp finish, %d", ok ? 1 : 0);
    pathRemoveFile(packagePath);
    if (!ok) {
      // An empty work-folder "app" made for this attempt is no install either.
      ::rmdir(retryDir.c_str());
      session.setError(session_error::kInstallFailed);
      return false;
    }
    // The new version is only in the work folder: the installed versions stay.
    return true;
  }
  pathRemoveFile(packagePath);
  if (versionFolder) removeOtherVersionFolders(version, fromHost);
  return true;
}

// Asks the host for a download port; false (the session's error set) when it gives none.
bool requestDownloadPort(ClientSoftwareDownloader& session, LoginResult& login, bool newApp, std::string& version,
                         int& port) {
  LOGIN::DownloadRequestInfo request;
  request.platform = newApp ? LOGIN::ClientPlatform::kxwindows : LOGIN::ClientPlatform::windows;
  request.type = LOGIN::DownloadMethod::thrift;
  request.id = login.bootInfo.id;
  request.version = "";
  LOGIN::DownloadServiceInfo answer;
  try {
    login.client->requesetDownload(answer, request);
  } catch (const apache::thrift::transport::TSSLException& e) {
    logWrite('I', kTag, "SSL error:%s", e.what());
    session.setError(session_error::kTlsFailed);
    return false;
  } catch (const std::exception& e) {
    logWrite('I', kTag, "requesetDownload error:%s", e.what());
    session.setError(session_error::kRpcFailed);
    return false;
  } catch (...) {
    logWrite('I', kTag, "requesetDownload error:unknown exception");
    session.setError(session_error::kRpcFailed);
    return false;
  }
  const bool renewed = answer.error == LOGIN::DownloadError::cache_invalidation;
  if (renewed) {
    // The renewal's own guard: any failure of it, TLS included, is a failed request (5), which the
    // session retries; 18 is the first request's TLS failure alone.
    try {
      login.client->getbootinfo(login.bootInfo, login.loadingInfo);
      request.id = login.bootInfo.id;
      request.version = login.loadingInfo.deviceInfo.hardwareVersion;
      logWrite('I', kTag, "retry requesetDownload id:[%d] bootinfo.error:%d", login.bootInfo.id,
               static_cast<int>(login.bootInfo.error));
      login.client->requesetDownload(answer, request);
    } catch (const std::exception& e) {
      logWrite('I', kTag, "retry requesetDownload error:%s", e.what());
      session.setError(session_error::kRpcFailed);
      return false;
    } catch (...) {
      logWrite('I', kTag, "retry requesetDownload error:unknown exception");
      session.setError(session_error::kRpcFailed);
      return false;
    }
  }
  if (answer.error == LOGIN::DownloadError::cache_invalidation) {
    session.setError(session_error::kCacheRenewed);
    return false;
  }
  if (answer.error != LOGIN::DownloadError::noterror || answer.port <= 0 || answer.port > kMaxPort) {
    logWrite('I', kTag, "requesetDownload refused: error %d port %d", static_cast<int>(answer.error), answer.port);
    session.setError(session_error::kHostRefused);
    return false;
  }
  // The renewed boot information describes the package now served: its version names the folder.
  if (renewed && newApp && !readFolderVersion(login.bootInfo.versionFile, version)) {
    logWrite('I', kTag, "upgradeFromHost get version_kx file version info fail !");
    session.noteUnusableSource();
    return false;
  }
  port = answer.port;
  return true;
}

// Downloads the package from the granted port into `packagePath`; false (the session's error set)
// when it is not complete.
bool downloadPackage(ClientSoftwareDownloader& session, int port, int archiveSize, const std::string& packagePath) {
  // A size the host cannot mean would leave the download without a bound.
  if (archiveSize <= 0) {
    logWrite('I', kTag, "recv file size error! %d != %d", 0, archiveSize);
    session.setError(session_error::kShortDownload);
    return false;
  }
  const std::shared_ptr<INetFileClient> client = createFileDownload(session.server(), port, packagePath, archiveSize);
  if (!client || !client->connect()) {
    logWrite('I', kTag, "connect file server %s:%d failed", session.server().c_str(), port);
    session.setError(session_error::kDownloadConnect);
    return false;
  }
  if (!session.setDownloadClient(client)) {
    session.setError(session_error::kCancelled);
    return false;
  }
  const int received = client->download();
  if (session.isCancelled()) {
    session.setError(session_error::kCancelled);
    return false;
  }
  if (received != archiveSize) {
    if (client->writeFailed()) {
      logWrite('I', kTag, "write file error");
      // Without the part written, is there room for the whole package?
      pathRemoveFile(packagePath);
      const std::string folder = pathDirName(packagePath);
      std::uint64_t free = 0;
      if (freeSpaceBytes(folder, free) && free < static_cast<std::uint64_t>(archiveSize)) {
        logNoSpaceLeft(folder, static_cast<std::uint64_t>(archiveSize));
      }
      session.setError(session_error::kWriteFailed);
    } else {
      logWrite('I', kTag, "recv file size error! %d != %d", received, archiveSize);
      session.setError(session_error::kShortDownload);
    }
    return false;
  }
  return true;
}

}  // namespace

std::string getInstallWorkDir() {
  std::string dir = getTempDir();
  const std::string user = getSystemUserName();
  if (isPlainFolderName(user)) dir = pathJoin(dir, user);
  dir = pathJoin(dir, "qvinstall");
  pathFileMkdir(dir);
  return dir;
}

std::string getClientPackagePath() { return pathJoin(getInstallWorkDir(), "client.data"); }
std::string getRetryInstallDir() { return pathJoin(getInstallWorkDir(), "app"); }
std::string getRomImagePath() { return pathJoin(getInstallWorkDir(), "zrb20rom.data"); }

bool isVersionFolderName(const std::string& version) {
  std::size_t begin = 0;
  for (int group = 0; group < 4; ++group) {
    const std::size_t end = group < 3 ? version.find('.', begin) : version.size();
    if (end == std::string::npos || end == begin || end - begin > kMaxVersionGroupDigits) return false;
    for (std::size_t i = begin; i < end; ++i) {
      if (version[i] < '0' || version[i] > '9') return false;
    }
    begin = end + 1;
  }
  return true;
}

std::shared_ptr<INetFileClient> createFileDownload(const std::string& server, int port, const std::string& path,
                                                   int size) {
  std::shared_ptr<INetFileClient> client = createNetFileClient();
  if (!client) return nullptr;
  client->setSpeedLimit(getPropertyInt("dl_max_speed", 0));
  client->setServer(server, port);
  client->setByteLimit(size);
  client->setDataSourceFactory([path, size] { return std::make_shared<SimpleDataOuput>(path, size); });
  return client;
}

bool downloadToFile(const std::string& server, int port, const std::string& path, int size) {
  const std::shared_ptr<INetFileClient> client = createFileDownload(server, port, path, size);
  if (!client) return false;
  client->connect();
  // An unregistered download could not be stopped by a cancel.
  if (!registerDownloadClient(client)) {
    logWrite('I', kTag, "download of %s not started: no running session", path.c_str());
    return false;
  }
  client->download();
  return true;
}

bool verifyDownloadedFile(const std::string& path, std::int64_t size, std::uint32_t crc32, const std::string& md5) {
  if (path.empty()) return false;
  struct stat info {};
  const bool regular = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  const long long length = regular ? static_cast<long long>(info.st_size) : 0;
  if (length != size || length == 0) {
    logWrite('I', kTag, "recv file size error! %lld != %lld", length, static_cast<long long>(size));
    return false;
  }
  std::string fileMd5;
  unsigned fileCrc = 0;
  if (!calcFileCRC32AndMd5(path, fileMd5, fileCrc)) {
    logWrite('I', kTag, "read %s failed", path.c_str());
    return false;
  }
  if (fileCrc != crc32) {
    logWrite('I', kTag, "crc error! %d != %d", static_cast<int>(fileCrc), static_cast<int>(crc32));
    return false;
  }
  // In any letter case, where a byte-for-byte compare with our upper-case digits would refuse a host
  // that sends lower case: the digest is the same number, the host's manifests carry theirs in
  // either case (and are taken so), and refusing it would fail every firmware download from that
  // host, retried without end, while taking it lets no other image through.
  if (!equalsIgnoreCase(fileMd5, md5)) {
    logWrite('I', kTag, "md5 error! %s != %s", fileMd5.c_str(), md5.c_str());
    return false;
  }
  return true;
}

bool upgradeFromHost(ClientSoftwareDownloader& session, LoginResult& login, std::string& packagePath,
                     bool& needInstall, bool& newApp, std::string& version, std::string& manifest) {
  if (!login.client) return false;
  logWrite('I', kTag, "upgrade form host");
  const LOGIN::ClientBootInfo& boot = login.bootInfo;
  if (boot.error != LOGIN::DownloadError::noterror) {
    session.setError(boot.error == LOGIN::DownloadError::software_not_found ? session_error::kSoftwareNotFound
                                                                             : session_error::kHostRefused);
    logWrite('I', kTag, "get download info error! %d", static_cast<int>(boot.error));
    return false;
  }
  newApp = login.supportsNewClient;
  if (newApp && !readFolderVersion(boot.versionFile, version)) {
    logWrite('I', kTag, "upgradeFromHost get version_kx file version info fail !");
    session.noteUnusableSource();
    return false;
  }
  const std::string installDir = newApp ? pathJoin(getNewAppDir(), version) : getAppDir();
  logWrite('I', kTag, "upgradeFromHost strInstallDir :%s ", installDir.c_str());
  const int installed = checkInstalledFiles(boot.versionFile, installDir);
  if (installed == 0) {
    session.setError(session_error::kBadVersionFile);
    logWrite('I', kTag, "verify_versionfile_error [%s]", boot.versionFile.c_str());
    return false;
  }
  if (installed == 2 && !forceReinstall()) {
    needInstall = false;
    logWrite('I', kTag, "software nochange.");
    // The installed version is the current one: what an interrupted install left of others goes.
    if (newApp) removeOtherVersionFolders(version, false);
    return true;
  }

  int port = 0;
  if (!requestDownloadPort(session, login, newApp, version, port)) return false;
  notifyLoaderEvent(LoaderEvent::download_app, WorkState::start);
  DownloadProgress::set(login.bootInfo.archiveSize, 0);
  packagePath = getClientPackagePath();
  if (!downloadPackage(session, port, login.bootInfo.archiveSize, packagePath)) return false;

  const std::string name = hostPackageName(login.loadingInfo.platform);
  if (!verifyPackage(packagePath, login.bootInfo.versionFile, name)) {
    logWrite('I', kTag, "verify package %s failed", name.c_str());
    session.setError(session_error::kBadPackage);
    return false;
  }
  manifest = login.bootInfo.versionFile;
  // The version folders of the new application are removed once the new one is in place
  // (installApplication), not here.
  needInstall = true;
  return true;
}

bool upgradeNewFromDevice(ClientSoftwareDownloader& session, const std::string& packagePath, bool windows,
                          bool& needInstall, std::string& version, std::string& manifest) {
  logWrite('I', kTag, "upgrade new from zub device");
  const std::string versionPath = pathJoin(getInstallWorkDir(), kVersionFileName);
  if (!pullDeviceVersionFile(versionPath, true)) {
    logWrite('I', kTag, "pull version_kx file failed!");
    pathRemoveFile(versionPath);  // an earlier run's, which the failed pull left as it was
    return false;
  }
  std::string text;
  std::string newVersion;
  if (!readVersionFile(versionPath, text) || !readFolderVersion(text, newVersion)) {
    logWrite('I', kTag, "get version_kx file version info fail !");
    session.noteUnusableSource();
    return false;
  }
  version = newVersion;
  std::string root;
  std::vector<std::string> installed;
  get_local_kx_info(root, installed);
  logWrite('I', kTag, "get_local_kx_info strLocalPath:%s  vecLocalVer.size():%d strNewVersion:%s", root.c_str(),
           static_cast<int>(installed.size()), version.c_str());
  const std::string folder = pathJoin(root, version);
  const bool mayBeInstalled =
      installed.empty() || std::find(installed.begin(), installed.end(), version) != installed.end();
  // Checked on an upgrade too: a manifest without a usable file list could not check the package.
  const int state = checkInstalledFiles(text, folder);
  if (state == 0) {
    logWrite('I', kTag, "check_version file version info fail ! strLocalPath:%s", folder.c_str());
    session.noteUnusableSource();
    return false;
  }
  if (mayBeInstalled && state == 2 && !forceReinstall()) {
    needInstall = false;
    logWrite('I', kTag, "software nochange.");
    removeOtherVersionFolders(version, false);
    return true;
  }
  needInstall = true;
  const std::string name = windows ? "win_kx.data" : "mac_kx.data";
  logWrite('I', kTag, "check_version file version info ok is Changed need load archive. file:%s", name.c_str());
  if (!pullDeviceBinFile(name, packagePath) || !verifyPackage(packagePath, text, name)) {
    session.noteUnusableSource();
    return false;
  }
  manifest = text;
  return true;
}

bool upgradeFromDevice(ClientSoftwareDownloader& session, const LoginResult& login, const std::string& packagePath,
                       bool windows, bool& needInstall, bool& newApp, std::string& version, std::string& manifest) {
  logWrite('I', kTag, "upgrade from zub device");
  newApp = false;
  if (!waitDeviceReconnect(session)) return false;
  if (login.supportsNewClient) {
    newApp = true;
    if (upgradeNewFromDevice(session, packagePath, windows, needInstall, version, manifest)) {
      logWrite('I', kTag, "pull pc-client-kx sucess!");
      return true;
    }
    logWrite('I', kTag, "pull pc-client-kx failed!,try pull old version");
    newApp = false;
    version.clear();
    needInstall = true;
  }
  const std::string versionPath = pathJoin(getInstallWorkDir(), kVersionFileName);
  if (!pullDeviceVersionFile(versionPath, false)) {
    logWrite('I', kTag, "pull version file failed!");
    pathRemoveFile(versionPath);  // an earlier run's, which the failed pull left as it was
    return false;
  }
  std::string text;
  if (!readVersionFile(versionPath, text)) {
    session.noteUnusableSource();
    return false;
  }
  const int state = checkInstalledFiles(text, session.getInstallDir());
  if (state == 0) {
    session.noteUnusableSource();
    return false;
  }
  if (state == 2) {
    needInstall = false;
    if (!forceReinstall()) {
      logWrite('I', kTag, "software nochange.");
      return true;
    }
  }
  needInstall = true;
  const std::string name = windows ? "win.data" : "mac.data";
  if (!pullDeviceBinFile(name, packagePath) || !verifyPackage(packagePath, text, name)) {
    session.noteUnusableSource();
    return false;
  }
  manifest = text;
  return true;
}

bool applicationStep(ClientSoftwareDownloader& session, LoginResult& login) {
  session.setPhase(UpgradePhase::application);
  std::string packagePath = getClientPackagePath();
  bool needInstall = true;
  bool newApp = login.supportsNewClient;
  std::string version;
  std::string manifest;

  if (isPositionerDevice(login) && !login.supportsPositioner) {
    login.bootInfo.source = LOGIN::ClientBootingSource::zrb20;
  }
  const bool windows = isWindowsPlatform(login.loadingInfo.platform);
  bool ok = false;
  bool fromHost = false;
  // A cancelled session tries no further source: the device's pulls could not be stopped.
  if (login.bootInfo.source == LOGIN::ClientBootingSource::zrb20) {
    ok = upgradeFromDevice(session, login, packagePath, windows, needInstall, newApp, version, manifest);
    if (!ok && login.supportsPositioner && !session.isCancelled()) {
      ok = fromHost = upgradeFromHost(session, login, packagePath, needInstall, newApp, version, manifest);
    }
  } else {
    ok = fromHost = upgradeFromHost(session, login, packagePath, needInstall, newApp, version, manifest);
    if (!ok && !session.isCancelled()) {
      ok = upgradeFromDevice(session, login, packagePath, windows, needInstall, newApp, version, manifest);
    }
  }
  if (!ok) {
    // A package cut short, or one that failed its check, is of no use to the next attempt.
    pathRemoveFile(packagePath);
    return false;
  }

  session.setErrorQuiet(session_error::kDone);
  setPropertyBool("need_use_new_pclient", newApp);
  if (newApp) {
    const std::string folder = version.empty() ? getNewAppDir() : pathJoin(getNewAppDir(), version);
    logWrite('I', kTag, "install using new version ,update install dir:%s", folder.c_str());
    if (!pathFileExist(folder)) {
      const bool made = pathFileMkdir(folder);
      logWrite('I', kTag, "new install path noexists, mkdir path:%s bRetMkdir:%d", folder.c_str(), made ? 1 : 0);
    }
    session.setInstallDir(folder);
  }
  if (!needInstall) return true;
  return installApplication(session, manifest, packagePath, newApp, version, fromHost);
}
