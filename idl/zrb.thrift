// The device's controller service, reached on the device's loopback port.
namespace cpp ZRB

// The device's host-information record is not known to us and nothing here asks for it; the wire
// only fixes that it is a struct. Reading one skips whatever fields the device sends.
struct Placeholder {
}

service ZRBController {
  void ping(),
  oneway void Close(),
  string GetConnectID(),
  i32 StartShare(),
  bool StopShare(1: i32 iSessionId),
  void StartAudio(1: string strIP, 2: i32 iRtpPort, 3: i32 iRtpcPort, 4: string strKey),
  void StopAudio(),
  bool IsSharing(),
  bool IsSupportDisplay(),
  Placeholder GetHostInfo(),
  oneway void AsyncGetStatus(),
  i32 GetUpgradeState(),
  bool IsSharingNow(),
  void MuteAudio(1: bool bMute)
}
