// Views from layout XML: classes by element name, handlers and the unknown-element signal,
// attributes left over at each level, include elements, styles and view attributes.
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "views_fixture.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/window/xViewGroup.h"

namespace views_test {
namespace {

// Records the unknown-element signal as (view id, element name).
class UnknownElements : public xKernel::xSlotHandler {
 public:
  // Build this object before the load under test: it connects here, so an element reported earlier
  // would be missing from `seen`.
  explicit UnknownElements(xWindowManager& manager) { manager.m_signalUnknownElement.connect(this, &UnknownElements::onUnknown); }
  // The signal hands over untyped pointers, so the casts must match what the sender passes: the
  // view the element stands under, and a pointer to a pugi::xml_node rather than the node itself.
  // Both names are copied into strings, so `seen` does not depend on the view or the document
  // living on.
  int onUnknown(xSignal* /*signal*/, int /*value*/, void* view, int /*value2*/, void* element) {
    seen.emplace_back(static_cast<xView*>(view)->m_strId, static_cast<pugi::xml_node*>(element)->name());
    return 0;
  }
  // Kept in the order of arrival with duplicates, so a test can check both how often and in what
  // order elements were reported.
  std::vector<std::pair<std::string, std::string>> seen;
};

// Follows the chain from m_pHandler through next() and gives the names in chain order, or an empty
// list for a view without handlers. The cast is unchecked, so use it only where every handler of
// the view is a RecordingHandler.
std::vector<std::string> handlerNames(xView* view) {
  std::vector<std::string> names;
  for (xViewHandler* handler = view->m_pHandler; handler != nullptr; handler = handler->next()) {
    names.push_back(static_cast<RecordingHandler*>(handler)->m_name);
  }
  return names;
}

// How many views deep the first-child chain goes, `view` counted.
int firstChildDepth(xView* view) {
  int depth = 0;
  // A null view gives 0 and a view without children 1; siblings are never followed.
  for (; view != nullptr; view = view->m_pChild) ++depth;
  return depth;
}

class XmlLoading : public ViewsTest {};

TEST_F(XmlLoading, ElementsMakeViewsUnderGroupsAndHandlersUnderAnyView) {
  UnknownElements unknown(manager_);
  xLinearLayout root;
  root.getLayoutInParent();
  ASSERT_TRUE(root.loadLayout("tree.xml"));
  EXPECT_EQ(root.m_strId, "root");
  EXPECT_EQ(root.m_orientation, xVertical);
  EXPECT_EQ(root.m_width, xWrapContent);

  xView* text = root.findViewById("text");
  ASSERT_NE(text, nullptr);
  EXPECT_NE(dynamic_cast<TextView*>(text), nullptr);
  EXPECT_EQ(text->m_width, 40);
  xView* plain = root.findViewById("plain");
  ASSERT_NE(plain, nullptr);
  // typeid compares the exact class. A dynamic_cast to xView would succeed for every derived view
  // too and prove nothing here.
  EXPECT_EQ(typeid(*plain), typeid(xView));
  // The two are "text" and "plain": the Mystery element, reported below, added no child.
  EXPECT_EQ(root.m_nChildCount, 2);
  EXPECT_EQ(plain->m_nChildCount, 0);
  EXPECT_EQ(root.findViewById("inner"), nullptr);

  EXPECT_EQ(handlerNames(plain), std::vector<std::string>{"onPlain"});
  EXPECT_EQ(handlerNames(&root), std::vector<std::string>{"onRoot"});
  EXPECT_EQ(plain->m_pHandler->owner(), plain);
  // Attached once; a second onAttach for the same handler would make this 2.
  EXPECT_EQ(static_cast<RecordingHandler*>(plain->m_pHandler)->m_attachCount, 1);
  EXPECT_EQ(static_cast<RecordingHandler*>(plain->m_pHandler)->m_spareCount, 0);

  // Under a plain view a view class is no handler; under a group an unknown name is neither.
  const std::vector<std::pair<std::string, std::string>> expected = {{"plain", "TextView"}, {"root", "Mystery"}};
  // Comparing whole vectors also fixes the order: the element nested under "plain" is reported
  // before the one under "root".
  EXPECT_EQ(unknown.seen, expected);
  // The two spaces before "of" belong to the text: each attribute in the list is followed by a
  // space, and the message adds its own.
  EXPECT_EQ(log_.count("Unknow attribute:id=\"inner\"  of TextView", xLogWarning), 1);
  EXPECT_EQ(log_.count("Unknow attribute:id=\"unknown\"  of Mystery", xLogWarning), 1);
  // The parameters point back to the view they belong to, not to the parent that lays it out.
  EXPECT_EQ(toLinearLayoutParams(text->m_pLayoutInParent.get())->m_pOwner, text);
}

TEST_F(XmlLoading, LeftoverAttributesAreReportedByEachLevel) {
  xFrameLayout root;
  ASSERT_TRUE(root.loadLayout("leftovers.xml"));
  xView* child = root.findViewById("child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->m_width, xMatchParent);  // the misspelt width left the default
  // One list for all three messages: pairs in the order of the element, each closed by a space, so
  // the string must keep its trailing one.
  const std::string leftovers = "layout_widht=\"100\" bogus=\"1\" ";
  // Three levels report the same leftovers in texts of their own. The first and third differ only
  // in the space after the colon, so neither count can take in the other's message.
  EXPECT_EQ(log_.count("Unknow attribute: " + leftovers + " of View", xLogWarning), 1);
  EXPECT_EQ(log_.count("Unknow attributes:{" + leftovers + "} of View", xLogWarning), 1);
  EXPECT_EQ(log_.count("Unknow attribute:" + leftovers + " of View", xLogWarning), 1);
  // The handler's "name" was read and is therefore absent from its leftovers; only "colour"
  // remains.
  EXPECT_EQ(log_.count("Unknow attribute:colour=\"red\"  of RecordingHandler", xLogWarning), 1);
  EXPECT_EQ(handlerNames(&root), std::vector<std::string>{"h"});
}

TEST_F(XmlLoading, ALayoutFillsTheViewThatLoadsItWhateverItsRootTag) {
  xLinearLayout linear;
  ASSERT_TRUE(linear.loadLayout("frame_root.xml"));
  EXPECT_EQ(linear.m_strId, "loaded");
  EXPECT_EQ(linear.m_width, 120);
  EXPECT_EQ(linear.m_paddingLeft, 4);
  EXPECT_EQ(linear.m_nChildCount, 2);
  // Non-null linear parameters show that the children were fitted to the view that loads, an
  // xLinearLayout, and not to the root tag of the file.
  EXPECT_NE(toLinearLayoutParams(linear.findViewById("second")->m_pLayoutInParent.get()), nullptr);

  // The part after ':' is no part of the file name; a file that does not load changes nothing.
  xFrameLayout frame;
  EXPECT_TRUE(frame.loadLayout("frame_root.xml:whatever"));
  EXPECT_EQ(frame.m_strId, "loaded");
  xFrameLayout untouched;
  untouched.m_strId = "kept";
  // Failure is told by the return value and one logged error; the id set before the call and the
  // empty child list must both survive it.
  EXPECT_FALSE(untouched.loadLayout("missing.xml"));
  EXPECT_EQ(untouched.m_strId, "kept");
  EXPECT_EQ(untouched.m_nChildCount, 0);
  EXPECT_EQ(log_.count("LoadLayoutDirect load xml file[missing.xml] failed.", xLogError), 1);
}

TEST_F(XmlLoading, BothIncludeFormsBecomeTheIncludedRoot) {
  xLinearLayout root;
  root.getLayoutInParent();
  ASSERT_TRUE(root.loadLayout("includes.xml"));
  ASSERT_EQ(root.m_nChildCount, 2);
  // Both children are held to the same values, so the two ways of writing an include cannot differ
  // in their result.
  for (xView* child = root.m_pChild; child != nullptr; child = child->m_pNextSibling) {
    // The include's own id is lost to the root's; other attributes of it are dropped.
    EXPECT_EQ(child->m_strId, "part");
    EXPECT_NE(dynamic_cast<xFrameLayout*>(child), nullptr);
    EXPECT_EQ(child->m_width, 30);
    EXPECT_EQ(toLinearLayoutParams(child->m_pLayoutInParent.get())->m_gravity, 0x04);
    // Fatal on purpose, since the next line dereferences the child.
    ASSERT_NE(child->m_pChild, nullptr);
    EXPECT_EQ(child->m_pChild->m_strId, "partChild");
  }
  EXPECT_EQ(root.findViewById("stub"), nullptr);
  EXPECT_EQ(root.findViewById("dotted"), nullptr);
  // Dropping the include's other attributes is silent: they are not reported as leftovers.
  EXPECT_FALSE(log_.contains("Unknow attribute"));
}

TEST_F(XmlLoading, RefusedIncludesStayAsTheyAre) {
  UnknownElements unknown(manager_);
  xFrameLayout root;
  ASSERT_TRUE(root.loadLayout("bad_includes.xml"));
  EXPECT_EQ(log_.count("Unexpected Node:part.xml:inner", xLogError), 1);
  EXPECT_EQ(log_.count("LoadLayoutDirect load xml file[nowhere.xml] failed.", xLogError), 1);
  EXPECT_EQ(log_.count("Unexpected TagName:ViewStub", xLogError), 1);
  EXPECT_EQ(log_.count("LoadLayoutDirect load xml file[missing.xml] failed.", xLogError), 1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"root", "ViewStub"}, {"root", "ViewStub"}, {"root", "ViewStub"}};
  // A refused include is still a ViewStub element, which makes no view, so it ends as an unknown
  // element under "root". The signal carries no file name, hence three equal pairs.
  EXPECT_EQ(unknown.seen, expected);
  EXPECT_EQ(root.m_nChildCount, 0);
}

TEST_F(XmlLoading, ASelfIncludingLayoutStopsAfter32Levels) {
  for (const char* layout : {"self.xml", "self_tag.xml"}) {
    // The log outlives the loop's pass; without clearing, errors of the first layout would satisfy
    // the check for the second.
    log_.clear();
    xFrameLayout root;
    ASSERT_TRUE(root.loadLayout(layout)) << layout;
    // The loading view counts as 1 and each of the 32 levels adds one first child: 1 + 32 = 33.
    EXPECT_EQ(firstChildDepth(&root), 33) << layout;
    EXPECT_GE(log_.count("Unexpected Node:", xLogError), 1) << layout;
  }
  // The next layout expands its includes again.
  xLinearLayout next;
  // Were the level count left at its limit by the loads above, these includes would be refused and
  // the two children would be missing.
  ASSERT_TRUE(next.loadLayout("includes.xml"));
  EXPECT_EQ(next.m_nChildCount, 2);
}

TEST_F(XmlLoading, ViewAttributesAreRead) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(R"(
      <FrameLayout id="@+id/panel" background="#80102030" style="RecordingStyle" focusable="false" clickable="true"
                   overlap="false" disable="true" mouseAcceptable="true" mouseTrackable="true"
                   mouseTrackScreenArea="true" respAreaType="1" visibility="gone" layout_width="50">
        <View id="inside"/>
      </FrameLayout>)"));
  xFrameLayout view;
  view.loadFromXml(document.document_element());
  // Only the part after "@+id/" becomes the id.
  EXPECT_EQ(view.m_strId, "panel");
  // The eight hex digits are taken in their written order as one 32-bit value, with 80 in the top
  // byte.
  EXPECT_EQ(view.m_drawableBg.color().value, 0x80102030U);
  EXPECT_TRUE(view.m_strBgImageName.empty());
  // Compared by address: the view refers to the one shared style object.
  EXPECT_EQ(view.m_pStyle, &RecordingStyle::shared());
  EXPECT_EQ(view.m_focusable, 0);
  EXPECT_TRUE(view.m_bClickable);
  EXPECT_FALSE(view.m_bOverlap);
  EXPECT_TRUE(view.m_bDisable);
  EXPECT_TRUE(view.isDisabled());
  // "inside" carries no disable attribute itself; isDisabled() also answers for a disabled parent.
  EXPECT_TRUE(view.findViewById("inside")->isDisabled());
  EXPECT_TRUE(view.m_bMouseAcceptable);
  EXPECT_TRUE(view.m_bMouseTrackable);
  EXPECT_TRUE(view.m_bMouseTrackScreenArea);
  EXPECT_EQ(view.m_respAreaType, 1);
  EXPECT_EQ(view.m_visibility, xGone);
  EXPECT_EQ(view.m_width, 50);
  // Attributes are removed from the element as they are read, so an empty list proves that each
  // one above was recognised. An xml_node is a handle, which is why the removal shows in this
  // document.
  EXPECT_FALSE(document.document_element().first_attribute());

