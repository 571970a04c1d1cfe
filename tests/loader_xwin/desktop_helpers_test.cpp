// The desktop helpers: what the session's programs receive (one argument per target, whatever it
// holds), the chooser's answers, and the formatting, filter and scaling tables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files.h"
#include "loader_xwin/desktop_helpers.h"
#include "platform/desktop.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"
#include "support/ui_loop.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

using Argv = std::vector<std::string>;
using platform::desktop::RunResult;

// Names a shell, an option parser or a URI decoder would split, expand or rewrite. Both the
// scripted and the real-process tests walk this list, so a name added here is checked in the
// recorded argument vector and in what a real child process receives.
const std::vector<std::string> kHostileNames = {
    "", "a b", "it's \"quoted\"", "x; rm -rf ~", "$(touch /tmp/owned)", "`id`", "line\nbreak", "-rf", "%20,|*"};

// Puts a scripted desktop backend and a fake loader API in place for one test, so no program is
// started: the helpers' argument vectors are recorded, results are queued with script(), and log
// lines are read back from api_.
class ScriptedDesktopTest : public testing::Test {
 protected:
  ScriptedDesktopTest() { platform::desktop::setBackend(&desktop_); }
  // The destructor body runs before the members are destroyed, so the global backend pointer is
  // cleared while desktop_ still exists.
  ~ScriptedDesktopTest() override { platform::desktop::setBackend(nullptr); }

  // Builds the result of a program that started and finished, leaving exit status, output and
  // truncation to vary. A program that could not start is spelled out in the tests instead, with
  // both flags false and status -1.
  static RunResult answer(int status, const std::string& output, bool truncated = false) {
    return RunResult{true, true, status, output, truncated};
  }

  platform::desktop::ScriptedBackend desktop_;
  testing_support::FakeLoaderApi api_;
  // Declared after api_ because it refers to it; members are destroyed in reverse order, so the
  // registration ends before the fake API goes.
  testing_support::ScopedLoaderApi scoped_{api_};
};

TEST_F(ScriptedDesktopTest, TargetsReachXdgOpenAsOneArgument) {
  for (const std::string& name : kHostileNames) OpenWithShell(name);
  for (const std::string& name : kHostileNames) OpenExplorer(name);
  const auto runs = desktop_.runs();
  ASSERT_EQ(runs.size(), 2 * kHostileNames.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // The first nine runs come from OpenWithShell and the next nine from OpenExplorer, and the
    // modulo maps both halves onto the same list: run 10 is compared with name 1, "a b". Comparing
    // whole vectors also catches a name that was split or had quotes added.
    EXPECT_EQ(runs[i], (Argv{"xdg-open", kHostileNames[i % kHostileNames.size()]}));
  }
}

TEST_F(ScriptedDesktopTest, ShowInExplorerAsksTheFileManagerWithAnEncodedUriElseOpensTheFolder) {
  const std::string path = "/home/u/my docs/a,b%c;$(x)\n'q'.txt";
  // The slashes and the dot stay while the other punctuation is percent-encoded. The comma matters
  // in particular: dbus-send separates array elements at commas, so a bare one would turn this
  // single file into two items.
  const std::string uri = "file:///home/u/my%20docs/a%2Cb%25c%3B%24%28x%29%0A%27q%27.txt";
  const RunResult missing{false, false, -1, "", false};
  ShowInExplorer(path);
  // The result is queued after the first call, so it is the second call's dbus-send that fails.
  // That gives three runs: dbus-send alone for the first call, then dbus-send followed by xdg-open
  // on the parent folder.
  desktop_.script(missing);  // no dbus-send
  ShowInExplorer(path);
  const auto runs = desktop_.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (Argv{"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                           "array:string:" + uri, "string:"}));
  // Index 6 is the array argument, after the program, three options, the object path and the
  // method. The failed attempt must have carried the same URI as the successful one.
  EXPECT_EQ(runs[1][6], "array:string:" + uri);
  EXPECT_EQ(runs[2], (Argv{"xdg-open", "/home/u/my docs"}));
  EXPECT_TRUE(api_.traces().empty()) << "the folder was opened instead";
}

TEST_F(ScriptedDesktopTest, AProgramThatCannotStartIsLogged) {
  const RunResult missing{false, false, -1, "", false};
  desktop_.script(missing);
  OpenWithShell("https://example.org/");
  // Two failures are queued because ShowInExplorer tries two programs, dbus-send and then
  // xdg-open. They produce one log line between them, so with the line from OpenWithShell the
  // total is two, not three.
  desktop_.script(missing);
  desktop_.script(missing);
  ShowInExplorer("/tmp/a.txt");
  const auto traces = api_.traces();
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].level, 'E');
  EXPECT_EQ(traces[0].text, "xdg-open could not run");
  EXPECT_EQ(traces[1].text, "neither dbus-send nor xdg-open could run");
  EXPECT_EQ(desktop_.runs().back(), (Argv{"xdg-open", "/tmp"}));
}

