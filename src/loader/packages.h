// Packages of the sharing application: zip archives, usually xz-compressed once more ("win.data",
// "mac.data"), and the JSON manifests that list their files with sizes and checksums. Verifies a
// package or an installed folder against its manifest and unpacks packages and archives. Archive
// entries stay inside the folder they are unpacked into. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>

// The package file matches the manifest's "archive" entry called `name` (size, CRC-32 and MD5;
// an entry missing any of them never matches).
bool verifyPackage(const std::string& filePath, const std::string& manifestText, const std::string& name);
// Checks the files of the manifest's "win" list under `folder`: 0 the manifest has no usable list,
// 1 a file differs or is missing, 2 every listed file matches.
int checkInstalledFiles(const std::string& manifestText, const std::string& folder);
// The file's MD5 (hex, any case) and size match.
bool checkFileMd5Size(const std::string& path, const std::string& md5, std::int64_t size);
// The manifest's "version" text; false when the text does not parse or has none.
bool readManifestVersion(const std::string& manifestText, std::string& version);
// Unpacks the package (xz-compressed zip, or a plain zip) into `targetFolder`, using `tempFolder`
// for the decompressed archive. Files are written under temporary names and renamed into place, so
// an existing file is replaced whole or not at all and files not in the package are left alone.
// The package file is deleted on success. `manifestText` is not used.
bool installPackage(const std::string& manifestText, const std::string& packagePath,
                    const std::string& tempFolder, const std::string& targetFolder);
// The unpacking tool: the package (empty: "win.data", then "mac.data") into `folder`.
bool unpackPackage(const std::string& package, const std::string& folder);
// Unzips the archive at `zipPath` into `folder` (made when missing).
bool extractArchive(const std::string& zipPath, const std::string& folder);
// The two extraction entry points; 0 on success, else an error code.
int unzipArchive(const std::string& zipPath, const std::string& folder);
int unzipToFolder(const std::string& zipPath, const std::string& folder);
// Decompresses an xz file (concatenated streams allowed) to `outPath`.
bool xzDecodeFile(const std::string& inPath, const std::string& outPath);
