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
      return true;
    case FirmwareOutcome::failed:
      return false;
    case FirmwareOutcome::skipped:
      break;
  }
  return steps.applicationStep(session, login);
}