TEST(DesktopTables, TheChoosersGetTheirOptionsAsArguments) {
  // The doubled slash at the end of the folder is reduced to one. The slash that remains tells
  // zenity that the path is a folder to start in rather than a file to preselect.
  EXPECT_EQ(FileChooserArguments(42, "Open File", "/home/u/pics//", "Image (*.png;*.jpg;*.bmp)", "", false),
            (Argv{"zenity", "--file-selection", "--modal", "--attach=42", "--title=Open File", "--filename=/home/u/pics/",
                  "--file-filter=Image (*.png;*.jpg;*.bmp) | *.png *.jpg *.bmp"}));
  // Owner 0, an empty title and an empty folder leave out their options altogether. Multiple
  // selection adds the 0x1f separator, a control character unlikely in a file name, and a label
  // without a pattern falls back to "*".
  EXPECT_EQ(FileChooserArguments(0, "", "", "No pattern", "start.png", true),
            (Argv{"zenity", "--file-selection", "--modal", "--multiple", "--separator=\x1f", "--filename=start.png",
                  "--file-filter=No pattern | *"}));
  // A folder given without a closing slash gains one, and an empty filter adds no --file-filter
  // option.
  EXPECT_EQ(FileChooserArguments(0, "", "/srv", "", "", false),
            (Argv{"zenity", "--file-selection", "--modal", "--filename=/srv/"}));
  EXPECT_EQ(FolderChooserArguments(7, "Change Directory"),
            (Argv{"zenity", "--file-selection", "--modal", "--attach=7", "--title=Change Directory", "--directory"}));
}

// The chooser's answers reach the caller through the UI loop, as a message.
class ChooserAnswerTest : public ScriptedDesktopTest {
 protected:
  // Opens a chooser with `argv`; the answer once the loop has run, or nothing when none came.
  std::optional<Argv> answerTo(const Argv& argv) {
    // Declared before the chooser, so it outlives it and the callback's reference stays valid for
    // as long as the chooser exists.
    std::optional<Argv> answer;
    CDesktopChooser chooser;
    // A refused Open gives nullopt, while an answer that chooses nothing gives an engaged but
    // empty list. The tests rely on this difference to tell a program that could not start from a
    // cancelled one.
    if (!chooser.Open(argv, [&answer](Argv chosen) { answer = std::move(chosen); })) return std::nullopt;
    EXPECT_TRUE(chooser.isOpen());
    EXPECT_FALSE(answer.has_value()) << "not before the loop ran";
    loop_.runUntilIdle();
    EXPECT_FALSE(chooser.isOpen());
    return answer;
  }

  // As a member of the derived class the loop is destroyed before the base's scripted backend and
  // fake API, so both outlast it.
  testing_support::UiLoop loop_;
};

TEST_F(ChooserAnswerTest, ChosenPathsInTheChoosersOrder) {
  // The names hold a space and a semicolon to show that only 0x1f separates them. The hex escape
  // ends at the slash that follows; a hexadecimal digit there would be read as part of the escape.
  desktop_.script(answer(0, "/p/1.png\x1f/p/2 two.jpg\x1f/p/3;3.bmp\n"));
  EXPECT_EQ(answerTo(FileChooserArguments(0, "", "", "", "", true)), (Argv{"/p/1.png", "/p/2 two.jpg", "/p/3;3.bmp"}));
  desktop_.script(answer(0, "/home/u/new folder\n"));
  EXPECT_EQ(answerTo(FolderChooserArguments(7, "Change Directory")), Argv{"/home/u/new folder"});
}

TEST_F(ChooserAnswerTest, AnswersThatChooseNothing) {
  struct Case {
    const char* what;
    RunResult result;
  };
  // The last two cases carry output that would parse as a path, yet it must be dropped: a nonzero
  // status is no choice, and output cut at the bound could end in half a name. The callback still
  // comes, with an empty list.
  const Case cases[] = {
      {"cancelled", answer(1, "")},
      {"failed", answer(5, "/a\n")},
      {"over-long", answer(0, "/a\n", true)},
  };
  for (const Case& c : cases) {
    desktop_.script(c.result);
    EXPECT_EQ(answerTo(FileChooserArguments(0, "", "", "", "", true)), Argv{}) << c.what;
  }
}

