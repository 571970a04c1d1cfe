// One attempt of the upgrade session: log into the host, then the firmware step, then the
// application step.
#pragma once

class ClientSoftwareDownloader;

// How the firmware step ended: nothing to do (go on with the application), an upgrade handed to
// the device (the attempt ends with success), or a failure.
enum class FirmwareOutcome { skipped, started, failed };

// True on success; on failure the session's error says why.
bool runUpgradeAttempt(ClientSoftwareDownloader& session);
