// Runs a test program apart from the rest of the machine, in user, PID and mount namespaces of its
// own with a /proc that shows only its own processes. The launcher finds and ends processes by
// name across the whole user account (every "Brellium.exe", the sharing application): run apart,
// what a test and the launchers it starts find by name is only what the test started, what they
// end is only their own, and whatever the test leaves running ends with it.
//
// The user namespace maps the user onto itself (the same user and group ids inside), so files,
// HOME and the X servers the test starts are as outside. A test run by an ordinary user keeps no
// capability inside either; root keeps root's.
#pragma once

namespace testing_support {

// Called first thing in main, while the program runs one thread. The calling process makes the
// namespaces and stays outside, waiting; its child is the namespaces' first process (it reaps the
// orphans); that one's child returns from the call and runs the tests. When the tests end, their
// namespaces end with every process left in them, and the outer process ends as the tests did
// (their exit status, or the signal that ended them). Where the namespaces cannot be made, one
// line on stderr says what is missing and how to allow it, and the program exits with status 1.
//
// Returns at once, changing nothing, when the program only lists its tests (--gtest_list_tests)
// or already runs apart (ZRB_PROCESSES_APART is set: a death test's re-run of the program).
void runApartFromTheMachine(int argc, char** argv);

}  // namespace testing_support