TEST_F(ChooserAnswerTest, AMissingChooserIsRefusedAndNamedInTheLog) {
  desktop_.script(RunResult{false, false, -1, "", false});
  EXPECT_EQ(answerTo(FolderChooserArguments(0, "Pick")), std::nullopt) << "no answer follows";
  ASSERT_FALSE(api_.traces().empty());
  EXPECT_EQ(api_.traces().back().text, "zenity could not run");
}

// The window's entry points: the chooser each one runs, and the answer in the shape it promises.
TEST_F(ChooserAnswerTest, TheEntryPointsRunTheirChooserAndAnswerInTheirShape) {
  const std::string filter = "Image (*.png;*.jpg;*.bmp)";
  CDesktopChooser chooser;
  std::optional<Argv> files;
  std::optional<std::string> single;
  std::optional<std::string> folder;

  desktop_.script(answer(0, "/p/1.png\x1f/p/2.png\n"));
  ASSERT_TRUE(OpenFiles(chooser, 9, "Open File", "/home/u", filter, "a.png", [&](Argv chosen) { files = chosen; }));
  // The first chooser is still open because the loop has not run since. The refused call must
  // neither start a program nor call back, and its callback reports a failure if it is ever
  // reached.
  EXPECT_FALSE(OpenFiles(chooser, 9, "Open File", "", filter, "", [&](Argv) { ADD_FAILURE() << "refused"; }))
      << "one chooser at a time";
  loop_.runUntilIdle();
  EXPECT_EQ(files, (Argv{"/p/1.png", "/p/2.png"}));

  desktop_.script(answer(0, "/p/only.png\n"));
  ASSERT_TRUE(OpenSingleFile(chooser, 9, "Open File", "", filter, "", [&](std::string chosen) { single = chosen; }));
  loop_.runUntilIdle();
  EXPECT_EQ(single, "/p/only.png");
  // `single` still holds "/p/only.png" from the call before, so finding it empty afterwards proves
  // that cancelling does call back, rather than leaving the old value in place.
  desktop_.script(answer(1, ""));
  ASSERT_TRUE(OpenSingleFile(chooser, 9, "Open File", "", filter, "", [&](std::string chosen) { single = chosen; }));
  loop_.runUntilIdle();
  EXPECT_EQ(single, "") << "cancelled";

  desktop_.script(answer(0, "/home/u/new folder\n"));
  ASSERT_TRUE(BrowseForFolder(chooser, 0, "Log file export", [&](std::string chosen) { folder = chosen; }));
  loop_.runUntilIdle();
  EXPECT_EQ(folder, "/home/u/new folder");

  const auto runs = desktop_.runs();
  // Four runs for five requests: the refused one left no trace. The file entry points differ in
  // the last argument, true for several files and false for a single one.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], FileChooserArguments(9, "Open File", "/home/u", filter, "a.png", true));
  EXPECT_EQ(runs[1], FileChooserArguments(9, "Open File", "", filter, "", false));
  EXPECT_EQ(runs[3], FolderChooserArguments(0, "Log file export"));
}

TEST(DesktopTables, FilterPatternAndChooserFilter) {
  struct Case {
    const char* filter;
    const char* pattern;
    const char* argument;
  };
  // The pattern is the text between the first opening parenthesis and the closing one after it, so
  // ")(" has none and a second group is ignored. A pattern without a usable name, such as " ; ",
  // is returned as it stands but becomes "*" for the chooser. A bar in the label turns into a
  // slash, since zenity splits label from patterns at a bar, and carriage returns are dropped.
  const Case cases[] = {
      {"Image (*.png;*.jpg;*.bmp)", "*.png;*.jpg;*.bmp", "Image (*.png;*.jpg;*.bmp) | *.png *.jpg *.bmp"},
      {"No pattern", "", "No pattern | *"},
      {"Open (", "", "Open ( | *"},
      {"Close )(", "", "Close )( | *"},
      {"Logs (*.log) (*.txt)", "*.log", "Logs (*.log) (*.txt) | *.log"},
      {"Empty ()", "", "Empty () | *"},
      {"Blank ( ; )", " ; ", "Blank ( ; ) | *"},
      {"A|B (*.a)\r", "*.a", "A/B (*.a) | *.a"},
      {"", "", ""},
      {"\r", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilterPattern(c.filter), c.pattern) << c.filter;
    EXPECT_EQ(BuildOpenFileFilter(c.filter), c.argument) << c.filter;
  }
}

