// The tables that zrb_add_resource_table compiled into this program from fixtures/table and
// fixtures/other.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/resources.h"

// Checks the tables built into this program against the fixture files, read again at run time, and
// checks the lookup that works on them. Each table is reached through a function declared by hand
// in the global namespace, named resourceTable_ plus the table's own name, and these declarations
// must match the generated definitions to link. The earlier tests hand a table to find directly.
// The last one goes through useTable and the find without a table argument, which share one table
// for the whole program.
const platform::resources::Table& resourceTable_table();
const platform::resources::Table& resourceTable_other();

namespace {

namespace resources = platform::resources;

std::string fixtureBytes(const std::string& relative) {
  std::ifstream file(std::string(ZRB_RESOURCE_FIXTURES) + "/" + relative, std::ios::binary);
  // ASSERT_TRUE cannot be used in a function that returns a value. The failure recorded here
  // matters for an empty fixture, where a missing file would also read as "" and match.
  EXPECT_TRUE(file) << relative;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string bytesOf(const resources::Entry& entry) {
  // Built from pointer and size, so zero bytes inside the data do not cut it short.
  return std::string(reinterpret_cast<const char*>(entry.data), entry.size);
}

struct Expected {
  const char* name;
  const char* type;
  const char* file;  // under fixtures/
};

// Every name fixtures/table must give: the rule's and resources.list's ("#104" as well as the
// rule's name for the same picture).
const Expected kTableEntries[] = {
    {"IDR_XML_SETTINGS_SETTINGS", "XML", "table/Settings/settings.xml"},
    {"IDB_PNG_PROGRESS_BAR_BG#DPI_100", "PNG", "table/progress_bar_bg#DPI_100.9.png"},
    {"IDB_PNG_WINDOW_ICON", "PNG", "table/window_icon.png"},
    {"#104", "PNG", "table/window_icon.png"},
    {"IDR_INI_ENGLISH", "INI", "table/lang/english.ini"},
    {"IDR_INI_CHINESE", "INI", "table/lang/chinese.ini"},
    {"IDR_GIF_ANIM_SPINNER", "GIF", "table/anim/spinner.gif"},  // every byte value, escape traps
    {"IDR_SVG_EMPTY", "SVG", "table/empty.svg"},
};

TEST(ResourceTable, HoldsEveryNamedFileByteForByte) {
  const resources::Table& table = resourceTable_table();
  // The expected pairs are all different and each is found below, so an equal count leaves no room
  // for an unexpected entry.
  EXPECT_EQ(table.count, std::size(kTableEntries));  // resources.list itself is no resource
  for (const Expected& expected : kTableEntries) {
    SCOPED_TRACE(expected.name);
    const resources::Entry* entry = resources::find(table, expected.name, expected.type);
    ASSERT_NE(entry, nullptr);
    // The lookup ignores ASCII case, so finding the entry does not prove how its name is spelled.
    EXPECT_STREQ(entry->name, expected.name);
    EXPECT_STREQ(entry->type, expected.type);
    // Holds for the empty file too: its size is 0 but its data pointer must not be null.
    ASSERT_NE(entry->data, nullptr);
    EXPECT_EQ(bytesOf(*entry), fixtureBytes(expected.file));
  }
}

TEST(ResourceTable, IsSortedForItsLookup) {
  const resources::Table& table = resourceTable_table();
  for (std::size_t i = 1; i < table.count; ++i) {
    const resources::Entry& previous = table.entries[i - 1];
    const resources::Entry& current = table.entries[i];
    // The order is strict, so two entries with the same name and type would fail as well.
    EXPECT_TRUE(resources::entryLess(previous.name, previous.type, current.name, current.type))
        << previous.name << " " << previous.type << " before " << current.name << " " << current.type;
  }
}

TEST(ResourceTable, LookupIgnoresAsciiCaseOnly) {
  const resources::Table& table = resourceTable_table();
  const resources::Entry* exact = resources::find(table, "IDB_PNG_PROGRESS_BAR_BG#DPI_100", "PNG");
  ASSERT_NE(exact, nullptr);
  // Compares addresses: the other spelling must lead to the very same entry, not to one with equal
  // contents.
  EXPECT_EQ(resources::find(table, "idb_png_progress_bar_bg#dpi_100", "png"), exact);
  EXPECT_EQ(resources::find(table, "Idr_Ini_English", "Ini"),
            resources::find(table, "IDR_INI_ENGLISH", "INI"));

  struct Missing {
    const char* name;
    const char* type;
  };
  const Missing missing[] = {
      {"IDR_INI_ENGLISH", "PNG"},                  // right name, other type
      {"IDR_INI_ENGLIS", "INI"},                   // a prefix
      {"IDR_INI_ENGLISHX", "INI"},                 // longer
      {"IDR_XML_SETTINGS/SETTINGS", "XML"},        // "/" is not "_"
      {"Settings/settings.xml", "XML"},            // a file name, not a resource name
      {"", ""},
      {"#104", "ICON"},
  };
  for (const Missing& m : missing) {
    EXPECT_EQ(resources::find(table, m.name, m.type), nullptr) << m.name << " " << m.type;
  }
  // With count 0 the lookup must answer without reading through the null entries pointer.
  EXPECT_EQ(resources::find(resources::Table{nullptr, 0}, "IDR_INI_ENGLISH", "INI"), nullptr);
}

TEST(ResourceTable, EachTableAnswersForItself) {
  const resources::Entry* fromTable =
      resources::find(resourceTable_table(), "IDR_XML_SETTINGS_SETTINGS", "XML");
  const resources::Entry* fromOther =
      resources::find(resourceTable_other(), "IDR_XML_SETTINGS_SETTINGS", "XML");
  ASSERT_NE(fromTable, nullptr);
  ASSERT_NE(fromOther, nullptr);
  // Both tables use the same resource name, so only the bytes tell which one answered.
  EXPECT_EQ(bytesOf(*fromTable), fixtureBytes("table/Settings/settings.xml"));
  EXPECT_EQ(bytesOf(*fromOther), fixtureBytes("other/Settings/settings.xml"));
  EXPECT_EQ(resources::find(resourceTable_other(), "IDR_INI_ENGLISH", "INI"), nullptr);
}

TEST(ResourceTable, TheProgramTableIsTheOneLastHandedOver) {
  // Each test runs in its own process, so no table has been handed over yet.
  EXPECT_EQ(resources::find("IDR_XML_SETTINGS_SETTINGS", "XML"), nullptr);

  // Must come after the null check above, which needs a process with no table set.
  resources::useTable(resourceTable_table());
  const resources::Entry* entry = resources::find("idr_xml_settings_settings", "xml");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(bytesOf(*entry), fixtureBytes("table/Settings/settings.xml"));
  EXPECT_NE(resources::find("IDR_INI_ENGLISH", "INI"), nullptr);

  // Replaces the first table and does not add to it: IDR_INI_ENGLISH, found a moment ago, is gone
  // afterwards.
  resources::useTable(resourceTable_other());
  entry = resources::find("IDR_XML_SETTINGS_SETTINGS", "XML");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(bytesOf(*entry), fixtureBytes("other/Settings/settings.xml"));
  EXPECT_EQ(resources::find("IDR_INI_ENGLISH", "INI"), nullptr);
}

}  // namespace
