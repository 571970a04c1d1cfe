#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/resources.h"

namespace {

using platform::resources::resourceNameFor;

struct NameCase {
  std::string path;
  std::optional<std::string> name;  // empty: the rule names nothing
  std::string type;
};

TEST(ResourceNameRule, NamesByExtensionAndLeavesTheRestUnnamed) {
  const NameCase cases[] = {
      {"Settings/settings.xml", "IDR_XML_SETTINGS_SETTINGS", "XML"},
      {"progress_bar_bg#DPI_100.9.png", "IDB_PNG_PROGRESS_BAR_BG#DPI_100", "PNG"},
      {"logo#DPI_150.png", "IDB_PNG_LOGO#DPI_150", "PNG"},
      {"Logo.PNG", "IDB_PNG_LOGO", "PNG"},
      {"anim/wait/spinner.gif", "IDR_GIF_ANIM_WAIT_SPINNER", "GIF"},
      {"icons/close.Svg", "IDR_SVG_ICONS_CLOSE", "SVG"},
      {"main-window.xml", "IDR_XML_MAIN-WINDOW", "XML"},
      // Only ASCII letters change case: a locale's upper-casing would turn these bytes into others.
      {"\xC3\xA9t\xC3\xA9.png", "IDB_PNG_\xC3\xA9T\xC3\xA9", "PNG"},
      {".c.9.png", std::nullopt, ""},       // empty base
      {".png", std::nullopt, ""},
      {"x.txt", std::nullopt, ""},           // unknown extension
      {"english.ini", std::nullopt, ""},
      {"noextension", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"a.", std::nullopt, ""},
      {"a.b.png", std::nullopt, ""},         // the extension starts at the first "."
      {"a.9.gif", std::nullopt, ""},         // nine-patch only for PNG
      {"a.png.bak", std::nullopt, ""},
      {"dir.v2/a.png", std::nullopt, ""},    // a "." in a folder name starts the extension
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    const auto named = resourceNameFor(c.path);
    ASSERT_EQ(named.has_value(), c.name.has_value());
    if (!named) continue;
    EXPECT_EQ(named->name, *c.name);
    EXPECT_EQ(named->type, c.type);
  }
}

}  // namespace
