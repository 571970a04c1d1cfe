// The attribute readers of layouts, the layout parameters they fill, and where a root view's
// window goes (computeWindowRect).
#include <cstdio>
#include <memory>
#include <string>

#include "views_fixture.h"
#include "xwindow/kernel/xdrawable.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xml_attr_readers.h"

namespace views_test {
namespace {

// An element with the attribute "a" (when `text` is given) and "other".
class Element {
 public:
  // A null text leaves "a" out altogether, while an empty string adds it with an empty value; the
  // readers are tested against both.
  explicit Element(const char* text) {
    pugi::xml_node e = document_.append_child("e");
    if (text != nullptr) e.append_attribute("a") = text;
    e.append_attribute("other") = "kept";
  }
  // The node is a handle into the document, so a reader that removes an attribute through it
  // changes this element even though the method is const. The handle must not outlive the Element.
  pugi::xml_node node() const { return document_.first_child(); }
  bool has(const char* name) const { return static_cast<bool>(node().attribute(name)); }

 private:
  pugi::xml_document document_;
};

// An element parsed from XML text.
class Parsed {
 public:
  // Bad XML is reported together with its text, but the test goes on, so later failures in the
  // same test may only follow from it.
  explicit Parsed(const char* xml) { EXPECT_TRUE(document_.load_string(xml)) << xml; }
  pugi::xml_node node() const { return document_.document_element(); }

