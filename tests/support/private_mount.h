// A file system of the test's own choosing mounted for one forked child alone.
#pragma once

#include <string>

namespace testing_support {

// In a forked child: gives it a mount namespace of its own (inside a user namespace that maps the
// user onto itself, where the user may not make one directly), with its mounts private, and mounts
// a file system of `type` with `options` on `folder` there. False when any step is refused.
bool privateMount(const std::string& folder, const char* type, const char* options);

}  // namespace testing_support
