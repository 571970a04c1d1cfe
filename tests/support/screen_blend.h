// The check that the screen shows a translucent window as a user sees it: its picture blended over
// what the screen showed there before it appeared. A compositing manager blends it in its own time,
// so a test waits for the match (withinTolerance) and then reports with this check, which on a
// mismatch says what the screen shows instead and what the compositing manager is doing.
#pragma once

// gtest first: X.h defines None, a name gtest uses.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"

#include <cstdint>
#include <string>
#include <vector>

#include "xwindow/kernel/xgeometry.h"

namespace testing_support {

class XServer;

// `shown`: the screen at `rect` (read through `display`); `picture`: the window's premultiplied
// pixels, the rectangle's size; `beneath`: the screen there before the window showed. A mismatch
// writes <name>_out.png and <name>_err.png (see matchesPicture) and, beside them, the whole screen
// (<name>_screen.png), `beneath` (<name>_beneath.png) and the expected picture
// (<name>_expected.png); its message tells whether the screen shows the picture over black (nothing
// blends it), over the compositing manager's bare root (the manager blends it but shows no window
// beneath it) or neither, what became of `server`'s compositing manager, who owns
// _NET_WM_CM_S<screen> and the depth and map state of `window`.
::testing::AssertionResult showsBlended(Display* display, const XServer& server, Window window, const xRect& rect,
                                        const std::vector<std::uint32_t>& shown,
                                        const std::vector<std::uint32_t>& picture,
                                        const std::vector<std::uint32_t>& beneath, const std::string& component,
                                        const std::string& name);

}  // namespace testing_support
