// Activation, focus and keys; characters and composition to the bound input receiver.
#include "windows_fixture.h"

#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/window/CImeInputReceiver.h"

namespace windows_test {
namespace {

// Drives one small view tree in a headless window with pushed activation, mouse, key and
// input-method events, and checks who is told about focus and keys, and in which order. Each test
// calls `build` first, since the view pointers are null until then; it shows the window and clears
// the journal, so later lines come from the test's own steps. Events are pushed to the backend,
// `run` handles them, and `focusLines` picks the relevant journal lines for comparison. Signals of
// the manager and of views are recorded separately, and input receivers keep their own logs.
class FocusTest : public WindowsTest {
 protected:
  // root > group > a, b (focusable); shown and active; journal cleared.
  void build() {
    root = makeRoot("root", {0, 0, 200, 100});
    group = addChild(root, "group", {0, 0, 150, 100});
    a = addChild(group, "a", {0, 0, 40, 40});
    b = addChild(group, "b", {50, 0, 90, 40});
    a->m_focusable = b->m_focusable = 1;
    root->show(xShowActivate);
    run();
    // Has to follow `run`, or the lines written while the window is shown and activated would mix
    // with those a test expects.
    journal().clear();
  }
  // Matches by substring, so ":focus" covers focusIn, focusOut and focusMove, and ":key" both key
  // directions. Paint and other lines drop out, which lets the tests compare whole lists.
  std::vector<std::string> focusLines() {
    std::vector<std::string> lines;
    for (const std::string& line : journal()) {
      if (line.find(":focus") != std::string::npos || line.find(":key") != std::string::npos ||
          line.find(":click") != std::string::npos || line.find(":activate") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  std::uintptr_t handle() { return root->getHostWindow()->getHandle(); }

  RecordingView* root = nullptr;
  RecordingView* group = nullptr;
  RecordingView* a = nullptr;
  RecordingView* b = nullptr;
};

TEST_F(FocusTest, TheFirstFocusableViewHasTheFocusOnceTheWindowIsActive) {
  build();
  EXPECT_EQ(root->getHostWindow()->m_pFocusView, a);
  EXPECT_TRUE(a->isFocused());
  EXPECT_TRUE(a->hasFocus());
  EXPECT_TRUE(group->isFocusWithin());
  EXPECT_TRUE(root->hasFocusWithin());
  EXPECT_FALSE(b->isFocusWithin());
  // A view that already has the focus answers false, as there is nothing to move.
  EXPECT_FALSE(a->moveFocus(0));
}

TEST_F(FocusTest, AFocusMoveBetweenSiblingsTellsEachSideOnce) {
  build();
  SignalRecorder recorder;
  recorder.listen(manager_.m_signalFocusState, "focus");
  ASSERT_TRUE(manager_.setFocus_helper(b));
  run();
  // focusMove names the new view, then the old one, and climbs from the parent to the root. The
  // focus stays inside group and root, so neither hears focusOut or focusIn.
  EXPECT_EQ(focusLines(), (std::vector<std::string>{"a:focusOut", "b:focusIn", "group:focusMove b a",
                                                     "root:focusMove b a"}));
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"focus 0 a", "focus 1 b"}));
  EXPECT_TRUE(b->hasFocus());
  EXPECT_FALSE(a->isFocused());
}

TEST_F(FocusTest, FocusInAnInactiveWindowWaitsForItsActivation) {
  build();
  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  RecordingView* field = addChild(other, "field", {0, 0, 50, 20});
  field->m_focusable = 1;
  other->show(0);  // a new window: shown with activation
  run();
  // Showing `other` activated it, so the root's window has to be made active again before the
  // focus is set in an inactive one.
  root->getHostWindow()->native()->activate();
  run();
  journal().clear();
  ASSERT_TRUE(manager_.setFocus_helper(field));
  run();
  // The inactive window only remembers the view; nobody is told, and `a` keeps the actual focus.
  EXPECT_EQ(other->getHostWindow()->m_pFocusView, field);
  EXPECT_TRUE(focusLines().empty());
  EXPECT_TRUE(a->hasFocus());

  // The point lies in `other` but outside `field` (50 x 20), so the focus `field` gets below is
  // the remembered one and not a result of hitting it.
  loop_.backend().pushMouseDown(other->getHostWindow()->getHandle(), {90, 90});
  run();
  // Both activation lines come first, then focusOut from the old view up to its root, then focusIn
  // from the new view up to its root. Here the ancestors are told too, because the focus leaves
  // their whole tree.
  EXPECT_EQ(focusLines(), (std::vector<std::string>{"root:activate 0", "other:activate 1", "a:focusOut",
                                                     "group:focusOut", "root:focusOut", "field:focusIn",
                                                     "other:focusIn"}));
  EXPECT_TRUE(field->hasFocus());
}

TEST_F(FocusTest, HidingTheFocusedViewMovesTheFocusToAnAncestorThatTakesIt) {
  build();
  // Makes the direct parent a candidate; it is chosen although the sibling `b` is focusable as
  // well.
  group->m_focusable = 1;
  a->hide();
  run();
  EXPECT_EQ(root->getHostWindow()->m_pFocusView, group);
  EXPECT_EQ(manager_.currentFocusView(), group);
  // group becomes the focus view but hears focusMove, not focusIn, since the focus was already
  // within it.
  EXPECT_EQ(focusLines(), (std::vector<std::string>{"a:focusOut", "group:focusMove group a", "root:focusMove group a"}));
}

TEST_F(FocusTest, KeyDownsGoFromTheRootToTheFocusViewAndEnterClicks) {
  build();
  a->m_bClickable = true;
  SignalRecorder recorder;
  recorder.listen(manager_.m_signalKey, "key");
  recorder.listen(a->m_signalClicked, "clicked");
  loop_.backend().pushKeyDown(handle(), xPlatform::VK_RETURN);
  loop_.backend().pushKeyUp(handle(), xPlatform::VK_RETURN);
  run();
  // The click comes with the key down, after the views have heard it, and not with the key up.
  EXPECT_EQ(focusLines(), (std::vector<std::string>{"root:keyDown 13", "group:keyDown 13", "a:keyDown 13", "a:click",
                                                     "root:keyUp 13", "group:keyUp 13", "a:keyUp 13"}));
  // The manager's key signal follows the handling by the views: "clicked" precedes the first "key
  // 13". The second "key 13" belongs to the key up.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"clicked 0 a", "key 13", "key 13"}));
}

TEST_F(FocusTest, AHandledKeyGoesNoFurtherAndTypesNothing) {
  build();
  // group lies between the root and the focus view, so a key it handles reaches the root and group
  // but not `a`.
  group->handles = {xEventKeyDown};
  struct Receiver : CImeInputReceiver {
    void receive(const xImeInput& input) override { units.push_back(input.unit); }
    std::u16string units;
  } receiver;
  receiver.BindHostWindow(a);
  loop_.backend().pushKeyDown(handle(), 'A', 0, u"a");
  loop_.backend().pushKeyDown(handle(), 229, 0);  // taken by the input method
  run();
  // Only 65 is listed: the key down with code 229 is not passed to the views at all.
  EXPECT_EQ(focusLines(), (std::vector<std::string>{"root:keyDown 65", "group:keyDown 65"}));
  EXPECT_TRUE(receiver.units.empty());
  group->handles.clear();
  // The same route with nobody handling the key delivers its character, which shows that the
  // receiver was bound all along.
  loop_.backend().pushKeyDown(handle(), 'B', 0, u"b");
  run();
  EXPECT_EQ(receiver.units, u"b");
}

TEST_F(FocusTest, CharactersAndCompositionGoToTheBoundReceiverUntilDeactivation) {
  build();
  struct Receiver : CImeInputReceiver {
    // Each kind logs the field that matters for it: the unit of a character, the caret of a
    // composition, the length of a result.
    void receive(const xImeInput& input) override {
      switch (input.kind) {
        case xImeInput::Char: log.push_back("char " + std::to_string(input.unit)); break;
        case xImeInput::StartComposition: log.push_back("start"); break;
        case xImeInput::Composition: log.push_back("composition " + std::to_string(input.caret)); break;
        case xImeInput::Result: log.push_back("result " + std::to_string(input.text.size())); break;
        case xImeInput::EndComposition: log.push_back("end"); break;
      }
    }
    std::vector<std::string> log;
  } receiver;
  receiver.BindHostWindow(a);
  EXPECT_EQ(receiver.imeQueryBoundWindow(), handle());
  EXPECT_TRUE(receiver.imeAssociateContext(true));
  EXPECT_TRUE(fake(root)->imeEnabled());
  loop_.backend().pushChars(handle(), u"x");
  loop_.backend().pushImeStartComposition(handle());
  loop_.backend().pushImeComposition(handle(), u"ni", 2);
  loop_.backend().pushImeResult(handle(), u"\u4f60");
  loop_.backend().pushImeEndComposition(handle());
  run();
  // "char 120" is the code of x, "composition 2" the caret after "ni", and "result 1" the length
  // of the text, one UTF-16 unit.
  EXPECT_EQ(receiver.log,
            (std::vector<std::string>{"char 120", "start", "composition 2", "result 1", "end"}));

  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  other->show(xShowActivate);
  run();
  // Activating another window ends the binding, so the query answers 0 without an explicit unbind.
  EXPECT_EQ(receiver.imeQueryBoundWindow(), 0u);
}

TEST_F(FocusTest, ClosingTheActiveWindowTellsTheNextOneItIsActive) {
  build();
  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  other->show(xShowActivate);
  run();
  journal().clear();
  other->close();
  run();
  EXPECT_EQ(manager_.activeRootView(), root);
  // The root's window gets the activation back and `a` its focus, with no click or setFocus call;
  // focusIn then climbs to the root.
  EXPECT_EQ(focusLines(), (std::vector<std::string>{"root:activate 1", "a:focusIn", "group:focusIn", "root:focusIn"}));
}

}  // namespace
}  // namespace windows_test