// The chooser's output as paths; past the bound the first names stay and the walk's end is logged.
TEST(DesktopTables, ParseMultiSelect) {
  struct Case {
    const char* what;
    std::string output;
    Argv paths;
  };
  // Empty names between, before or after separators are skipped. One final line feed is removed as
  // the program's own, so "/p/line\n\n" yields a name that itself ends in a line feed.
  const Case cases[] = {
      {"one name", "/p/a b.png\n", {"/p/a b.png"}},
      {"three in order", "/p/3\x1f/p/1\x1f/p/2\n", {"/p/3", "/p/1", "/p/2"}},
      {"no line feed", "/p/1\x1f/p/2", {"/p/1", "/p/2"}},
      {"empty names skipped", "\x1f/p/1\x1f\x1f/p/2\x1f\n", {"/p/1", "/p/2"}},
      {"only the last line feed goes", "/p/line\n\n", {"/p/line\n"}},
      {"nothing", "", {}},
      {"a line feed alone", "\n", {}},
  };
  testing_support::ToolkitLogCapture log;
  for (const Case& c : cases) {
    // The list starts with an entry of its own to show that parsing appends and does not clear
    // what the caller already had.
    Argv paths{"/kept"};
    ParseMultiSelect(c.output, paths);
    Argv expected{"/kept"};
    expected.insert(expected.end(), c.paths.begin(), c.paths.end());
    EXPECT_EQ(paths, expected) << c.what << ": appended";
  }
  EXPECT_FALSE(log.contains("Dead loop break at"));

  std::string names;
  // Each name is followed by a separator, so the string ends in one. The empty piece after it must
  // not count as a further name, or the case exactly at the bound would already log.
  for (std::size_t i = 0; i < kChooserMaxNames; ++i) names += "/f" + std::to_string(i) + "\x1f";
  Argv paths;
  ParseMultiSelect(names + "\n", paths);
  EXPECT_EQ(paths.size(), kChooserMaxNames) << "exactly at the bound";
  EXPECT_FALSE(log.contains("Dead loop break at"));

  paths.clear();
  // Two names too many still give one log line, because the walk stops at the bound instead of
  // reporting each surplus name.
  ParseMultiSelect(names + "/over1\x1f/over2\n", paths);
  ASSERT_EQ(paths.size(), kChooserMaxNames) << "the first ones kept";
  EXPECT_EQ(paths.front(), "/f0");
  EXPECT_EQ(paths.back(), "/f" + std::to_string(kChooserMaxNames - 1));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, xLogInfo);
  // A match at position 0 with rfind means "starts with"; the text goes on with the source file
  // and line, so it is not compared in full.
  EXPECT_EQ(lines[0].text.rfind("Dead loop break at ", 0), 0u) << lines[0].text;
  EXPECT_NE(lines[0].text.find("desktop_helpers.cpp "), std::string::npos) << "the source file and its line";
}

