// The meeting-room host's Login service: who the client is, what it should boot, where to
// download it. Every field keeps default requiredness: callers assign fields without setting
// their isset flags, and every field goes on the wire regardless.
namespace cpp LOGIN

enum ClientPlatform {
  windows = 0,
  zrb20 = 1,
  macos = 2,
  kxwindows = 3,
  kxmacos = 4
}

enum ClientBootingSource {
  daz = 0,
  zrb20 = 1
}

enum DownloadMethod {
  thrift = 0
}

enum DownloadError {
  noterror = 0,
  method_not_support = 1,
  platform_not_support = 2,
  temporarily_unavailable = 3,
  software_not_found = 4,
  cache_invalidation = 5,
  unknown = 6
}

struct software_version {
  1: i32 major_version,
  2: i32 minor_version,
  3: i32 build_number,
  4: string mac,
  5: string hwVersion,
  6: string swVersion,
  7: string sn
}

struct LoginInfo {
  1: string version,
  2: string username,
  3: string systemName,
  4: string protocolVersion,
  5: string capability,
  6: string coopshare_token,
  7: software_version client_version,
  8: string OSVersion,
  9: bool silent
}

struct ClientBootInfo {
  1: i32 id,
  2: ClientBootingSource source,
  3: i32 archiveSize,
  // CRC-32 as the bit pattern of a signed field: 0xFFFFFFFF travels as -1.
  4: i32 archiveCRC32,
  5: string md5,
  6: string versionFile,
  7: string romVersion,
  8: DownloadError error,
  9: string hardwareVersion
}

struct DeviceInfo {
  1: string mac,
  2: string hardwareVersion,
  3: string softVersion,
  4: string loaderVersion
}

struct ClientLoadingInfo {
  1: LoginInfo clientInfo,
  2: ClientPlatform platform,
  3: DeviceInfo deviceInfo
}

struct DownloadRequestInfo {
  1: ClientPlatform platform,
  2: DownloadMethod type,
  3: i32 id,
  4: string version
}

struct DownloadServiceInfo {
  1: DownloadError error,
  2: i32 port
}

struct UpgradeIdInfo {
  1: i32 hwUpgradeId,
  2: i32 swUpgradeId,
  3: i32 ret
}

// The host's contents of these structs are not known to us and nothing here calls the methods
// that carry them; the wire only fixes that each is a struct. Reading one skips whatever fields
// the host sends.
struct Placeholder {
}

// "requesetDownload" and "NotifyConnected" are spelled as the host expects them on the wire.
service Login {
  Placeholder clientInfo(1: string token, 2: Placeholder info),
  Placeholder getShareRoute(1: string hwVersion),
  string checkversion(1: LoginInfo info, 2: bool silent),
  Placeholder login(1: string token, 2: Placeholder info),
  void NotifyConnected(),
  ClientBootInfo getbootinfo(1: ClientLoadingInfo info),
  DownloadServiceInfo requesetDownload(1: DownloadRequestInfo info),
  oneway void reportNetState(1: Placeholder state),
  oneway void close(),
  i32 ping(1: string id),
  UpgradeIdInfo getUpgradeId(1: string hwVersion),
  bool isHiddenWifi(),
  bool isSupportPositionerVersion()
}
