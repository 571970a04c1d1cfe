/*
 * Registers the edit view's factory under its class name; a static flag makes later calls return
 * at once.
 */
#include "xwindow/imeedit/src/imeedit_classes.h"

#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/window/class_registries.h"

void registerImeEditClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  registerViewClass("xEditTextView", createEditTextView);
}
