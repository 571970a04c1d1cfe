// Small file-system calls on UTF-8 paths, whole-file reading and writing, and file times.
// Failures are reported only by the result (false, 0, "", null, the empty record); errno keeps the
// system's reason. Files we create are 0600 and folders 0700; every descriptor is close-on-exec.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A file's contents: `size` bytes in `data`, shared by every copy. The empty record is {0, null}.
struct FileData {
  std::uint32_t size = 0;
  std::shared_ptr<char> data;
};

// True when a file or folder exists at `path` (links followed).
bool pathFileExist(const std::string& path);

// True when `path` exists and is a folder (links followed).
bool pathIsDir(const std::string& path);

// The size of the file in bytes; 0 when it cannot be opened, is a folder, or does not fit in 32
// bits.
std::uint32_t pathFileSize(const std::string& path);

// Creates the folder and every missing parent. True when a folder exists at `path` afterwards
// (also when it already did); false when something else is in the way. An empty path gives true.
bool pathFileMkdir(const std::string& path);

// Removes one file (not a folder). True on success.
bool pathRemoveFile(const std::string& path);

// Moves a file or folder. Never replaces an existing target. A file moved to another file system
// is copied and the source removed; a folder cannot be (EXDEV).
bool pathRenameFile(const std::string& from, const std::string& to);

// fopen for UTF-8 paths: modes "r", "w", "a" with optional "+" and "b". The stream is
// close-on-exec; a created file gets mode 0600. Folders are refused (EISDIR), and so are FIFOs and
// sockets (EINVAL), which would block a reader. Null on failure.
FILE* open_file(const std::string& path, const char* mode);

// Copies the last-access and last-write times of `from` onto the existing file `to`; nothing
// changes when either cannot be opened.
// Two times, not three: Linux has no creation time that can be set.
void copyFileTimes(const char* from, const char* to);

// The whole file. The empty record when the file cannot be opened, is empty, cannot be read in
// full, or is 2 GiB or larger.
FileData readFile(std::string path);

// The whole file as bytes; "" on any failure (as readFile).
std::string readString(std::string path);

// Creates or truncates the file and writes `length` bytes of `data`. False, without touching the
// file, for a negative length; false when a write falls short or flushing or closing fails. A
// length of 0 leaves an empty file.
bool writeFile(std::string path, const char* data, int length);

// Writes `data` to a new file beside `path` (mode 0600), flushes it to disk and renames it over
// `path`, so a reader sees the old file or the whole new one. False, leaving `path` untouched and
// no temporary file behind, on any failure.
bool replaceFileContents(const std::string& path, const std::string& data);

// Flushes the folder's own entries (names made, renamed or removed in it) to disk, so that a
// rename survives a power cut. False when the folder cannot be opened or flushed.
bool syncFolder(const std::string& path);
