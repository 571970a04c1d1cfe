// Xlib for code that also sees the platform seam: X.h defines CursorShape (a XQueryBestSize
// class), which would replace the seam's enum of that name.
#pragma once

#include <X11/Xlib.h>

#undef CursorShape
