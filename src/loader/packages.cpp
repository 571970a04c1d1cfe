#include "loader/packages.h"

// Placeholders until the package module lands: every check fails.
bool verifyPackage(const std::string&, const std::string&, const std::string&) { return false; }
int checkInstalledFiles(const std::string&, const std::string&) { return 0; }
bool checkFileMd5Size(const std::string&, const std::string&, std::int64_t) { return false; }
bool readManifestVersion(const std::string&, std::string&) { return false; }
bool installPackage(const std::string&, const std::string&, const std::string&, const std::string&) { return false; }
bool unpackPackage(const std::string&, const std::string&) { return false; }
bool extractArchive(const std::string&, const std::string&) { return false; }
int unzipArchive(const std::string&, const std::string&) { return -1; }
int unzipToFolder(const std::string&, const std::string&) { return -1; }
bool xzDecodeFile(const std::string&, const std::string&) { return false; }
