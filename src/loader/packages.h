// Packages of the sharing application: zip archives, usually xz-compressed once more ("win.data",
// "mac.data"), and the JSON manifests that list their files with sizes and checksums. Verifies a
// package or an installed folder against its manifest and unpacks packages and archives. Archive
// entries stay inside the folder they are unpacked into. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>

// The package file matches the manifest's "platform"/"archive" entry called `name` (exact case):
// size, CRC-32 and MD5 (hex, any case). An entry missing any of them (or giving 0) never matches;
// only a regular file of the listed size is read.
bool verifyPackage(const std::string& filePath, const std::string& manifestText, const std::string& name);
// Checks the files of the manifest's "platform"/"win" list under `folder`: 0 the manifest has no
// usable list (unparsable, a wrong type, an empty list, or a name that is absolute, has a drive
// prefix, "." or ".." or empty components), 1 a file differs or is missing, 2 every listed file
// matches. "/" and "\" both separate a name's components.
int checkInstalledFiles(const std::string& manifestText, const std::string& folder);
// True only when every file the manifest lists is under `folder` as listed (checkInstalledFiles
// gives 2): files the manifest gives no usable list for cannot be checked and never pass. Logs why
// not (tag "INSTALL").
bool unpackedFilesMatch(const std::string& manifestText, const std::string& folder);
// The file is a regular file (links followed) of `size` bytes that can be read and whose MD5 is
// `md5` (hex, any case). Other files are never read.
bool checkFileMd5Size(const std::string& path, const std::string& md5, std::int64_t size);
// The manifest's "version" text; false when the text does not parse or has none.
bool readManifestVersion(const std::string& manifestText, std::string& version);
// Unpacks the package (xz-compressed zip, or a plain zip) into `targetFolder`, using `tempFolder`
// for the decompressed archive. Files are written under temporary names and renamed into place, so
// an existing file is replaced whole or not at all and files not in the package are left alone.
// The package file is deleted on success and kept on failure; the temporary archive
// "zbzipfile_tmp.zip" in `tempFolder` is removed either way. Both folders are made when missing.
// A failure part-way leaves the entries extracted so far (the upgrade session unpacks into a
// staging folder for that reason). `manifestText` is not used.
bool installPackage(const std::string& manifestText, const std::string& packagePath,
                    const std::string& tempFolder, const std::string& targetFolder);
// What installPackage does between making the folders and deleting the package: unpacks the
// package into the existing `targetFolder` through "zbzipfile_tmp.zip" in the existing
// `tempFolder` (removed either way) and keeps the package. Logs why it failed (tag "INSTALL"); a
// full disk is said in words: "no space left in <folder>", with the bytes needed when known.
bool unpackInstallPackage(const std::string& packagePath, const std::string& tempFolder,
                          const std::string& targetFolder);
// Logs that `folder` has no room for what was being written there: "no space left in <folder>"
// and, when `bytesNeeded` is above 0, how many bytes that needed.
void logNoSpaceLeft(const std::string& folder, std::uint64_t bytesNeeded);
// The unpacking tool: the package (xz-compressed or plain zip) into `folder`, made when missing,
// through the temporary archive "zbzipfile_tmp.zip" in `folder` (always removed). An empty
// package unpacks "win.data", then "mac.data" (relative to the current folder): true only when
// both succeed. False when `folder` is a file or the package is missing.
bool unpackPackage(const std::string& package, const std::string& folder);
// Unzips the archive at `zipPath` into `folder` (made when missing); false when the archive is
// missing or fails to extract.
bool extractArchive(const std::string& zipPath, const std::string& folder);
// The two extraction entry points into an existing folder; 0 on success, else an error code (the
// kinds are listed in zip_extract.h; -107 for an unsafe entry, in which case nothing is written).
// They differ in three ways: an archive without entries gives -100 from unzipArchive and 0 from
// unzipToFolder; unzipToFolder tries `zipPath` + ".zip" when `zipPath` cannot be opened (-1 when
// neither can); and a failure to close the archive after reading is unzipArchive's result (-1,
// "Error -1 closing archive for reading" on stderr) while unzipToFolder keeps the extraction's.
// `unpackedBytes`, when given, receives what the entries of unzipArchive's archive unpack to (see
// zip_extract::extractFile).
int unzipArchive(const std::string& zipPath, const std::string& folder, std::uint64_t* unpackedBytes = nullptr);
int unzipToFolder(const std::string& zipPath, const std::string& folder);
// Decompresses an xz file (concatenated streams allowed) to `outPath` (created 0600, never through
// a link), with at most 256 MiB of decoder memory and at most 4 GiB of output, never past the free
// space. On failure `outPath` is removed.
bool xzDecodeFile(const std::string& inPath, const std::string& outPath);
// Lets the owner run the file the launcher starts after unpacking it (archives made elsewhere may
// not carry the mode bit). Only a regular file, never through a link; false when it is not one.
bool markLaunchTarget(const std::string& path);
