// Extraction of zip archives (minizip) that keeps every entry inside the target folder: entry names
// are checked before anything is written, folders are walked without following links, and each
// file is written under a temporary name in its folder and renamed over the old one, so a file is
// replaced whole or not at all and files not in the archive are left alone. Messages go to stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zip_extract {

// Results of extractFile besides 0 (success) and minizip's own codes (-102 to -105).
constexpr int kOpenFailed = -1;       // the archive cannot be opened or is no zip
constexpr int kCloseFailed = -1;      // closing the archive after reading it failed
constexpr int kWriteFailed = -1;      // an output could not be written in full
constexpr int kNoEntries = -100;      // the archive holds no entries
constexpr int kNoMemory = -104;       // a copy buffer could not be allocated
constexpr int kOutputFailed = -106;   // an output file or folder cannot be made (a link or a file in the way)
constexpr int kUnsafeEntry = -107;    // an entry name leaves the folder, or an entry is a link or device
constexpr int kSizeMismatch = -108;   // an entry's data is longer or shorter than its header says
constexpr int kNoSpace = -109;        // the archive is larger than the free space of the target, or than 4 GiB,
                                      // or the disk filled up while writing
constexpr int kStopped = -110;        // stopExtractions() came first

// Splits a relative name from an archive or a manifest into its components ("/" and "\" both
// separate). False for an empty or absolute name, a drive prefix or any ':' , and for components
// that are empty, "." or "..", longer than 255 bytes, or hold a NUL. `folder` tells whether the
// name ends with a separator.
bool splitEntryName(const std::string& name, std::vector<std::string>& parts, bool& folder);

// Extracts every entry of the archive at `zipPath` into the existing `folder`. All entry names and
// types are checked first: one unsafe entry means nothing is written. Stops at the first failing
// entry (earlier entries stay extracted). `opened` tells whether the archive could be opened, so a
// caller can try another name; `totalBytes`, when given, receives the bytes the entries unpack to
// once they are known (0 before), which is what a full disk lacked. `closeResult`, when given,
// receives what closing the opened archive gave (0, or kCloseFailed); it never changes the result.
// Unix mode bits in the archive give the owner's bits of a file (read and write always); folders
// are made 0700.
int extractFile(const std::string& zipPath, const std::string& folder, bool& opened,
                std::uint64_t* totalBytes = nullptr, int* closeResult = nullptr);

// Any thread: every extraction of the process stops before its next entry (kStopped), now and
// later; the program is ending. Entries written already stay, each whole.
void stopExtractions();
// True once stopExtractions() was called: nothing that follows an extraction starts either.
bool extractionsStopped();

}  // namespace zip_extract

namespace zip_extract_seam {

// Called with the count of files written so far after each file entry is in place. Tests stop a
// process there to see what an extraction cut short leaves.
using EntryHook = void (*)(int filesWritten);

// Installs `hook` (nullptr: none) and returns the one it replaces. Not thread-safe: for tests,
// before the extractions it affects.
EntryHook setEntryHook(EntryHook hook);

// Called with the result of closing an archive after an extraction; what it returns is taken as
// that result. Tests make a close fail there.
using CloseHook = int (*)(int closeResult);

// Installs `hook` (nullptr: none) and returns the one it replaces. As setEntryHook.
CloseHook setCloseHook(CloseHook hook);

// Lets extractions run again after stopExtractions(): for tests that go on in the same process.
void resumeExtractions();

}  // namespace zip_extract_seam
