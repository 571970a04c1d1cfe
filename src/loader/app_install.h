// The application step of an upgrade attempt: makes sure the sharing application in the install
// folder is the version the host serves, from the host's file server or from the device, verified
// (size, CRC-32, MD5, manifest) before it is installed; and the file download and verification
// that the firmware step uses too.
//
// Installing never takes the working installation away before its replacement is in place: in the
// new layout (a folder per version under getNewAppDir()) the package is unpacked into a staging
// folder beside the version folder and swapped in, and the other version folders are removed only
// afterwards (or once the host or the device names the installed version as current), and only
// while that version holds the application's program as a regular file with bytes in it, reached
// through no link; in the old layout (getAppDir(), which also holds the launcher and its "config")
// the package is unpacked into a staging folder and its files are moved into place under an install
// journal, so the folder holds the old version or the whole new one (staged_install.h) and nothing
// else is touched. A failed download, decompression or extraction leaves nothing of its own behind
// (the package included); a full disk is logged as "no space left in <folder>".
//
// Everything here runs on the upgrade worker; paths are UTF-8. Nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "loader/host_login.h"

class ClientSoftwareDownloader;
class INetFileClient;

// The work folder: the private temporary folder joined with the logged-on user's name (left out
// when it is empty or not a plain folder name) and "qvinstall"; made (0700) when missing.
std::string getInstallWorkDir();
// Files and folders in the work folder: the application package "client.data", the second install
// folder "app", the firmware image "zrb20rom.data". The work folder is made; the entries are not.
std::string getClientPackagePath();
std::string getRetryInstallDir();
std::string getRomImagePath();

// True for a version text that may become a folder name: four groups of decimal digits (at most 9
// each) separated by dots, nothing else ("1.0.0.12" yes; "../x", "1.0.0", "" no).
bool isVersionFolderName(const std::string& version);

// A download client for the file server at server:port that writes into `path` (created 0600 or
// truncated), fetches at most `size` bytes and honours the property "dl_max_speed" (bytes per
// second, 0 none). Not connected. Empty when no client can be made.
std::shared_ptr<INetFileClient> createFileDownload(const std::string& server, int port, const std::string& path,
                                                   int size);
// Connects, registers the client with the current upgrade session (so a cancel stops it) and
// downloads into `path`. True once the download ran: whether the file is complete is for
// verifyDownloadedFile to say. False when no client can be made, and, without downloading, when the
// client cannot be registered (no session, or it is cancelled).
bool downloadToFile(const std::string& server, int port, const std::string& path, int size);
// True when the regular file at `path` has exactly `size` bytes, their CRC-32 is `crc32` and their
// MD5 text equals `md5` (any letter case). The file is read in chunks, never whole. Logs the first
// mismatch ("recv file size error!", "crc error!", "md5 error!"); an empty path gives false.
bool verifyDownloadedFile(const std::string& path, std::int64_t size, std::uint32_t crc32, const std::string& md5);

// The sources of the application package. Each leaves the package at `packagePath` verified
// against its manifest and returns true, or returns false; `needInstall` false means the install
// folder already holds that version (nothing to install). `newApp` is whether the new
// application's layout is used; `version` its version text (a valid folder name) in that layout;
// `manifest` the manifest text the package was verified against (the host's version file, or the
// one the device gave with its copy), which the install checks the unpacked files against.
//
// The host's file server: may replace login.bootInfo (the host renewed its cache). Failures set the
// session's error (6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 5); 18 only for a TLS failure of the first
// download request: any failure of the requests that follow a cache renewal is 5.
bool upgradeFromHost(ClientSoftwareDownloader& session, LoginResult& login, std::string& packagePath,
                     bool& needInstall, bool& newApp, std::string& version, std::string& manifest);
// The device's own copy, new layout first when the host supports the new client, else (or when
// that fails) the old one. Sets no session error; notes an unusable source with the session.
bool upgradeFromDevice(ClientSoftwareDownloader& session, const LoginResult& login, const std::string& packagePath,
                       bool windows, bool& needInstall, bool& newApp, std::string& version, std::string& manifest);
// The device's copy of the new application ("version_kx.json", "win_kx.data").
bool upgradeNewFromDevice(ClientSoftwareDownloader& session, const std::string& packagePath, bool windows,
                          bool& needInstall, std::string& version, std::string& manifest);

// The application part of an attempt: source, download or pull, verification, install folder and
// install. Sets the phase to application on entry. On success the session's error is 1, its
// install folder is where the application is started from and the property
// "need_use_new_pclient" says which layout. False when it fails (the session's error says why).
bool applicationStep(ClientSoftwareDownloader& session, LoginResult& login);