  // An unknown style leaves the view's, and the log names it; a picture name is kept for the first
  // scale change.
  pugi::xml_document other;
  ASSERT_TRUE(other.load_string(R"(<View style="NoSuchStyle" background="bg#DPI.png"/>)"));
  xView plain;
  // Set beforehand so that "left as it was" can be told from "reset to none" after the unknown
  // name.
  plain.m_pStyle = &RecordingStyle::shared();
  log_.clear();
  plain.loadFromXml(other.document_element());
  EXPECT_EQ(plain.m_pStyle, &RecordingStyle::shared());
  EXPECT_EQ(log_.count("Unknow style:NoSuchStyle of View", xLogWarning), 1);
  EXPECT_EQ(plain.m_strBgImageName, "bg#DPI.png");
  EXPECT_TRUE(plain.m_drawableBg.image().isNull());
}

TEST_F(XmlLoading, AGroupMayReadWhatItsDescendantsLeave) {
  class Claiming : public xFrameLayout {
   public:
    void onDescendantLoaded(xView* view, pugi::xml_node element) override {
      claimed.push_back(view->m_strId);
      // The node is passed by value but refers to the same element, so removing the attribute here
      // takes it from what is reported later.
      element.remove_attribute("claim");
    }
    std::vector<std::string> claimed;
  };
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(R"(<FrameLayout><FrameLayout id="mid"><View id="leaf" claim="1"/><View id="clean"/></FrameLayout></FrameLayout>)"));
  Claiming outer;
  outer.loadFromXml(document.document_element());
  // "leaf" is a grandchild, so the offer goes past the direct parent. "mid" and "clean" have
  // nothing left after their ids are read, and are not offered at all.
  EXPECT_EQ(outer.claimed, std::vector<std::string>{"leaf"});
  // The claimed attribute was gone before the leftovers were logged; had the hook run after the
  // report, "claim" would appear here.
  EXPECT_FALSE(log_.contains("claim"));
}

}  // namespace
}  // namespace views_test
