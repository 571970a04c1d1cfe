#include "loader/upgrade_attempt.h"

#include "loader/host_login.h"
#include "loader/loader_steps.h"
#include "loader/upgrade_session.h"

bool runUpgradeAttempt(ClientSoftwareDownloader& session) {
  LoginResult login;
  if (!loginStep(session, login)) return false;
  LoaderSteps& steps = loaderSteps();
  switch (steps.firmwareStep(session, login)) {
    case FirmwareOutcome::started:
      // The driver then waits for the device to restart instead of launching the application.
      session.setPhase(UpgradePhase::firmware);
      return true;
    case FirmwareOutcome::failed:
      return false;
    case FirmwareOutcome::skipped:
      break;
  }
  // From here a retry resumes with the application: the firmware question is not asked again.
  session.setPhase(UpgradePhase::application);
  return steps.applicationStep(session, login);
}
