// Resources compiled into the program: layouts, pictures, SVG icons and translation tables, found
// by (name, type) as the launcher's design finds them in its executable.
//
// How a folder becomes a table: the build runs `zrb-resgen <folder> <out.cpp> [<function>]`
// (through zrb_add_resource_table(<target> <folder> [FUNCTION <function>]) of
// cmake/Zorbelle.cmake). It names every file by resourceNameFor() on its path relative to the
// folder, adds the names that the folder's "resources.list" gives (lines "<path> <name> <type>",
// for what the rule cannot name; the list is no resource), and writes the bytes as constant arrays
// with a sorted Table behind
//     const platform::resources::Table& <function>();
// (zrb_add_resource_table's default: resourceTable_<folder name>, e.g. resourceTable_res). It fails
// the build, naming the files, on a (name, type) given twice after case folding ("a.png" and
// "a.9.png"), a file nothing names, or a path outside [A-Za-z0-9_./#-].
//
// How a program picks its table: it declares that function and hands the table to useTable()
// before anything looks a resource up (the launcher's main its "res/" table, a test its fixture
// table), or passes a table to find() itself. A program may link several tables; none registers
// itself.
//
// The bytes are part of the program image: they live for the process and there is nothing to free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::resources {

struct Entry {
  const char* name;            // "IDB_PNG_PROGRESS_BAR_BG#DPI_100", "IDR_INI_ENGLISH", "#104"
  const char* type;            // "PNG", "XML", "GIF", "SVG", or the list's type ("INI")
  const std::uint8_t* data;    // the file's bytes; never null, even for an empty file
  std::size_t size;
};

// `count` entries ordered by entryLess, no two equal after case folding.
struct Table {
  const Entry* entries;
  std::size_t count;
};

struct ResourceName {
  std::string name;
  std::string type;
};

// The name rule for a file at `path` (relative to the resource folder, "/" between folders, or the
// file name a layout gives): upper-cased (ASCII), "/" replaced by "_"; the part before the first
// "." is the base, the part after it the extension. "XML" gives "IDR_XML_<base>" of type "XML",
// "PNG" and "9.PNG" (nine-patch) "IDB_PNG_<base>" of type "PNG", "GIF" "IDR_GIF_<base>" of type
// "GIF", "SVG" "IDR_SVG_<base>" of type "SVG". Empty for a path without ".", with an empty base
// (".c.9.png") or with any other extension ("x.txt", "a.b.png").
// "Settings/settings.xml" -> {"IDR_XML_SETTINGS_SETTINGS", "XML"};
// "progress_bar_bg#DPI_100.9.png" -> {"IDB_PNG_PROGRESS_BAR_BG#DPI_100", "PNG"}.
std::optional<ResourceName> resourceNameFor(std::string_view path);

// The order of a table: by name, then by type, comparing bytes after ASCII upper-casing.
bool entryLess(std::string_view leftName, std::string_view leftType, std::string_view rightName,
               std::string_view rightType);

// The entry of `table` whose name and type equal `name` and `type` ignoring ASCII case; null when
// there is none.
const Entry* find(const Table& table, std::string_view name, std::string_view type);

// Makes `table` the program's own table, the one find(name, type) reads; replaces an earlier one.
// The table must live for the process (the generated ones do). Any thread; lookups already running
// finish on the table they started with.
void useTable(const Table& table);

// find() in the program's own table; null also while no table has been handed to useTable().
const Entry* find(std::string_view name, std::string_view type);

}  // namespace platform::resources