TEST(DesktopTables, ScaleByDpi) {
  struct Case {
    float scale;
    int length;
    int pixels;
  };
  // Halves round up: 7 at 1.5 is 10.5 and gives 11, and 2 at 1.25 is 2.5 and gives 3, where
  // rounding to even would give 10 and 2. A scale of 0 counts as 1, so 7 stays 7.
  const Case cases[] = {{0.0f, 7, 7}, {1.0f, 7, 7}, {1.25f, 7, 9}, {1.5f, 7, 11}, {2.0f, 7, 14}, {1.25f, 2, 3},
                        {1.75f, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(ScaleByFactor(c.scale, c.length), c.pixels) << c.scale << " " << c.length;
  EXPECT_EQ(ScaleByDpi(nullptr, 7), 7);
}

TEST(DesktopTables, FormatString) {
  // The precision in %.7x pads with zeros to seven digits, so the five digits of 90001 become
  // 0090001.
  EXPECT_EQ(FormatString("Connection to host failed(ErrorCode:%.7x)", 0x90001),
            "Connection to host failed(ErrorCode:0090001)");
  EXPECT_EQ(FormatString("%d", -12), "-12");
  EXPECT_EQ(FormatString("%s", ""), "");
  EXPECT_EQ(FormatString("%s|%s", "a", "b"), "a|b");
  // Long enough to show that the result is sized to the text: 5001 characters must come back
  // whole.
  const std::string big(5000, 'x');
  EXPECT_EQ(FormatString("%s!", big.c_str()), big + "!");
}

TEST(DesktopWindowHelpers, CursorFromTheBackend) {
  testing_support::ToolkitLogCapture log;
  // This read has to come before the headless backend is installed below, since it checks the
  // fallback: a default point and one log line.
  EXPECT_EQ(GetCursorScreenPos(), xPoint()) << "no backend";
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, xLogInfo);
  EXPECT_EQ(lines[0].text, "GetCursorInfo failed:0");

  testing_support::ScopedHeadlessBackend headless;
  headless.backend().setCursorPosition(xPoint{120, 45});
  EXPECT_EQ(GetCursorScreenPos(), (xPoint{120, 45}));
  EXPECT_EQ(log.lines().size(), 1u) << "a position read logs nothing";
  EXPECT_TRUE(GetWindowRectOfView(nullptr).isEmpty());
}

TEST(DesktopWindowHelpers, WorkAreaOfTheMonitorHoldingMostOfTheWindow) {
  testing_support::UiLoop loop;
  xWindowManager manager;
  xWindowManager::Monitor left;
  left.scale = 1;
  // The work areas differ from the monitor rectangles, by 40 pixels at the bottom here and at the
  // top on the right, so returning the whole monitor by mistake would show.
  left.monitorRect = xRect{0, 0, 1920, 1080};
  left.workArea = xRect{0, 0, 1920, 1040};
  left.primary = true;
  xWindowManager::Monitor right;
  right.scale = 1.5f;
  right.monitorRect = xRect{1920, 0, 4480, 1440};
  right.workArea = xRect{1920, 40, 4480, 1440};
  manager.addMonitor("left", left);
  manager.addMonitor("right", right);
  EXPECT_EQ(GetMonitorWorkArea(manager, xRect{100, 100, 500, 400}), left.workArea);
  // The window spans x from 1800 to 2400: 120 columns lie on the left monitor and 480 on the
  // right, so the right one's work area is returned, although the window's origin is on the left.
  EXPECT_EQ(GetMonitorWorkArea(manager, xRect{1800, 100, 2400, 400}), right.workArea) << "most of it on the right";
  EXPECT_TRUE(GetMonitorWorkArea(manager, xRect{-900, -900, -100, -100}).isEmpty());
  EXPECT_TRUE(GetMonitorWorkArea(manager, xRect()).isEmpty());
}

// Roots shown on the headless backend's fake windows.
class ShownWindowTest : public testing::Test {
 protected:
  ShownWindowTest() { setCurrentWindowManager(&manager_); }
  ~ShownWindowTest() override {
    // Runs while the manager and the loop still exist, as members are destroyed after this body.
    // The roots are raw pointers owned by the fixture, and makeRoot records each one so that it is
    // deleted here.
    manager_.deleteClosedViews();
    for (xFrameLayout* root : roots_) delete root;
  }

  // Prepares a root without showing it, so it has no native window yet. Tests use such a root for
  // the "no window" cases; showRoot goes on from here.
  xFrameLayout* makeRoot(const std::string& id, const xRect& rect) {
    auto* root = new xFrameLayout();
    root->m_strId = id;
    root->m_bOverlap = false;
    root->m_width = rect.width();
    root->m_height = rect.height();
    toRootLayoutParams(root->getLayoutInParent())->m_rectLogic = rect;
    roots_.push_back(root);
    return root;
  }
  xFrameLayout* showRoot(const std::string& id, const xRect& rect) {
    xFrameLayout* root = makeRoot(id, rect);
    root->show(xShowActivate);
    // The loop has to run after show() before a test looks at the native window or its calls.
    EXPECT_TRUE(loop_.runUntilIdle());
    return root;
  }
  xPlatform::HeadlessWindow* fake(xView* root) {
    xWindowObject* window = root->getHostWindow();
    // Null for a view without a host window. activations() dereferences the result unchecked, so
    // it is meant for roots that have been shown.
    return window != nullptr ? loop_.backend().window(window->getHandle()) : nullptr;
  }
  // The window's activation requests since its calls were last cleared (repaints left out).
  int activations(xView* root) {
    const std::vector<std::string>& calls = fake(root)->calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "activate"));
  }
  static xRect logicalRect(xView* root) { return toRootLayoutParams(root->getLayoutInParent())->m_rectLogic; }

  testing_support::UiLoop loop_;
  xWindowManager manager_;
  std::vector<xFrameLayout*> roots_;
};

