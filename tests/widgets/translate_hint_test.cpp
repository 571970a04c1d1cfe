// Translation hooks seen from a text view, and the hint drawn inside an empty text view.
#include <memory>
#include <string>
#include <vector>

#include "widgets_fixture.h"
#include "xwindow/widget/src/CHintTextHandle.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/widget/src/xTextView.h"

namespace widgets_test {
namespace {

// The hooks are plain functions without a context argument, so they record their calls in one
// process-wide list, which each test has to start empty.
std::vector<std::string>& hookCalls() {
  static std::vector<std::string> calls;
  return calls;
}
// Kept for comparing addresses only; by the time a test reads it the object is destroyed.
const xTextTranslate* lastUnbound = nullptr;

std::string translateUpper(const std::string& key) {
  hookCalls().push_back("translate " + key);
  std::string text = key;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // the bytes of non-ASCII UTF-8 have where char is signed.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}
// Stands in for a binder. The prefix tells a bound text from a translated one, and the key
// "refused" makes it return false without touching the object.
bool bindWithPrefix(xTextTranslate* object, const std::string& key) {
  hookCalls().push_back("bind " + key);
  if (key == "refused") return false;
  object->setTranslatedText("bound:" + key);
  return true;
}
void recordUnbind(xTextTranslate* object) { lastUnbound = object; }

// Clears the call list before each test and takes all three hooks out afterwards. The hooks are
// process-wide, so one left set would reach the views of later tests.
class Translation : public WidgetsTest {
 protected:
  Translation() { hookCalls().clear(); }
  ~Translation() override {
    setTextTranslateBinder(nullptr);
    setTextTranslateUnbinder(nullptr);
    setTextTranslator(nullptr);
  }
};

struct HookCase {
  const char* name;
  bool translator;
  bool binder;
  const char* key;
  const char* shown;
  std::vector<std::string> calls;
};

// The binder comes first: where both hooks are set, only the bind call is recorded and the
// translator is not asked. A refusal without a translator shows the key itself.
TEST_F(Translation, SetTextThroughTheHooks) {
  const HookCase cases[] = {
      {"no hooks: the key is shown", false, false, "key", "key", {}},
      {"translator only", true, false, "key", "KEY", {"translate key"}},
      {"bind hook", true, true, "key", "bound:key", {"bind key"}},
      {"bind hook refuses", false, true, "refused", "refused", {"bind refused"}},
  };
  for (const HookCase& c : cases) {
    hookCalls().clear();
    // Both hooks are set in every round, to null where the row has none, so nothing carries over
    // from the row before.
    setTextTranslator(c.translator ? translateUpper : nullptr);
    setTextTranslateBinder(c.binder ? bindWithPrefix : nullptr);
    xTextView view;
    view.setText(c.key);
    EXPECT_EQ(view.getText(), c.shown) << c.name;
    EXPECT_EQ(hookCalls(), c.calls) << c.name;
  }
}

TEST_F(Translation, WithoutHooksNothingIsBoundOrTranslated) {
  EXPECT_EQ(translateString("`?key"), "`?key");
  xTextView view;
  EXPECT_FALSE(bindTextTranslate(&view, "key"));
  // A translator alone does not make a bind succeed; translateString is what it changes.
  setTextTranslator(translateUpper);
  EXPECT_FALSE(bindTextTranslate(nullptr, "key"));
  EXPECT_EQ(translateString("key"), "KEY");
}

TEST_F(Translation, DestructionUnbinds) {
  setTextTranslateUnbinder(recordUnbind);
  auto* view = new xTextView();
  // Taken before the delete, since a pointer to a destroyed object must not be converted to its
  // base. The base part may also lie at another address than the view, so the unbinder's argument
  // is compared with this pointer.
  const xTextTranslate* translatable = view;
  delete view;
  EXPECT_EQ(lastUnbound, translatable);
}

// A text from XML is translated first and bound only if the result differs. "key" becomes "KEY"
// and is then bound under its original key, hence "bound:key"; "123" has no letters to change, so
// the one translate call is all that is recorded.
TEST_F(Translation, TextAttributeIsBoundOnlyWhenItsTranslationDiffers) {
  setTextTranslator(translateUpper);
  setTextTranslateBinder(bindWithPrefix);
  std::unique_ptr<xTextView> translated(load<xTextView>(R"(<TextView text="key"/>)"));
  EXPECT_EQ(translated->getText(), "bound:key");
  hookCalls().clear();
  std::unique_ptr<xTextView> plain(load<xTextView>(R"(<TextView text="123"/>)"));
  EXPECT_EQ(plain->getText(), "123");
  EXPECT_EQ(hookCalls(), std::vector<std::string>{"translate 123"});
}

class HintText : public Translation {
 protected:
  // Paints `view` as its window would and returns the texts drawn.
  std::vector<testing_support::RecordedText> paint(xView* view) {
    // Painting clears the recorded draws first, so the list holds this paint alone.
    paintView(view, 600, 300);
    return text_.draws();
  }
};

// Each paint must draw exactly one text: the hint while the view is empty, then the view's own
// text in the view's font and no hint.
TEST_F(HintText, ShownOnlyWhileTheTextIsEmptyAtItsScaledSize) {
  auto root = makeRoot(kMonitor150);
  auto* view = load<xTextView>(R"(<TextView layout_width="200" layout_height="40">
      <CHintTextHandle text="type here" textSize="13" textColor="#80102030"/></TextView>)");
  ASSERT_NE(view, nullptr);
  root->addChildView(view);
  layOut(root.get());

  std::vector<testing_support::RecordedText> drawn = paint(view);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "type here");
  EXPECT_EQ(drawn[0].font.size, 20);  // 13 x 1.5 = 19.5, rounded
  EXPECT_EQ(drawn[0].colour.value, 0x80102030u);

  view->setText("typed");
  drawn = paint(view);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "typed");
  EXPECT_EQ(drawn[0].font.size, 30);
}

TEST_F(HintText, IsTheTranslationTakenWhenRead) {
  // The translator must be set before the layout is loaded: the hint is translated as its
  // attribute is read and keeps that result after the translator is gone.
  setTextTranslator(translateUpper);
  std::unique_ptr<xTextView> view(load<xTextView>(R"(<TextView><CHintTextHandle text="hint"/></TextView>)"));
  auto* handler = dynamic_cast<CHintTextHandle*>(view->m_pHandler);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->hint(), "HINT");
  setTextTranslator(nullptr);
  EXPECT_EQ(handler->hint(), "HINT");
  CHintTextHandle detached;
  detached.setText("loose");
  EXPECT_EQ(detached.hint(), "");
}

// With right gravity a positive offset moves the hint inwards, to the left.
TEST_F(HintText, PlacedByGravityAndMovedByTheOffset) {
  auto root = makeRoot(kMonitor150);
  auto* view = load<xTextView>(R"(<TextView layout_width="200" layout_height="40" gravity="right|center_vertical">
      <CHintTextHandle text="abc" textOffsetX="5"/></TextView>)");
  root->addChildView(view);
  layOut(root.get());
  const std::vector<testing_support::RecordedText> drawn = paint(view);
  ASSERT_EQ(drawn.size(), 1u);
  // 300 x 60 px; "abc" 30 x 30 at the right, 8 px (5 x 1.5 rounded) in, centred vertically.
  EXPECT_EQ(drawn[0].rect.left, 300 - 30 - 8);
  // Centred in the height: (60 - 30) / 2.
  EXPECT_EQ(drawn[0].rect.top, 15);
  EXPECT_EQ(drawn[0].rect.width(), 30);
}

}  // namespace
}  // namespace widgets_test
