#include "xwindow/widget/src/widget_classes.h"

#include "xwindow/widget/src/CHintTextHandle.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/class_registries.h"

void registerWidgetClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  registerViewClass("xTextView", createTextView);
  registerHandlerClass("CHintTextHandle", createHintTextHandle);
}
