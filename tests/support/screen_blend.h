// The check that the screen shows a translucent window as a user sees it: its picture blended over
// what the screen showed there before it appeared. A compositing manager blends it in its own time,
// so a test waits for the match (withinTolerance) and then reports with this check, which on a
// mismatch says what the screen shows instead and what the compositing manager is doing. A
// background read while the manager has yet to paint a window just shown, or to take one gone
// away, is stale: composedScreen tells when the screen shows the windows as they are.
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

// The screen as a compositing manager shows it once it has painted every window as the window is
// now: its bare root (kCompositorRootColour), then bottom to top each viewable top-level window's
// own pixels, border included, within the window's bounding shape; a window of depth 32 is blended
// over what lies beneath it. Where the screen differs, the manager has yet to paint a window just
// shown or drawn, or one gone. The whole screen, rows packed, opaque; empty when a window could not
// be read: none is redirected without a compositing manager, or one went while it was read.
std::vector<std::uint32_t> composedScreen(Display* display);
// Whether `shot`, the screen's part `area` just read, equals composedScreen there: the compositing
// manager has painted the windows as they are. Two equal reads alone can both predate its paint.
bool showsComposedScreen(Display* display, const std::vector<std::uint32_t>& shot, const xRect& area);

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
