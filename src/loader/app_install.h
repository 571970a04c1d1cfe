// The application step of an upgrade attempt: makes sure the sharing application in the install
// folder is the version the host serves, from the host's file server or from the device, verified
// (size, CRC-32, MD5, manifest) before it is installed; and the file download and verification
// that the firmware step uses too.
#pragma once

#include "loader/host_login.h"

class ClientSoftwareDownloader;

// The application part of an attempt. False when it fails (the session's error says why).
bool applicationStep(ClientSoftwareDownloader& session, LoginResult& login);
