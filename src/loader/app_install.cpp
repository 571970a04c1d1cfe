#include "loader/app_install.h"

#include "loader/upgrade_session.h"

// Placeholder until the application module lands.
bool applicationStep(ClientSoftwareDownloader& session, LoginResult&) {
  session.setError(session_error::kReserved14);
  return false;
}
