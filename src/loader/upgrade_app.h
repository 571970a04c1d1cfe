// The "upgradeapp" role: brings up the device link, waits for the device and its link to the host,
// and runs the upgrade session on the worker thread "upgrade", with the user's retry, firmware
// answer and exit reaching it from the main thread.
//
// Lock order: the role's lock before a session's own lock.
#pragma once

#include <memory>

#include "loader/session_errors.h"

class ClientSoftwareDownloader;
class INetFileClient;

// Starts the role; true when the worker runs (the window then runs). False, starting nothing, when
// the sharing application runs, another process holds "install" (posts (loaderexit, none)), or
// the role is already stopping.
bool startUpgradeApp(bool withDeviceLink);
// The role's exit hook: cancels the session, wakes every wait, ends the device call the worker may
// be in, joins the worker and stops the device link. A second call only releases the two mutexes again.
void stopUpgradeApp();

// Cancels the current session, joins the old worker and starts a new one (main thread).
void startUpgradeWorker(bool retry);
// The user's retry: a new worker and session resuming at the old session's phase.
void retryUpgrade();
// True while the current session repeats failed attempts by itself.
bool isRetryingUpgrade();
// The user's answer to the firmware question (kept when given before the question).
void confirmRomUpgrade(bool accept);
// Hands a download client to the current session so that cancel() stops it; false without one.
bool registerDownloadClient(std::shared_ptr<INetFileClient> client);
// The code the window shows for the current failure: the device's or host's state first, then the
// session's error.
int getConnectErrorCode();

// The current session, copied under the role's lock; empty before the first one.
std::shared_ptr<ClientSoftwareDownloader> currentUpgradeSession();

// Device interface callbacks (run on its task thread).
void onDeviceConnectChanged(bool up);
void onDeviceNetworkChanged(bool up);

// True on the worker once it must end: the role is exiting, or a newer worker replaced it. Every
// loop that a worker step runs (polling the device, waiting for the host) checks it between its
// pauses, so that exit and retry never wait for it.
bool upgradeWorkerMustEnd();
// A pause of up to `ms` (ms <= 0: until the end) for such loops that ends early when the worker
// must end; returns upgradeWorkerMustEnd().
bool upgradeWorkerPause(int ms);

// The worker's waits: true when the device (host link) is up; false on time-out, on exit, and
// when the worker has been replaced by a newer one. ms <= 0 waits without limit.
bool waitDeviceConnected(int ms);
bool waitHostReachable(int ms);
