// X key events as the seam's virtual keys and modifiers.
#pragma once

#include "xwindow/platform/x11/x11_xlib.h"

namespace xPlatform {

// The virtual key of a key event; 0 for a key without one. Letters and digits come from the
// key's first Latin keysym in any group, so Ctrl+C is 'C' on other layouts too.
int virtualKeyOf(Display* display, const XKeyEvent& event);
// KeyModifiers of an X modifier state.
unsigned keyModifiersOf(unsigned state);

}  // namespace xPlatform