TEST_F(ShownWindowTest, TheRectangleIsTheNativeWindowsOnceShown) {
  xFrameLayout* hidden = makeRoot("hidden", xRect{10, 10, 110, 60});
  EXPECT_TRUE(GetWindowRectOfView(hidden).isEmpty());
  xFrameLayout* root = showRoot("root", xRect{40, 30, 240, 130});
  ASSERT_NE(fake(root), nullptr);
  EXPECT_EQ(GetWindowRectOfView(root), (xRect{40, 30, 240, 130}));
  EXPECT_EQ(GetWindowRectOfView(root), fake(root)->rect());
}

TEST_F(ShownWindowTest, SettingTheRectangleMovesTheWindowAndOnlyTheGeometryKeepsIt) {
  EXPECT_FALSE(SetWindowRectOfView(nullptr, false, xRect{0, 0, 10, 10}));
  xFrameLayout* hidden = makeRoot("hidden", xRect{10, 10, 110, 60});
  EXPECT_FALSE(SetWindowRectOfView(hidden, true, xRect{0, 0, 10, 10}));
  EXPECT_FALSE(SetWindowRectOfView(hidden, false, xRect{0, 0, 10, 10}));
  EXPECT_EQ(logicalRect(hidden), (xRect{10, 10, 110, 60})) << "a view without a window is left alone";

  xFrameLayout* root = showRoot("root", xRect{40, 30, 240, 130});
  // With false the native window is moved directly and the layout's logical rectangle keeps its
  // old value; with true, further down, the move goes through the geometry and updates both.
  ASSERT_TRUE(SetWindowRectOfView(root, false, xRect{100, 50, 400, 250}));
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_EQ(fake(root)->rect(), (xRect{100, 50, 400, 250}));
  EXPECT_EQ(GetWindowRectOfView(root), (xRect{100, 50, 400, 250}));
  EXPECT_EQ(logicalRect(root), (xRect{40, 30, 240, 130})) << "moved directly: the stored place stays";

  ASSERT_TRUE(SetWindowRectOfView(root, true, xRect{5, 6, 305, 206}));
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_EQ(fake(root)->rect(), (xRect{5, 6, 305, 206}));
  EXPECT_EQ(logicalRect(root), (xRect{5, 6, 305, 206})) << "through the geometry, at scale 1";
}

TEST_F(ShownWindowTest, ThroughTheGeometryTheStoredPlaceIsInLogicalUnits) {
  xWindowManager::Monitor monitor;
  monitor.scale = 1.5f;
  monitor.monitorRect = xRect{0, 0, 1920, 1080};
  monitor.workArea = xRect{0, 0, 1920, 1040};
  monitor.primary = true;
  // Added before the root is shown, so that its window takes the scale of 1.5 from this monitor.
  manager_.addMonitor("scaled", monitor);
  xFrameLayout* root = showRoot("root", xRect{20, 20, 220, 120});
  ASSERT_TRUE(SetWindowRectOfView(root, true, xRect{300, 150, 600, 450}));
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_EQ(fake(root)->rect(), (xRect{300, 150, 600, 450}));
  // The rectangle passed in is in pixels and the stored one is divided by the scale: 300, 150,
  // 600, 450 over 1.5 gives 200, 100, 400, 300.
  EXPECT_EQ(logicalRect(root), (xRect{200, 100, 400, 300}));
}

TEST_F(ShownWindowTest, ScaleByDpiTakesTheScaleOfTheViewsWindow) {
  xWindowManager::Monitor monitor;
  monitor.scale = 1.5f;
  monitor.monitorRect = xRect{0, 0, 1920, 1080};
  monitor.workArea = xRect{0, 0, 1920, 1040};
  monitor.primary = true;
  manager_.addMonitor("scaled", monitor);
  xFrameLayout* loose = makeRoot("loose", xRect{10, 10, 110, 60});
  EXPECT_EQ(ScaleByDpi(loose, 7), 7) << "no window, on no known monitor: scale 1";

  xFrameLayout* root = showRoot("root", xRect{20, 20, 220, 120});
  auto* child = new xFrameLayout();
  child->m_strId = "child";
  root->addChildView(child);
  // The window's scale of 1.5 makes 7 into 10.5, rounded up to 11; the child has no window of its
  // own and must reach the same result through its root.
  EXPECT_EQ(ScaleByDpi(root, 7), 11);
  EXPECT_EQ(ScaleByDpi(child, 7), 11) << "a child has its root's scale";
  EXPECT_EQ(ScaleByDpi(child, 2), 3);
  EXPECT_EQ(ScaleByDpi(child, 0), 0);
}

