// The XML attribute readers: what each makes of a value, and that each takes its attribute off
// the element.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <span>
#include <string>

#include "xwindow/window/xml_attr_readers.h"

namespace {

// An element <e a="text" other="kept"/> in a document of its own.
class Element {
 public:
  explicit Element(const std::string& text) {
    pugi::xml_node e = document_.append_child("e");
    e.append_attribute("a") = text.c_str();
    e.append_attribute("other") = "kept";
  }
  Element() { document_.append_child("e").append_attribute("other") = "kept"; }
  pugi::xml_node node() const { return document_.first_child(); }
  bool has(const char* name) const { return static_cast<bool>(node().attribute(name)); }

 private:
  pugi::xml_document document_;
};

template <typename Value>
struct ReadCase {
  const char* text;
  Value expected;
};

// Each text read by `reader` into a value that held `before` gives its value, and the attribute,
// only that one, is gone.
template <typename Value>
void expectReads(bool (*reader)(pugi::xml_node, const char*, Value&), const Value& before,
                 std::span<const ReadCase<Value>> cases) {
  for (const ReadCase<Value>& c : cases) {
    Element element(c.text);
    Value value = before;
    EXPECT_TRUE(reader(element.node(), "a", value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
    EXPECT_FALSE(element.has("a")) << c.text;
    EXPECT_TRUE(element.has("other")) << c.text;
  }
}

TEST(XmlAttrReaders, IntegersReadAsAtoiDoesAndSaturate) {
  const ReadCase<int> cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+3", 3},
      {"  \t15", 15},
      {"12px", 12},
      {"abc", 0},
      {"0x10", 0},  // decimal only
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
  };
  expectReads<int>(parseIntAttr, -123, cases);
}

TEST(XmlAttrReaders, NumbersReadAsAtofDoesAndStayFinite) {
  const ReadCase<double> cases[] = {
      {"1.5", 1.5},
      {"-2.25e2", -225.0},
      {" .5", 0.5},
      {"3.5em", 3.5},
      {"7", 7.0},
      {"x", 0.0},
      {"1e999", DBL_MAX},
      {"-1e999", -DBL_MAX},
      {"inf", DBL_MAX},
      {"-infinity", -DBL_MAX},
      {"nan", 0.0},
      {"1e-999", 0.0},
  };
  expectReads<double>(parseDoubleAttr, -123.0, cases);
}

TEST(XmlAttrReaders, StringsKeepTheirTextExceptAnIdsPrefix) {
  const ReadCase<std::string> cases[] = {
      {"@+id/mainwindow", "mainwindow"},
      {"@id/a/b", "a/b"},  // only up to the first '/'
      {"@+id/", ""},
      {"mainwindow", "mainwindow"},  // no '@': as written
      {"@nothing", "@nothing"},
      {"a/@b", "a/@b"},
      {" @x/y", " @x/y"},
  };
  expectReads<std::string>(parseStringAttr, "before", cases);
}

TEST(XmlAttrReaders, AbsentOrEmptyChangesNothing) {
  int number = 5;
  double real = 2.5;
  std::string text = "before";

  Element absent;
  EXPECT_FALSE(parseIntAttr(absent.node(), "a", number));
  EXPECT_FALSE(parseDoubleAttr(absent.node(), "a", real));
  EXPECT_FALSE(parseStringAttr(absent.node(), "a", text));
  EXPECT_TRUE(absent.has("other"));

  // Empty: nothing read, but the attribute is gone, so it is not reported as unknown later.
  for (int reader = 0; reader < 3; ++reader) {
    Element empty("");
    const bool read = reader == 0   ? parseIntAttr(empty.node(), "a", number)
                      : reader == 1 ? parseDoubleAttr(empty.node(), "a", real)
                                    : parseStringAttr(empty.node(), "a", text);
    EXPECT_FALSE(read) << reader;
    EXPECT_FALSE(empty.has("a")) << reader;
    EXPECT_TRUE(empty.has("other")) << reader;
  }
  EXPECT_EQ(number, 5);
  EXPECT_EQ(real, 2.5);
  EXPECT_EQ(text, "before");

  // A null element (a missing child) reads nothing.
  EXPECT_FALSE(parseIntAttr(pugi::xml_node(), "a", number));
  EXPECT_FALSE(parseStringAttr(pugi::xml_node(), "a", text));
}

TEST(XmlAttrReaders, EachReadTakesOneAttributeOnly) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(R"(<View width="3" width2="4" id="@+id/x"/>)"));
  pugi::xml_node view = document.first_child();
  int width = 0;
  EXPECT_TRUE(parseIntAttr(view, "width", width));
  EXPECT_EQ(width, 3);
  EXPECT_FALSE(parseIntAttr(view, "width", width));  // already taken
  EXPECT_EQ(width, 3);
  std::string id;
  EXPECT_TRUE(parseStringAttr(view, "id", id));
  EXPECT_EQ(id, "x");
  ASSERT_TRUE(view.first_attribute());
  EXPECT_STREQ(view.first_attribute().name(), "width2");
  EXPECT_FALSE(view.first_attribute().next_attribute());
}

}  // namespace