 private:
  pugi::xml_document document_;
};

// An expected 99 beside read == false says that a refused or absent attribute leaves the caller's
// value alone. The two fields are separate because a reader may also accept odd text and store a
// fallback, as the size reader does with "wide".
struct WordCase {
  const char* text;  // null: absent
  bool read;
  int expected;  // the value afterwards; it held 99
};

// Runs `read` over the cases; every present attribute is taken off the element, "other" stays.
template <typename Reader>
void expectWords(const char* reader, Reader read, std::initializer_list<WordCase> cases) {
  for (const WordCase& c : cases) {
    // A new element and a new 99 for each case keep one case from hiding what the next one does.
    Element element(c.text);
    int value = 99;
    const std::string label = std::string(reader) + " " + (c.text ? c.text : "(absent)");
    EXPECT_EQ(read(element.node(), value), c.read) << label;
    EXPECT_EQ(value, c.expected) << label;
    // This holds for refused words too: "TRUE" yields false and is still removed, so no later
    // reader gets to see it.
    EXPECT_FALSE(element.has("a")) << label;
    EXPECT_TRUE(element.has("other")) << label;
  }
}

class LayoutAttributes : public ViewsTest {};

TEST_F(LayoutAttributes, WordReadersAcceptTheirWordsOnly) {
  expectWords("bool",
              [](pugi::xml_node e, int& v) {
                // parseBoolAttr fills a bool while the table compares ints, so this adapter copies
                // the result over only after a successful read. Copying it regardless would turn
                // the 99 into 1 and fail the refused cases.
                bool b = v != 0;
                const bool read = parseBoolAttr(e, "a", b);
                if (read) v = b;
                return read;
              },
              {{"true", true, 1}, {"false", true, 0}, {"TRUE", false, 99}, {"1", false, 99}, {"", false, 99}, {nullptr, false, 99}});
  expectWords("tristate", [](pugi::xml_node e, int& v) { return parseTriStateAttr(e, "a", v); },
              {{"true", true, 1}, {"false", true, 0}, {"auto", true, -1}, {"maybe", false, 99}, {nullptr, false, 99}});
  // Text that is no known word is read as a number from its leading digits: "12px" gives 12, and
  // "wide" has no digits and gives 0. Both count as read, so a misspelt size word becomes 0 and
  // not a refusal.
  expectWords("size", [](pugi::xml_node e, int& v) { return parseSizeAttr(e, "a", v); },
              {{"wrap_content", true, xWrapContent},
               {"match_parent", true, xMatchParent},
               {"fill_parent", true, xMatchParent},
               {"custom", true, xCustomSize},
               {"120", true, 120},
               {"12px", true, 12},
               {"wide", true, 0},
               {nullptr, false, 99}});
  expectWords("orientation", [](pugi::xml_node e, int& v) { return parseOrientationAttr(e, "a", v); },
              {{"vertical", true, 0}, {"horizontal", true, 1}, {"diagonal", false, 99}, {nullptr, false, 99}});
  // The numbers do not follow the order of the words: invisible is 0, visible 1 and gone 2.
  expectWords("visibility", [](pugi::xml_node e, int& v) { return parseVisibilityAttr(e, "a", v); },
              {{"visible", true, 1}, {"invisible", true, 0}, {"gone", true, 2}, {"hidden", false, 99}, {nullptr, false, 99}});
  // Tokens are trimmed and their bits combined: left 0x01, right 0x04 and bottom 0x40 give 0x45.
  // The place of "center" matters: ahead of top (0x02) it adds 0x30 and the result is 0x32, after
  // top it adds only 0x20 and the result is 0x22.
  expectWords("gravity", [](pugi::xml_node e, int& v) { return parseGravityAttr(e, "a", v); },
              {{"top | center_horizontal", true, 0x12},
               {"center|top", true, 0x32},
               {"top|center", true, 0x22},
               {"left|right|bottom", true, 0x45},
               {" center_vertical ", true, 0x20},
               {"left|", true, 0x01},
               {"sideways", false, 99},
               {nullptr, false, 99}});
  EXPECT_EQ(log_.count("Unknow bool value:TRUE", xLogWarning), 1);
  EXPECT_EQ(log_.count("Unknow BOOL value:maybe", xLogWarning), 1);
  EXPECT_EQ(log_.count("Unknow orientation value:diagonal", xLogWarning), 1);
  EXPECT_EQ(log_.count("Unknow visibility value:hidden", xLogWarning), 1);
  // The count after this one searches for the bare prefix, which the "sideways" message contains
  // as well. A total of 1 therefore also shows that the absent attribute logged nothing.
  EXPECT_EQ(log_.count("Unknow layout_gravity value:sideways", xLogWarning), 1);
  // A trailing bar makes no empty token.
  EXPECT_EQ(log_.count("Unknow layout_gravity value:", xLogWarning), 1);
}

TEST_F(LayoutAttributes, UnknownGravityTokensAreSkipped) {
  // left (0x01) and bottom (0x40) survive and make 0x41, although an unknown token and an empty
  // one stand between them. One known token is enough for the reader to return true, whereas
  // "sideways" alone is refused.
  Element element("left | upward || bottom");
  int gravity = 0;
  EXPECT_TRUE(parseGravityAttr(element.node(), "a", gravity));
  EXPECT_EQ(gravity, 0x41);
  EXPECT_EQ(log_.count("Unknow layout_gravity value:upward", xLogWarning), 1);
  EXPECT_EQ(log_.count("Unknow layout_gravity value:", xLogWarning), 2);  // and the empty one
}

struct ColorCase {
  const char* text;
  bool isColor;
  std::uint32_t expected;  // it held 0x12345678
};

TEST_F(LayoutAttributes, ColoursAreTakenOthersLeftForTheNextReader) {
  // Six digits mean an opaque colour, so #F1F7FB gets alpha 0xFF; eight digits bring their own
  // alpha, as in #80102030. Characters that are not hex digits count as zero, which is why #zzzzzz
  // is opaque black. Other lengths below that, such as #12345, and a # further inside the text are
  // no colour.
  const ColorCase cases[] = {
      {"#F1F7FB", true, 0xFFF1F7FB},   {"#80102030", true, 0x80102030}, {"#00FFFFFF", true, 0x00FFFFFF},
      {"#f1f7fb", true, 0xFFF1F7FB},   {"#zzzzzz", true, 0xFF000000},   {"#zzzzzzzz", true, 0x00000000},
      {"#1234567890", true, 0xFF345678},  // at most 8 digits scanned; not 9 long: opaque
      {"#12345", false, 0x12345678},   {"bg#DPI.png", false, 0x12345678}, {"red", false, 0x12345678},
  };
  for (const ColorCase& c : cases) {
    Element element(c.text);
    xColor color{0x12345678};
    EXPECT_EQ(parseColorAttr(element.node(), "a", color), c.isColor) << c.text;
    EXPECT_EQ(color.value, c.expected) << c.text;
    // Unlike a refused word, text that is no colour stays on the element, so that a picture reader
    // can still take it as a file name.
    EXPECT_EQ(element.has("a"), !c.isColor) << c.text;
  }
  Element absent(nullptr);
  xColor color{7};
  EXPECT_FALSE(parseColorAttr(absent.node(), "a", color));
  EXPECT_EQ(color.value, 7U);
}

TEST_F(LayoutAttributes, RectanglesAreLeftTopWidthHeight) {
  struct RectCase {
    const char* text;
    xRect expected;
  };
  // The third and fourth numbers are sizes and become edges: 10 + 30 = 40 and 20 + 40 = 60. Text
  // without four numbers gives an all-zero rectangle but still counts as read. The last case would
  // pass the int range (2147483600 + 1000), so the right edge stops at 2147483647.
  const RectCase cases[] = {
      {"10,20,30,40", {10, 20, 40, 60}},
      {"-5,0,10,10", {-5, 0, 5, 10}},
      {"1,2,3", {0, 0, 0, 0}},
      {"wide", {0, 0, 0, 0}},
      {"2147483600,0,1000,5", {2147483600, 0, 2147483647, 5}},
  };
  for (const RectCase& c : cases) {
    Element element(c.text);
    // The start value is not zero, so a rectangle zeroed by bad text can be told from one that was
    // never written.
    xRect rect{1, 1, 2, 2};
    EXPECT_TRUE(parseRectAttr(element.node(), "a", rect)) << c.text;
    EXPECT_EQ(rect, c.expected) << c.text;
    EXPECT_FALSE(element.has("a"));
  }
  Element absent(nullptr);
  xRect rect{1, 1, 2, 2};
  EXPECT_FALSE(parseRectAttr(absent.node(), "a", rect));
  EXPECT_EQ(rect, (xRect{1, 1, 2, 2}));
}

TEST_F(LayoutAttributes, PicturesLoadThroughTheCurrentWindowManagerAtScaleOne) {
  Element named("bg#DPI.png");
  xImage image;
  ASSERT_TRUE(parseImageAttr(named.node(), "a", image));
  EXPECT_EQ(image.width(), 10);  // bg#DPI_100.png
  EXPECT_FALSE(named.has("a"));

  Element missing("nothing#DPI.png");
  EXPECT_FALSE(parseImageAttr(missing.node(), "a", image));
  // A failed load keeps the picture loaded before it, so callers must go by the return value and
  // not by whether the image is null.
  EXPECT_EQ(image.width(), 10);

  xDrawable drawable;
  Element colour("#102030");
  ASSERT_TRUE(parseDrawableOrImageAttr(colour.node(), "a", drawable));
  // isEmpty is true although a colour was just read, so it cannot tell whether the attribute
  // supplied anything.
  EXPECT_TRUE(drawable.isEmpty());
  EXPECT_EQ(drawable.color().value, 0xFF102030U);
  Element picture("bg#DPI.png");
  ASSERT_TRUE(parseDrawableOrImageAttr(picture.node(), "a", drawable));
  EXPECT_EQ(drawable.image().width(), 10);
  EXPECT_FALSE(parseDrawableOrImageAttr(missing.node(), "a", drawable));
  EXPECT_EQ(drawable.image().width(), 10);

  // parseDrawableAttr loads nothing: a word is kept as text.
  xDrawable background;
  std::string text;
  Element word("bg#DPI.png");
  ASSERT_TRUE(parseDrawableAttr(word.node(), "a", background, text));
  EXPECT_EQ(text, "bg#DPI.png");
  EXPECT_TRUE(background.isNone());
  Element shade("#80FFFFFF");
  ASSERT_TRUE(parseDrawableAttr(shade.node(), "a", background, text));
  EXPECT_EQ(background.color().value, 0x80FFFFFFU);
  // Reading a colour does not clear the text of an earlier call; a caller that reuses the string
  // would still find the old name in it.
  EXPECT_EQ(text, "bg#DPI.png");

  // This step comes last because the loads above need a current window manager. Without one the
  // reader fails and the image stays null.
  setCurrentWindowManager(nullptr);
  Element orphan("bg#DPI.png");
  xImage untouched;
  EXPECT_FALSE(parseImageAttr(orphan.node(), "a", untouched));
  EXPECT_TRUE(untouched.isNull());
}

TEST_F(LayoutAttributes, LayoutParamsReadSizesMarginsAndPaddings) {
  Parsed all(R"(<v layout_margin="4" layout_marginLeft="7" layout_width="wrap_content" layout_height="30"
                   padding="2" paddingBottom="9" unknown="x"/>)");
  LayoutParams params;
  // The value for all four sides is applied first and a single side then overrides it:
  // layout_margin 4 fills every margin and layout_marginLeft makes the left one 7. Padding works
  // likewise, with 2 on the left and 9 at the bottom.
  params.loadAttributes(all.node());
  EXPECT_EQ(params.m_marginLeft, 7);
  EXPECT_EQ(params.m_marginTop, 4);
  EXPECT_EQ(params.m_marginRight, 4);
  EXPECT_EQ(params.m_marginBottom, 4);
  EXPECT_EQ(params.m_width, xWrapContent);
  EXPECT_EQ(params.m_height, 30);
  EXPECT_EQ(params.m_paddingLeft, 2);
  EXPECT_EQ(params.m_paddingBottom, 9);
  // Only the attribute that nobody read is left, which is how unknown names can be found after
  // loading.
  EXPECT_EQ(listAttributes(all.node()), "unknown=\"x\" ");

  // -1 for all four sides means "not given".
  Parsed minusOne(R"(<v layout_margin="-1" layout_marginTop="3" padding="-1"/>)");
  LayoutParams defaults;
  // A padding of 5 set beforehand shows that padding="-1" is skipped and not stored, since storing
  // it would leave -1 here.
  defaults.m_paddingRight = 5;
  defaults.loadAttributes(minusOne.node());
  EXPECT_EQ(defaults.m_marginLeft, 0);
  EXPECT_EQ(defaults.m_marginTop, 3);
  EXPECT_EQ(defaults.m_paddingRight, 5);
  EXPECT_EQ(defaults.m_width, xMatchParent);
  // The -1 attributes are removed as well, even though they changed nothing.
  EXPECT_FALSE(minusOne.node().first_attribute());
}

TEST_F(LayoutAttributes, ParametersInTheParentReadTheirKindsAttributes) {
  Parsed element(R"(<v layout_gravity="right|bottom" layout_weight="3" activable="false" logic_ltwh="10,20,300,200"
                       dragableid="@+id/title" masterid="main" holdPos="true"/>)");
  // One element passes through three kinds of parameters, and each takes its attributes off it.
  // The order therefore decides who gets a shared name: the frame reads right|bottom as 0x04 +
  // 0x40 = 0x44 and leaves no gravity for the linear parameters.
  FrameLayoutParams frame;
  frame.loadAttributes(element.node());
  EXPECT_EQ(frame.m_gravity, 0x44);
  LinearLayoutParams linear;
  linear.loadAttributes(element.node());
  EXPECT_EQ(linear.m_gravity, 0);  // taken by the frame's parameters already
  EXPECT_EQ(linear.m_weight, 3);
  RootLayoutParams root;
  root.loadAttributes(element.node());
  EXPECT_FALSE(root.m_bActivable);
  EXPECT_EQ(root.m_rectLogic, (xRect{10, 20, 310, 220}));
  // The "@+id/" prefix is dropped from the id, while a plain name such as "main" is kept as it is.
  EXPECT_EQ(root.m_strDragableId, "title");
  EXPECT_EQ(root.m_strMasterId, "main");
  EXPECT_TRUE(root.m_bHoldPos);
  EXPECT_FALSE(element.node().first_attribute());
}

struct WindowCase {
  const char* what;
  const char* monitor;
  const char* logic;  // logic_ltwh, or null
  int width;
  int height;
  int gravity;
  xRect expected;
};

TEST_F(LayoutAttributes, AWindowRectangleComesFromTheLogicalOneOrThePlacement) {
  // The desktop work area is (0, 0, 1920, 1040); the content is a FixedBox of 40 x 30 pixels.
  const WindowCase cases[] = {
      {"logical at 1.5", kMonitor150, "10,20,300,200", 0, 0, xGravityCenter, {15, 30, 465, 330}},
      {"logical at 1", kMonitor100, "10,20,300,200", 0, 0, 0, {10, 20, 310, 220}},
      {"centred at 1.5", kMonitor150, nullptr, 560, 360, xGravityCenter, {540, 250, 1380, 790}},
      {"fixed, no gravity", kMonitor125, nullptr, 100, 80, 0, {0, 0, 125, 100}},
      {"match_parent", kMonitor200, nullptr, xMatchParent, xMatchParent, xGravityCenter, {0, 0, 1920, 1040}},
      {"match_parent width, bottom", nullptr, nullptr, xMatchParent, 100, xGravityBottom, {0, 940, 1920, 1040}},
      {"wrap_content from the logical start", kMonitor150, "10,20,0,0", xWrapContent, xWrapContent, 0,
       {15, 30, 55, 60}},
      {"wrap_content centred", kMonitor150, nullptr, xWrapContent, xWrapContent, xGravityCenter,
       {940, 505, 980, 535}},
  };
  for (const WindowCase& c : cases) {
    auto root = makeRoot(c.monitor, c.width, c.height);
    root->addChildView(new FixedBox(40, 30));
    RootLayoutParams* params = toRootLayoutParams(root->getLayoutInParent());
    params->m_gravity = c.gravity;
    if (c.logic != nullptr) {
      // Going through the reader turns width and height into right and bottom edges, the form
      // m_rectLogic holds.
      Element element(c.logic);
      parseRectAttr(element.node(), "a", params->m_rectLogic);
    }
    xRect window{-1, -1, -1, -1};
    EXPECT_TRUE(params->computeWindowRect(&manager_, window)) << c.what;
    EXPECT_EQ(window, c.expected) << c.what;
  }

  // Only a root is placed.
  auto root = makeRoot(nullptr);
  xView* child = makeView("child", 10, 10);
  root->addChildView(child);
  RootLayoutParams detached;
  // The child has a parent, so it is no root; the parameters without any owner below are refused
  // in the same way, and neither call may touch the rectangle.
  detached.m_pOwner = child;
  xRect window{1, 2, 3, 4};
  EXPECT_FALSE(detached.computeWindowRect(&manager_, window));
  EXPECT_FALSE(RootLayoutParams().computeWindowRect(&manager_, window));
  EXPECT_EQ(window, (xRect{1, 2, 3, 4}));
  // Nor is its window placed: the error names the view and its parent.
  log_.clear();
  detached.RelayoutRootView(true);
  RootLayoutParams().RelayoutRootView(false);
  // How %p prints a pointer, null above all, depends on the C library, so the expected text is
  // formatted here and not written out.
  char expected[128];
  std::snprintf(expected, sizeof expected, "RelayoutRootView but HostView:%p Parent:%p", static_cast<void*>(child),
                static_cast<void*>(root.get()));
  EXPECT_EQ(log_.count(expected, xLogError), 1);
  std::snprintf(expected, sizeof expected, "RelayoutRootView but HostView:%p Parent:%p", nullptr, nullptr);
  EXPECT_EQ(log_.count(expected, xLogError), 1);
}

TEST_F(LayoutAttributes, MonitorQueriesAnswerKnownNamesAndWindowsFallBackToTheDesktop) {
  const xRect desktop{0, 0, 1920, 1040};
  EXPECT_FLOAT_EQ(manager_.getMonitorScale(kMonitor125), 1.25f);
  // An unknown name gives scale 0 and an empty work area, so callers must handle 0 before they
  // multiply by it.
  EXPECT_FLOAT_EQ(manager_.getMonitorScale("NOSUCH"), 0.0f);
  EXPECT_EQ(manager_.getMonitorWorkArea(kMonitor150), (xRect{3840, 0, 5760, 1040}));
  EXPECT_TRUE(manager_.getMonitorWorkArea("NOSUCH").isEmpty());
  EXPECT_EQ(manager_.getDesktopWorkArea(), desktop);
  // A window not on screen is on no monitor.
  EXPECT_EQ(manager_.getWindowWorkArea("root"), desktop);
  EXPECT_EQ(manager_.getWindowWorkArea(""), desktop);

  // A later entry for a name replaces the earlier one.
  xWindowManager::Monitor moved;
  moved.scale = 1.5f;
  moved.workArea = xRect{100, 100, 200, 200};
  manager_.addMonitor(kMonitor125, moved);
  EXPECT_FLOAT_EQ(manager_.getMonitorScale(kMonitor125), 1.5f);
  EXPECT_EQ(manager_.getMonitorWorkArea(kMonitor125), (xRect{100, 100, 200, 200}));

  // A new desktop work area places the next window; a master window that is not on screen
  // leaves it on the desktop work area.
  manager_.setWorkArea(xRect{1000, 500, 2000, 1500});
  auto root = makeRoot(kMonitor100, 100, 50);
  RootLayoutParams* params = toRootLayoutParams(root->getLayoutInParent());
  params->m_gravity = xGravityCenter;
  params->m_strMasterId = "master";
  xRect window;
  ASSERT_TRUE(params->computeWindowRect(&manager_, window));
  // Centred in the new area: 1000 + (1000 - 100) / 2 = 1450 and 500 + (1000 - 50) / 2 = 975.
  EXPECT_EQ(window, (xRect{1450, 975, 1550, 1025}));
  // Without a manager the area is empty at the origin, so centring gives (0 - 100) / 2 = -50 and
  // (0 - 50) / 2 = -25. The call still succeeds.
  ASSERT_TRUE(params->computeWindowRect(nullptr, window));
  EXPECT_EQ(window, (xRect{-50, -25, 50, 25}));

  manager_.clearMonitors();
  EXPECT_TRUE(manager_.monitors().empty());
  EXPECT_FLOAT_EQ(manager_.getMonitorScale(kMonitor100), 0.0f);
  // The root's monitor name is no longer known, yet the root answers 1 where the manager answers
  // 0.
  EXPECT_FLOAT_EQ(root->getScale(1), 1.0f);
}

TEST_F(LayoutAttributes, PixelsRoundHalfUpAndSaturate) {
  // Half a pixel is added and the sum truncated: 7 x 1.5 = 10.5 becomes 11. For negatives this
  // leans upwards: -15 + 0.5 = -14.5 becomes -14. Products outside the int range stop at its ends.
  EXPECT_EQ(toPixels(100, 1.25f), 125);
  EXPECT_EQ(toPixels(3, 1.25f), 4);
  EXPECT_EQ(toPixels(7, 1.5f), 11);
  EXPECT_EQ(toPixels(-10, 1.5f), -14);  // truncated towards zero, as a C cast does
  EXPECT_EQ(toPixels(2147483647, 2.0f), 2147483647);
  // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(toPixels(-2147483647.0, 2.0f), -2147483647 - 1);
  EXPECT_EQ(scaleRect(xRect{1, 2, 3, 4}, 1.0f), (xRect{1, 2, 3, 4}));
  EXPECT_EQ(scaleRect(xRect{10, 20, 310, 221}, 1.5f), (xRect{15, 30, 465, 332}));
}

}  // namespace
}  // namespace views_test