TEST_F(ShownWindowTest, BringToForegroundActivatesOnlyAWindowInTheBackground) {
  BringToForeground(nullptr);
  xFrameLayout* hidden = makeRoot("hidden", xRect{10, 10, 110, 60});
  BringToForeground(hidden);
  xFrameLayout* first = showRoot("first", xRect{0, 0, 200, 100});
  xFrameLayout* second = showRoot("second", xRect{300, 0, 500, 100});
  // The window shown last is in front, which leaves `first` in the background as the next step
  // needs.
  ASSERT_EQ(loop_.backend().foregroundWindow(), fake(second)->nativeHandle());
  // Showing with activation can itself record an activation, so the calls are cleared to count
  // just what BringToForeground asks for.
  fake(first)->clearCalls();
  fake(second)->clearCalls();

  BringToForeground(first);
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_EQ(loop_.backend().foregroundWindow(), fake(first)->nativeHandle());
  EXPECT_EQ(activations(first), 1);

  BringToForeground(first);
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_EQ(activations(first), 1) << "already in front: nothing asked";
  EXPECT_EQ(activations(second), 0);
}

// The real backend with a stand-in xdg-open first on PATH. The stand-in notes its argument count,
// its argument and its process id, then ends (or, with `hold`, waits to be killed).
class LinuxDesktopTest : public testing::Test {
 protected:
  LinuxDesktopTest() {
    bin_ = home_.path("bin");
    EXPECT_TRUE(pathFileMkdir(bin_));
    writeStandIn(false);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("PATH", (bin_ + ":" + savedPath_).c_str(), 1);
  }
  ~LinuxDesktopTest() override { setenv("PATH", savedPath_.c_str(), 1); }

