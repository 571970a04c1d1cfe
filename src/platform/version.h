// File versions: the four-number version ("major.minor.build.revision") that our build embeds in
// every executable, and the reader that finds it in a file without running it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::version {

// The embedded version is an ELF note in a section named kNoteSection: owner name kNoteOwner
// (NUL-terminated, padded to 4 bytes), type kNoteType, and a 16-byte descriptor holding the four
// numbers as 32-bit words in the file's byte order. Each number is at most 65535, as in the
// version resources the launcher's peers know.
inline constexpr const char* kNoteSection = ".note.zorbelle.version";
inline constexpr const char* kNoteOwner = "Zorbelle";
inline constexpr std::uint32_t kNoteType = 1;

using FileVersion = std::array<std::uint32_t, 4>;

// Reads the version note of the executable at `path` (UTF-8). Empty when the file cannot be read,
// is not an ELF file, is malformed, or carries no version note. Never runs the file.
std::optional<FileVersion> readFileVersion(const std::string& path);

}  // namespace platform::version
