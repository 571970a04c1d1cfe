// Packs one folder tree into a new zip archive (minizip, deflate level 9) for a problem report.
//
// Only regular files and folders become entries: links, FIFOs, sockets and devices are skipped,
// never followed, opened or read, so a hostile entry in the tree can neither leak another file
// into the archive nor block the walk. Siblings are added in byte order of their names, each
// folder's entry before its contents. Nothing here logs; every failure is a false result.
#pragma once

#include <string>

// Zips the folder `folder` (no trailing separator needed) into a new archive at `archive`; the
// folder itself is the top entry, so every entry name starts with its base name and "/". Entry
// dates are the local modification times as DOS dates; external attributes are 0x10 for a folder,
// 0x20 for a file. With `utf8Names` the entries carry the zip UTF-8 flag (0x800). False when the
// archive cannot be made, the folder is missing, or a file cannot be read or written. A missing
// folder (or one that is not a folder) is found before the archive is made, so none is left; after
// any other failure the archive, closed on every path, is left for the caller to remove.
bool compressFolderToZip(const std::string& folder, const std::string& archive, bool utf8Names);

// Conversions between UTF-16 and a code page's multibyte text. Names here are UTF-8 bytes, so the
// only code pages are 65001 and 0 (the system's, which is UTF-8 too); any other gives "".
std::string wideToCodePage(const std::u16string& text, unsigned codePage);
std::u16string codePageToWide(const std::string& text, unsigned codePage);