  void writeStandIn(bool hold) {
    // The process id is written to a temporary name and renamed last. Once "pid" exists it is
    // complete, and so are "argc" and "arg", so a reader waits for that one file. The argument is
    // printed without a line feed to compare exactly. With `hold`, exec replaces the shell, so the
    // noted id is that of the sleeping process and a kill reaches it.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"" + home_.path("argc") + "\"\nprintf '%s' \"$1\" > \"" +
                               home_.path("arg") + "\"\necho $$ > \"" + home_.path("pid.tmp") + "\"\nmv \"" +
                               home_.path("pid.tmp") + "\" \"" + home_.path("pid") + "\"\n" +
                               (hold ? "exec sleep 60\n" : "");
    EXPECT_TRUE(writeFile(bin_ + "/xdg-open", script.data(), static_cast<int>(script.size())));
    EXPECT_EQ(::chmod((bin_ + "/xdg-open").c_str(), 0700), 0);
  }
  // The stand-in's process id once it has noted it (bounded wait); -1 when it never did.
  pid_t standInPid() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string pid = readString(home_.path("pid"));
      if (!pid.empty()) {
        // Removed once read, so that the wait for the next launch cannot pick up the previous
        // process's id.
        std::remove(home_.path("pid").c_str());
        return static_cast<pid_t>(std::stol(pid));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // Waits (bounded) until the child has ended, leaving it to be reaped.
  static bool ended(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      siginfo_t info{};
      // WNOWAIT leaves the ended child to be reaped by the backend under test. With WNOHANG the
      // call also returns 0 while the child is still running, so the process id in `info` has to
      // be checked as well.
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  static bool reaped(pid_t pid) {
    errno = 0;
    // ECHILD means the process is no longer a child that can be waited for; for one still running,
    // waitpid returns 0 and the answer is false.
    return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }

  testing_support::ScopedHome home_;
  std::string bin_;
  std::string savedPath_;
  testing_support::FakeLoaderApi api_;
  testing_support::ScopedLoaderApi scoped_{api_};
};

TEST_F(LinuxDesktopTest, AStandInXdgOpenGetsExactlyOneArgumentAndIsReaped) {
  for (const std::string& name : kHostileNames) {
    OpenWithShell(name);
    // Waiting for the process id comes first, because OpenWithShell returns without waiting and
    // the noted files may not exist yet.
    const pid_t pid = standInPid();
    ASSERT_GT(pid, 0) << name;
    EXPECT_EQ(readString(home_.path("argc")), "1\n") << name;
    EXPECT_EQ(readString(home_.path("arg")), name);
    ASSERT_TRUE(ended(pid)) << name;
    EXPECT_FALSE(reaped(pid)) << "ended, not yet reaped";
    platform::desktop::backend().reapFinished();
    EXPECT_TRUE(reaped(pid)) << "no zombie left behind: " << name;
  }
  EXPECT_TRUE(api_.traces().empty());
}

TEST_F(LinuxDesktopTest, TheCallerDoesNotWaitForTheHandlerAndALaterCallReapsIt) {
  writeStandIn(true);
  const auto start = std::chrono::steady_clock::now();
  OpenWithShell("https://example.org/a b");
  const pid_t held = standInPid();
  ASSERT_GT(held, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "returned while it runs";
  platform::desktop::backend().reapFinished();
  EXPECT_FALSE(reaped(held)) << "a running child is left alone";
  ASSERT_EQ(::kill(held, SIGKILL), 0);
  ASSERT_TRUE(ended(held));

  writeStandIn(false);
  OpenWithShell("b");
  EXPECT_TRUE(reaped(held)) << "the next call reaped the one that ended";
  const pid_t next = standInPid();
  ASSERT_GT(next, 0);
  ASSERT_TRUE(ended(next));
  platform::desktop::backend().reapFinished();
  EXPECT_TRUE(reaped(next));
}

TEST_F(LinuxDesktopTest, StartingAMissingProgramFailsAtOnce) {
  EXPECT_FALSE(platform::desktop::backend().start({"zrb-no-such-program", "x"}));
  EXPECT_FALSE(platform::desktop::backend().start({}));
}

// A watched program's result once it has ended, its descriptors watched as the UI loop watches
// them (bounded); nothing when it does not end in time.
std::optional<RunResult> watchToTheEnd(platform::desktop::WatchedProgram& program) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Collecting before polling returns at once for a program that has already ended. The
    // one-second poll timeout brings the loop back to check the deadline even when neither
    // descriptor wakes it.
    if (program.collect()) return program.result();
    pollfd descriptors[2] = {{program.outputFd(), POLLIN, 0}, {program.endFd(), POLLIN, 0}};
    ::poll(descriptors, 2, 1000);
  }
  return std::nullopt;
}

TEST_F(LinuxDesktopTest, AMissingProgramRunsNothing) {
  EXPECT_EQ(platform::desktop::backend().startWatched({"zrb-no-such-program"}, 100), nullptr);
  EXPECT_EQ(platform::desktop::backend().startWatched({}, 100), nullptr);
}

TEST_F(LinuxDesktopTest, AProgramEndsWithItselfNotWithAChildThatHoldsItsOutput) {
  // As xdg-open leaving a browser behind: the program ends, its child goes on.
  auto program = platform::desktop::backend().startWatched({"sh", "-c", "echo chosen; sleep 30 &"}, 1000);
  // The background sleep inherits the output pipe and keeps it open for 30 seconds. Waiting for
  // end of file would outlast the 20 seconds of watchToTheEnd, so a result in time shows that the
  // program's own end is what counts.
  ASSERT_NE(program, nullptr);
  const std::optional<RunResult> result = watchToTheEnd(*program);
  ASSERT_TRUE(result.has_value()) << "ended with the program, not with its child";
  EXPECT_TRUE(result->finished);
  EXPECT_EQ(result->exitStatus, 0);
  EXPECT_EQ(result->output, "chosen\n");
}

TEST_F(LinuxDesktopTest, OutputIsBounded) {
  auto program = platform::desktop::backend().startWatched({"head", "-c", "100000", "/dev/zero"}, 1000);
  ASSERT_NE(program, nullptr);
  const std::optional<RunResult> result = watchToTheEnd(*program);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->started);
  // The program writes far more than the 1000 bytes kept, yet ends normally: the surplus has to be
  // read and discarded, since closing the pipe early would make its write fail and leaving it
  // unread would block it.
  EXPECT_EQ(result->exitStatus, 0);
  EXPECT_EQ(result->output.size(), 1000u);
  EXPECT_TRUE(result->truncated);
}

TEST_F(LinuxDesktopTest, AProgramStillRunningWhenItsOwnerGoesIsEndedAndReaped) {
  writeStandIn(true);
  auto program = platform::desktop::backend().startWatched({"xdg-open", "chooser"}, 1000);
  ASSERT_NE(program, nullptr);
  const pid_t pid = standInPid();
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(program->collect()) << "it waits";
  // Destroying the handle has to kill the program and wait for it before returning, because the
  // next line checks for the reaped child without any wait of its own.
  program.reset();
  EXPECT_TRUE(reaped(pid)) << "ended and reaped when its owner went";
}

}  // namespace
