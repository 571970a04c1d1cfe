// Path strings. Paths are UTF-8; both "/" and "\" separate components when a path is taken apart,
// and joining inserts "/". None of these touch the file system except pathReal.
#pragma once

#include <string>

// `a` and `b` joined with one "/": separators are trimmed at the seam and at the end of `b` (those
// inside either part stay). An empty or separator-only `a` gives `a` followed by `b` untouched; an
// empty or separator-only `b` gives `a` without its trailing separators, followed by "/".
std::string pathJoin(std::string a, std::string b);
std::string pathJoin(std::string a, std::string b, std::string c);
std::string pathJoin(std::string a, std::string b, std::string c, std::string d);

// Splits `path` into its folder and its last component; trailing separators are ignored. A root
// stays a root: "/abc" gives dir "/" and base "abc". Examples (dir | base): "abc/" -> "abc" | "";
// "D:\a\\b\" -> "D:\a" | "b"; "/" -> "/" | "".
void pathSplit(std::string path, std::string& dir, std::string& base);
std::string pathDirName(std::string path);
std::string pathBaseName(std::string path);

// `suffix` appended to the last component, keeping one trailing separator when `path` had any:
// ("dir/", ".bak") -> "dir.bak/". A path of separators only gives `suffix`.
std::string pathAppend(std::string path, std::string suffix);

// The absolute form of `path` ("." and ".." resolved by name, separators made "/", links not
// followed); a relative path is taken from the current folder. The input unchanged on failure.
std::string pathReal(std::string path);

// True for the two separator characters.
inline bool isPathSeparator(char c) { return c == '/' || c == '\\'; }
