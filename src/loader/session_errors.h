// Results of an upgrade session's attempts: what each code means for the automatic retry, which
// loader event reports it, and which code the user is shown for it.
#pragma once

// The session's result: 0 new, 1 logged in or done, 2..18 failures.
using SessionError = int;

namespace session_error {
inline constexpr SessionError kNew = 0;
inline constexpr SessionError kDone = 1;
inline constexpr SessionError kNoLogin = 2;
inline constexpr SessionError kHostTooOld = 3;
inline constexpr SessionError kLoaderTooOld = 4;
inline constexpr SessionError kRpcFailed = 5;
inline constexpr SessionError kHostRefused = 6;
inline constexpr SessionError kDownloadConnect = 7;
inline constexpr SessionError kCacheRenewed = 8;
inline constexpr SessionError kBadPackage = 9;
inline constexpr SessionError kBadVersionFile = 10;
inline constexpr SessionError kSoftwareNotFound = 11;
inline constexpr SessionError kShortDownload = 12;
inline constexpr SessionError kDeviceRefusedFirmware = 13;
inline constexpr SessionError kReserved14 = 14;
inline constexpr SessionError kInstallFailed = 15;
inline constexpr SessionError kCancelled = 16;
inline constexpr SessionError kWriteFailed = 17;
inline constexpr SessionError kTlsFailed = 18;
}  // namespace session_error

// External codes shown without a session error.
inline constexpr int kErrorDeviceNotConnected = 0x33101;
inline constexpr int kErrorHostNotReachable = 0x33102;
inline constexpr int kErrorNone = 0x90001;

// True for the codes the session repeats by itself: 2, 5, 6, 7, 8, 9, 10 and 12.
bool isRetryableError(SessionError error);
// Posts the code's loader event; "download failed" is (download_rom, failed) when `isFirmware`,
// else (download_app, failed). Codes without an event post nothing.
void postSessionError(SessionError error, bool isFirmware);
// The code the user is shown for a session error (0x90001 for codes that are not failures).
int externalErrorCode(SessionError error);
